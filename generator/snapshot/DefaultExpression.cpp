#include "generator/snapshot/DefaultExpression.h"

#include <cstddef>

namespace varnel::snapshot {

namespace {

bool IsSpace(char c) {
    return c == ' ' || c == '\t' || c == '\r' || c == '\n' || c == '\v' || c == '\f';
}

bool IsNameCharacter(char c) {
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_' ||
           c == '@' || c == '#' || c == '$' || static_cast<unsigned char>(c) >= 0x80;
}

// True when `line` could end a batch for sqlcmd or SSMS: "GO" in any case, alone or followed by
// something that is not part of a longer word (a count, a comment). Wider than the tools' own
// rule on purpose: no real default has such a line.
bool IsBatchSeparator(std::string_view line) {
    std::size_t begin = 0;
    while (begin < line.size() && IsSpace(line[begin])) {
        ++begin;
    }
    if (line.size() - begin < 2 || (line[begin] != 'g' && line[begin] != 'G') ||
        (line[begin + 1] != 'o' && line[begin + 1] != 'O')) {
        return false;
    }
    return line.size() - begin == 2 || !IsNameCharacter(line[begin + 2]);
}

// The 1-based number of the first line of `text` that is a batch separator, or 0. Both CR and LF
// end a line, as either may for the tools that split a script.
std::size_t SeparatorLine(std::string_view text) {
    std::size_t number = 1;
    std::size_t start = 0;
    for (std::size_t i = 0; i <= text.size(); ++i) {
        if (i == text.size() || text[i] == '\r' || text[i] == '\n') {
            if (IsBatchSeparator(text.substr(start, i - start))) {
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

}  // namespace

std::optional<std::string> CheckDefaultExpression(std::string_view text) {
    const auto refuse = [](const std::string& why) {
        return "must be one parenthesised expression such as \"((0))\"; " + why;
    };
    if (const std::size_t line = SeparatorLine(text); line != 0) {
        return refuse("its line " + std::to_string(line) + " would end the script's batch (GO)");
    }
    std::size_t i = 0;
    while (i < text.size() && IsSpace(text[i])) {
        ++i;
    }
    if (i == text.size() || text[i] != '(') {
        return refuse("it does not begin with (");
    }
    std::size_t depth = 0;
    for (; i < text.size(); ++i) {
        const char c = text[i];
        if (c == '(') {
            ++depth;
        } else if (c == ')') {
            if (--depth == 0) {
                break;
            }
        } else if (c == '\'' || c == '"' || c == '[') {
            // N'…' is a string like any other once its N is passed.
            const char close = c == '[' ? ']' : c;
            const std::size_t opened = i;
            for (++i;; ++i) {
                if (i == text.size()) {
                    return refuse(std::string(c == '\'' ? "a string" : "a quoted name") +
                                  " opened at character " + std::to_string(opened + 1) +
                                  " is not closed");
                }
                if (text[i] == close) {
                    if (i + 1 < text.size() && text[i + 1] == close) {
                        ++i;  // the doubled closing character stands for itself
                    } else {
                        break;
                    }
                }
            }
        } else if ((c == '-' && i + 1 < text.size() && text[i + 1] == '-') ||
                   (c == '/' && i + 1 < text.size() && text[i + 1] == '*')) {
            // A comment could hide a closing parenthesis or quote from this reading but not
            // from the server's; the server never stores one in a default.
            return refuse("it holds a comment at character " + std::to_string(i + 1));
        } else if (c == ']') {
            return refuse("a ] at character " + std::to_string(i + 1) + " closes nothing");
        }
    }
    if (i == text.size()) {
        return refuse("its parenthesis is not closed");
    }
    for (++i; i < text.size(); ++i) {
        if (!IsSpace(text[i])) {
            return refuse("text follows its closing parenthesis at character " +
                          std::to_string(i + 1));
        }
    }
    return std::nullopt;
}

}  // namespace varnel::snapshot
