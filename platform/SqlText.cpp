/*
 * Cuts T-SQL text into pieces and finds the line that would end a batch. ReadSqlPiece keeps no
 * state, so a caller walks the text by passing each piece's end as the next start.
 * BatchSeparatorLine works apart from that: FirstLineWhere hands it raw lines, so a GO line inside
 * a string or comment counts too.
 */
#include "platform/SqlText.h"

#include <string>

namespace platform {
namespace {

// Bytes from 0x80 up count, so a UTF-8 letter after "GO" makes a longer word; the cast is needed
// where char is signed.
bool IsNameCharacter(char c) {
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_' ||
           c == '@' || c == '#' || c == '$' || static_cast<unsigned char>(c) >= 0x80;
}

bool IsBatchSeparator(std::string_view line) {
    std::size_t begin = 0;
    while (begin < line.size() && IsSqlSpace(line[begin])) {
        ++begin;
    }
    if (line.size() - begin < 2 || (line[begin] != 'g' && line[begin] != 'G') ||
        (line[begin + 1] != 'o' && line[begin + 1] != 'O')) {
        return false;
    }
    // "GO 5" and "GO--x" pass here, while "GO5" and "GOTO" fail on their third character.
    return line.size() - begin == 2 || !IsNameCharacter(line[begin + 2]);
}

}  // namespace

bool IsSqlSpace(char c) {
    return c == ' ' || c == '\t' || c == '\r' || c == '\n' || c == '\v' || c == '\f';
}

SqlPiece ReadSqlPiece(std::string_view text, std::size_t at) {
    const char c = text[at];
    const bool next = at + 1 < text.size();
    if ((c == '-' && next && text[at + 1] == '-') || (c == '/' && next && text[at + 1] == '*')) {
        return {SqlPiece::Kind::Comment, at, at + 2};
    }
    if (c != '\'' && c != '"' && c != '[') {
        return {SqlPiece::Kind::Character, at, at + 1};
    }
    const SqlPiece::Kind kind = c == '\'' ? SqlPiece::Kind::String : SqlPiece::Kind::QuotedName;
    const char close = c == '[' ? ']' : c;
    // With 'a''b' from 0, the quotes at 2 and 3 are skipped as a pair and the one at 5 closes, so
    // end is 6.
    for (std::size_t i = at + 1; i < text.size(); ++i) {
        if (text[i] == close) {
            if (i + 1 < text.size() && text[i + 1] == close) {
                ++i;  // the doubled closing character stands for itself
            } else {
                return {kind, at, i + 1};
            }
        }
    }
    return {kind, at, text.size(), false};
}

std::string UnclosedPieceText(const SqlPiece& piece) {
    return std::string(piece.kind == SqlPiece::Kind::String ? "a string" : "a quoted name") +
           " opened at character " + std::to_string(piece.begin + 1) + " is not closed";
}

std::size_t FirstLineWhere(std::string_view text, std::size_t first,
                           bool (*takes)(std::string_view line)) {
    std::size_t number = 1;
    std::size_t start = 0;
    // Running to text.size() itself tests a last line that has no line end; empty text counts as
    // one empty line.
    for (std::size_t i = 0; i <= text.size(); ++i) {
        if (i == text.size() || text[i] == '\r' || text[i] == '\n') {
            if (number >= first && takes(text.substr(start, i - start))) {
                return number;
            }
            if (i < text.size() && text[i] == '\r' && i + 1 < text.size() && text[i + 1] == '\n') {
                ++i;
            }
            ++number;
            start = i + 1;
        }
    }
    return 0;
}

std::size_t BatchSeparatorLine(std::string_view text) {
    return FirstLineWhere(text, 1, IsBatchSeparator);
}

}  // namespace platform
