/*
 * Reads a column default once from left to right and returns the first fault found, or nothing
 * when there is none. The text is split into SQL pieces, so parentheses inside strings and quoted
 * names do not count toward the depth.
 */
#include "generator/snapshot/DefaultExpression.h"

#include <cstddef>

#include "platform/SqlText.h"

namespace varnel::snapshot {

std::optional<std::string> CheckDefaultExpression(std::string_view text) {
    const auto refuse = [](const std::string& why) {
        return "must be one parenthesised expression such as \"((0))\"; " + why;
    };
    if (const std::size_t line = platform::BatchSeparatorLine(text); line != 0) {
        return refuse("its line " + std::to_string(line) + " would end the script's batch (GO)");
    }
    std::size_t i = 0;
    while (i < text.size() && platform::IsSqlSpace(text[i])) {
        ++i;
    }
    // Empty or blank text is refused here too; the size test comes first because text[i] would be
    // out of range.
    if (i == text.size() || text[i] != '(') {
        return refuse("it does not begin with (");
    }
    // The loop starts on the opening parenthesis itself, so depth is 1 before any closing one can
    // lower this unsigned count.
    std::size_t depth = 0;
    bool closed = false;
    while (i < text.size() && !closed) {
        const platform::SqlPiece piece = platform::ReadSqlPiece(text, i);
        i = piece.end;
        switch (piece.kind) {
            case platform::SqlPiece::Kind::String:
            case platform::SqlPiece::Kind::QuotedName:
                if (!piece.closed) {
                    return refuse(platform::UnclosedPieceText(piece));
                }
                break;
            case platform::SqlPiece::Kind::Comment:
                // A comment could hide a closing parenthesis or quote from this reading but not
                // from the server's; the server never stores one in a default.
                return refuse("it holds a comment at character " + std::to_string(piece.begin + 1));
            case platform::SqlPiece::Kind::Character:
                if (text[piece.begin] == '(') {
                    ++depth;
                } else if (text[piece.begin] == ')') {
                    // For ((0)) depth runs 1, 2, 1, 0, and the loop stops just past the last
                    // parenthesis.
                    closed = --depth == 0;
                } else if (text[piece.begin] == ']') {
                    return refuse("a ] at character " + std::to_string(piece.begin + 1) +
                                  " closes nothing");
                }
                break;
        }
    }
    if (!closed) {
        return refuse("its parenthesis is not closed");
    }
    // In (1)+(2) the first parenthesis closes at character 3, so the + is refused as character 4.
    for (; i < text.size(); ++i) {
        if (!platform::IsSqlSpace(text[i])) {
            return refuse("text follows its closing parenthesis at character " +
                          std::to_string(i + 1));
        }
    }
    return std::nullopt;
}

}  // namespace varnel::snapshot
