// How the shared reader splits T-SQL text into strings, quoted names, comments and characters,
// and which line it takes for a batch separator.

#include "platform/SqlText.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace platform {
namespace {

//! The pieces of `text`, each written as its kind's letter and its text: c( s'a' n[x] -- ...,
//! with a ! after a piece that is not closed.
std::string Pieces(std::string_view text) {
    std::string out;
    for (std::size_t at = 0; at < text.size();) {
        const SqlPiece piece = ReadSqlPiece(text, at);
        static const char kLetters[] = {'c', 's', 'n', '-'};
        out += out.empty() ? "" : " ";
        out += kLetters[static_cast<int>(piece.kind)];
        out += text.substr(piece.begin, piece.end - piece.begin);
        out += piece.closed ? "" : "!";
        at = piece.end;
    }
    return out;
}

struct PieceCase {
    const char* what;
    std::string text;
    std::string pieces;
};

class SqlPieceTest : public testing::TestWithParam<PieceCase> {};

TEST_P(SqlPieceTest, ReadsAsTheServerDoes) {
    EXPECT_EQ(Pieces(GetParam().text), GetParam().pieces);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, SqlPieceTest,
    testing::Values(PieceCase{"plain characters", "a(1)", "ca c( c1 c)"},
                    PieceCase{"string with a doubled quote and markers inside", "'it''s -- ;)'x",
                              "s'it''s -- ;)' cx"},
                    PieceCase{"unicode string once its N is passed", "N'a]'", "cN s'a]'"},
                    PieceCase{"bracketed name with a doubled bracket and a quote", "[a]]';b]c",
                              "n[a]]';b] cc"},
                    PieceCase{"double-quoted name", "\"a\"\"b'\"", "n\"a\"\"b'\""},
                    PieceCase{"line comment", "1--x", "c1 --- cx"},
                    PieceCase{"block comment", "/*)*/", "-/* c) c* c/"},
                    PieceCase{"a single minus or slash", "-1/2", "c- c1 c/ c2"},
                    PieceCase{"string left open", "a'b", "ca s'b!"},
                    PieceCase{"string closed only by its escape", "'b''", "s'b''!"},
                    PieceCase{"name left open", "[a", "n[a!"},
                    PieceCase{"stray closing bracket", "]", "c]"}),
    [](const testing::TestParamInfo<PieceCase>& info) {
        std::string name = info.param.what;
        for (char& c : name) {
            if (!std::isalnum(static_cast<unsigned char>(c))) {
                c = '_';
            }
        }
        return name;
    });

TEST(BatchSeparatorLineTest, FindsTheFirstLineThatCouldEndABatch) {
    const std::vector<std::pair<std::string, std::size_t>> cases = {
        {"", 0},
        {"GO", 1},
        {"a\r\nGO\r\nb", 2},
        {"a\rgo", 2},         // a lone CR ends a line
        {"a\n\n  Go 5 ", 3},  // with a count, after white space
        {"a\ngo -- x", 2},    // with a comment
        {"a\ngoal", 0},       // a longer word
        {"a\ngo_", 0},
        {"a GO", 0},         // not at the start of its line
        {"x\r\n\r\ngO", 3},  // CR LF is one line end
    };
    for (const auto& [text, line] : cases) {
        EXPECT_EQ(BatchSeparatorLine(text), line) << text;
    }
}

}  // namespace
}  // namespace platform
