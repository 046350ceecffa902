#include "deploy/ColumnTypeText.h"

#include <cstddef>
#include <vector>

#include "platform/SqlText.h"

namespace brindle {

std::optional<std::string> ColumnTypeTextFault(std::string_view text) {
    const auto at = [](std::size_t offset) {
        return " at character " + std::to_string(offset + 1);
    };
    // First, over the whole text: a line break inside a string would still start a new line of
    // the statement, and no column definition needs one.
    for (std::size_t i = 0; i < text.size(); ++i) {
        const auto c = static_cast<unsigned char>(text[i]);
        if (c == '\r' || c == '\n') {
            return "a line break" + at(i) + " would begin a new line of the statement";
        }
        if (c < 0x20 || c == 0x7F) {
            return "a control character" + at(i) + " has no place in a column definition";
        }
    }
    std::vector<std::size_t> open;  // where each parenthesis still open was opened
    for (std::size_t i = 0; i < text.size();) {
        const platform::SqlPiece piece = platform::ReadSqlPiece(text, i);
        i = piece.end;
        switch (piece.kind) {
            case platform::SqlPiece::Kind::String:
            case platform::SqlPiece::Kind::QuotedName:
                if (!piece.closed) {
                    return platform::UnclosedPieceText(piece);
                }
                break;
            case platform::SqlPiece::Kind::Comment:
                // A comment would hide the rest of the statement from the server, and could hide
                // a parenthesis or a quote from this reading.
                return "a comment begins" + at(piece.begin);
            case platform::SqlPiece::Kind::Character:
                switch (text[piece.begin]) {
                    case '(':
                        open.push_back(piece.begin);
                        break;
                    case ')':
                        if (open.empty()) {
                            return "a )" + at(piece.begin) +
                                   " would close the statement's column list";
                        }
                        open.pop_back();
                        break;
                    case ']':
                        return "a ]" + at(piece.begin) + " closes nothing";
                    case ';':
                        return "a ;" + at(piece.begin) + " would end the statement";
                    default:
                        break;
                }
                break;
        }
    }
    if (!open.empty()) {
        return "a parenthesis opened" + at(open.back()) + " is not closed";
    }
    return std::nullopt;
}

}  // namespace brindle
