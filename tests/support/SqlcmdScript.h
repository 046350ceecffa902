#pragma once

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

// A script file read as sqlcmd reads it, written apart from the generator's own rules so that
// the tests do not take the generator's word for what sqlcmd does.
namespace testsupport {

//! A script split into what sqlcmd would send and do.
struct SqlcmdScript {
    //! The batches in order, each the text between two batch ends without the line breaks that
    //! open and close it; a batch of nothing but blanks and line breaks is left out, as sqlcmd
    //! sends none.
    std::vector<std::string> batches;
    //! The lines that sqlcmd would take for commands of its own rather than SQL.
    std::vector<std::string> commands;
};

namespace sqlcmd_detail {

inline bool IsBlank(char c) {
    return c == ' ' || c == '\t';
}

inline bool IsAsciiLetter(char c) {
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z');
}

inline std::string Upper(std::string_view text) {
    std::string upper(text);
    for (char& c : upper) {
        if (c >= 'a' && c <= 'z') {
            c = static_cast<char>(c - 'a' + 'A');
        }
    }
    return upper;
}

// `line` without its leading and trailing blanks.
inline std::string_view Trimmed(std::string_view line) {
    while (!line.empty() && IsBlank(line.front())) {
        line.remove_prefix(1);
    }
    while (!line.empty() && IsBlank(line.back())) {
        line.remove_suffix(1);
    }
    return line;
}

// sqlcmd's batch end: "GO" in any case, then optionally blanks and a count, then optionally
// blanks and a "--" comment.
inline bool IsBatchEnd(std::string_view line) {
    line = Trimmed(line);
    if (line.size() < 2 || Upper(line.substr(0, 2)) != "GO") {
        return false;
    }
    line.remove_prefix(2);
    if (!line.empty() && !IsBlank(line.front()) && !line.starts_with("--")) {
        return false;
    }
    line = Trimmed(line);
    std::size_t digits = 0;
    while (digits < line.size() && line[digits] >= '0' && line[digits] <= '9') {
        ++digits;
    }
    line = Trimmed(line.substr(digits));
    return line.empty() || line.starts_with("--");
}

// A line that sqlcmd reads as a command of its own: ":" first (":r", ":setvar", ":!!" ...), "!!",
// or one of the commands it takes without a colon, alone or followed by a blank, a count or
// "(". A line that begins with GO but is no batch end counts too: sqlcmd stops at it with a
// syntax error.
inline bool IsCommand(std::string_view line) {
    line = Trimmed(line);
    if (line.starts_with(':') || line.starts_with("!!")) {
        return true;
    }
    std::size_t end = 0;
    while (end < line.size() && IsAsciiLetter(line[end])) {
        ++end;
    }
    const char after = end < line.size() ? line[end] : ' ';
    if (!IsBlank(after) && after != '(' && after != '-' && (after < '0' || after > '9')) {
        return false;  // part of a longer word, which is SQL
    }
    const std::string word = Upper(line.substr(0, end));
    return word == "GO" || word == "ED" || word == "EXIT" || word == "QUIT" || word == "RESET";
}

}  // namespace sqlcmd_detail

//! `text` split as sqlcmd splits it. A line ends at LF, at CR LF and, to be safe, at a CR alone.
inline SqlcmdScript SplitAsSqlcmd(std::string_view text) {
    using namespace sqlcmd_detail;
    SqlcmdScript script;
    std::string batch;
    const auto endBatch = [&] {
        std::size_t end = batch.size();
        while (end > 0 && (batch[end - 1] == '\r' || batch[end - 1] == '\n')) {
            --end;
        }
        batch.resize(end);
        batch.erase(0, batch.find_first_not_of("\r\n"));
        if (batch.find_first_not_of(" \t\r\n") != std::string::npos) {
            script.batches.push_back(batch);
        }
        batch.clear();
    };
    std::size_t start = 0;
    while (start < text.size()) {
        std::size_t end = text.find_first_of("\r\n", start);
        std::size_t next = end;
        if (end == std::string_view::npos) {
            end = next = text.size();
        } else {
            next =
                end + (text[end] == '\r' && end + 1 < text.size() && text[end + 1] == '\n' ? 2 : 1);
        }
        const std::string_view line = text.substr(start, end - start);
        if (IsBatchEnd(line)) {
            endBatch();
        } else {
            if (IsCommand(line)) {
                script.commands.emplace_back(line);
            }
            batch.append(text.substr(start, next - start));
        }
        start = next;
    }
    endBatch();
    return script;
}

//! The first statement of a batch as tokens: `kind` holds its words (upper case), punctuation
//! and "S" for each string literal, one blank between them, up to its first name in brackets;
//! `name` the parts of that name ([a].[b] gives {"a", "b"}, "]]" read as "]"); `strings` the
//! string literals before the name, unquoted; `rest` the text after the name.
struct LeadingStatement {
    std::string kind;
    std::vector<std::string> name;
    std::vector<std::string> strings;
    std::string rest;
};

//! `batch` read as LeadingStatement describes; a batch with no name in brackets gives its whole
//! text as `kind` tokens and an empty name. A literal or name left open ends the reading.
inline LeadingStatement ReadLeadingStatement(std::string_view batch) {
    LeadingStatement statement;
    const auto addKind = [&](std::string_view token) {
        if (!statement.kind.empty()) {
            statement.kind += ' ';
        }
        statement.kind += token;
    };
    // The text of the quoted token that opens at `at` with `open`, and the position after it.
    const auto quoted = [&](std::size_t at, char close, std::string& out) {
        for (std::size_t i = at + 1; i < batch.size(); ++i) {
            if (batch[i] == close) {
                if (i + 1 < batch.size() && batch[i + 1] == close) {
                    out += close;
                    ++i;
                    continue;
                }
                return i + 1;
            }
            out += batch[i];
        }
        return std::string_view::npos;
    };
    std::size_t i = 0;
    while (i < batch.size()) {
        const char c = batch[i];
        if (c == ' ' || c == '\t' || c == '\r' || c == '\n') {
            ++i;
        } else if (c == '[') {
            // The name: parts in brackets joined by dots.
            for (;;) {
                std::string part;
                i = quoted(i, ']', part);
                if (i == std::string_view::npos) {
                    return statement;
                }
                statement.name.push_back(part);
                if (i + 1 < batch.size() && batch[i] == '.' && batch[i + 1] == '[') {
                    ++i;
                    continue;
                }
                break;
            }
            statement.rest = std::string(batch.substr(i));
            return statement;
        } else if (c == '\'' ||
                   ((c == 'N' || c == 'n') && i + 1 < batch.size() && batch[i + 1] == '\'')) {
            std::string literal;
            i = quoted(c == '\'' ? i : i + 1, '\'', literal);
            if (i == std::string_view::npos) {
                return statement;
            }
            statement.strings.push_back(literal);
            addKind("S");
        } else if (sqlcmd_detail::IsAsciiLetter(c) || c == '_') {
            std::size_t end = i;
            while (end < batch.size() &&
                   (sqlcmd_detail::IsAsciiLetter(batch[end]) || batch[end] == '_' ||
                    (batch[end] >= '0' && batch[end] <= '9'))) {
                ++end;
            }
            addKind(sqlcmd_detail::Upper(batch.substr(i, end - i)));
            i = end;
        } else {
            addKind(std::string(1, c));
            ++i;
        }
    }
    return statement;
}

}  // namespace testsupport
