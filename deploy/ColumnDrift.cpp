/*
 * Finds how a table's columns on the server differ from those a file describes. CompareColumns
 * looks up each file column by name in the server's rows, has Parse turn its type text into a
 * FieldType, and compares that with the row's cells, so both sides meet as lower-case type names
 * and plain numbers. Parse works on the pieces that Tokens cuts and shares one index into them
 * with BaseType, so the type name has to be read first, then its parentheses, then the remaining
 * words. A length of -1 means max on both sides.
 */
#include "deploy/ColumnDrift.h"
#include "platform/AsciiCase.h"

#include <algorithm>
#include <cctype>
#include <charconv>
#include <cstdint>
#include <map>

namespace brindle {
namespace {

// The lambda takes unsigned char because std::toupper is undefined for a negative char, which a
// byte above 127 can be.
std::string Upper(std::string text) {
    std::transform(text.begin(), text.end(), text.begin(),
                   [](unsigned char c) { return static_cast<char>(std::toupper(c)); });
    return text;
}

//! Words and parenthesised groups of a type text at its top level; quoted texts and brackets
//! are kept whole so that what they hold is never read as a keyword.
struct Token {
    std::string text;
    bool group = false;  //!< "(...)", its inside in text
};

// Cuts the text in one pass. White space and commas only separate, a word also ends at an opening
// parenthesis, and a group loses its outer parentheses: "decimal(10, 2) NOT NULL" gives "decimal",
// the group "10, 2", "NOT" and "NULL".
std::vector<Token> Tokens(const std::string& text) {
    std::vector<Token> tokens;
    std::size_t at = 0;
    while (at < text.size()) {
        const char c = text[at];
        if (std::isspace(static_cast<unsigned char>(c)) != 0 || c == ',') {
            ++at;
            continue;
        }
        if (c == '(') {
            int depth = 0;
            const std::size_t start = at;
            for (; at < text.size(); ++at) {
                if (text[at] == '(') {
                    ++depth;
                } else if (text[at] == ')' && --depth == 0) {
                    break;
                }
            }
            // If the closing parenthesis is absent, the loop has run to the end of the text and
            // the group takes all that follows the opening one.
            tokens.push_back({text.substr(start + 1, at - start - 1), true});
            ++at;
            continue;
        }
        const std::size_t start = at;
        if (c == '\'' || c == '"' || c == '[') {
            const char close = c == '[' ? ']' : c;
            for (++at; at < text.size() && text[at] != close; ++at) {
            }
            ++at;
        } else {
            while (at < text.size() && std::isspace(static_cast<unsigned char>(text[at])) == 0 &&
                   text[at] != '(' && text[at] != ',') {
                ++at;
            }
        }
        // An unclosed quote or bracket leaves `at` one past the end of the text, hence the clamp
        // before the length is taken.
        tokens.push_back({text.substr(start, std::min(at, text.size()) - start), false});
    }
    return tokens;
}

//! A type text read as far as drift matters.
struct FieldType {
    std::string type;  //!< base type, lower case; empty when unreadable
    // -1 for max; unset when the type has no length or the text in its parentheses is not a
    // number.
    std::optional<std::int64_t> length;
    std::optional<std::int64_t> precision;
    std::optional<std::int64_t> scale;
    bool nullable = true;
};

bool IsCharacterType(const std::string& type) {
    static const char* const kTypes[] = {"char",     "varchar", "nchar",
                                         "nvarchar", "binary",  "varbinary"};
    return std::find(std::begin(kTypes), std::end(kTypes), type) != std::end(kTypes);
}

// The two names share defaults and comparison but stay distinct types: numeric in the file against
// decimal on the server is a Type difference.
bool IsDecimalType(const std::string& type) {
    return type == "decimal" || type == "numeric";
}

//! The system's own data types, as DATA_TYPE names them. Any other name is an alias type (such
//! as sysname) that the catalogue reports by its base type, differently on each product.
bool IsBaseType(const std::string& type) {
    static const char* const kTypes[] = {"bigint",        "binary",         "bit",
                                         "char",          "date",           "datetime",
                                         "datetime2",     "datetimeoffset", "decimal",
                                         "float",         "geography",      "geometry",
                                         "hierarchyid",   "image",          "int",
                                         "money",         "nchar",          "ntext",
                                         "numeric",       "nvarchar",       "real",
                                         "smalldatetime", "smallint",       "smallmoney",
                                         "sql_variant",   "text",           "time",
                                         "timestamp",     "tinyint",        "uniqueidentifier",
                                         "varbinary",     "varchar",        "xml"};
    return std::find(std::begin(kTypes), std::end(kTypes), type) != std::end(kTypes);
}

// Reads a whole number after dropping white space, with "max" in any case as -1. Empty text, a
// value beyond 64 bits or anything left over gives nothing, so "10,2" is not read as 10.
std::optional<std::int64_t> Number(const std::string& text) {
    std::string trimmed;
    for (const char c : text) {
        if (std::isspace(static_cast<unsigned char>(c)) == 0) {
            trimmed += c;
        }
    }
    if (platform::AsciiLower(trimmed) == "max") {
        return -1;
    }
    std::int64_t value = 0;
    const auto [end, error] =
        std::from_chars(trimmed.data(), trimmed.data() + trimmed.size(), value);
    if (error != std::errc() || end != trimmed.data() + trimmed.size()) {
        return std::nullopt;
    }
    return value;
}

//! The base type of the words at `tokens[at...]`, with T-SQL's synonyms resolved; `at` moves
//! past the words used.
std::string BaseType(const std::vector<Token>& tokens, std::size_t& at) {
    // Gives an empty string past the end or at a group, so the look-ahead below needs no bounds
    // checks and never takes a group's inside for a keyword.
    const auto word = [&](std::size_t i) {
        return i < tokens.size() && !tokens[i].group ? platform::AsciiLower(tokens[i].text)
                                                     : std::string();
    };
    std::string first = word(at);
    // A bracketed name counts as the bare one: "[int]" becomes "int".
    if (first.size() > 2 && first.front() == '[' && first.back() == ']') {
        first = first.substr(1, first.size() - 2);
    }
    ++at;
    bool national = false;
    if (first == "national") {
        national = true;
        // Reads the word after "national" and steps past it, so that "national character varying"
        // goes on to consume "varying" and ends as "nvarchar".
        first = word(at++);
    }
    if (first == "character" || first == "char") {
        if (word(at) == "varying") {
            ++at;
            return national ? "nvarchar" : "varchar";
        }
        return national ? "nchar" : "char";
    }
    if (first == "double" && word(at) == "precision") {
        ++at;
        return "float";
    }
    // Resolved to the names that DATA_TYPE reports; left as written, a rowversion column would
    // differ from the server's timestamp every time.
    static const std::map<std::string, std::string> kSynonyms = {
        {"integer", "int"}, {"dec", "decimal"}, {"rowversion", "timestamp"}};
    if (const auto synonym = kSynonyms.find(first); synonym != kSynonyms.end()) {
        return synonym->second;
    }
    return first;
}

FieldType Parse(const std::string& typeText) {
    FieldType parsed;
    const std::vector<Token> tokens = Tokens(typeText);
    // The early return leaves the type empty, which tells CompareColumns to compare this column by
    // name only.
    if (tokens.empty() || tokens.front().group) {
        return parsed;
    }
    std::size_t at = 0;
    parsed.type = BaseType(tokens, at);
    if (at < tokens.size() && tokens[at].group) {
        const std::string& inside = tokens[at].text;
        const std::size_t comma = inside.find(',');
        if (IsDecimalType(parsed.type)) {
            parsed.precision = Number(inside.substr(0, comma));
            // A precision alone means scale 0: "decimal(10)" gives 10 and 0, "decimal(10,2)" gives
            // 10 and 2.
            parsed.scale = comma == std::string::npos ? 0 : Number(inside.substr(comma + 1));
        } else {
            parsed.length = Number(inside);
        }
        ++at;
    } else if (IsCharacterType(parsed.type)) {
        parsed.length = 1;
    } else if (IsDecimalType(parsed.type)) {
        parsed.precision = 18;
        parsed.scale = 0;
    }
    // What the text says outright is kept apart from what PRIMARY KEY or IDENTITY imply, because a
    // stated NULL or NOT NULL wins wherever it stands. "int IDENTITY(1,1)" states nothing and so
    // comes out as NOT NULL.
    std::optional<bool> stated;
    bool implied = false;
    for (std::size_t i = at; i < tokens.size(); ++i) {
        if (tokens[i].group) {
            continue;
        }
        const std::string word = Upper(tokens[i].text);
        // The previous word gives NULL its meaning: after NOT it forbids nulls, after DEFAULT it
        // is only a default value and states nothing. A group in between breaks the pair, and the
        // type's own words are not looked at.
        const std::string before = i > at && !tokens[i - 1].group ? Upper(tokens[i - 1].text) : "";
        if (word == "NULL" && before == "NOT") {
            stated = false;
        } else if (word == "NULL" && before != "DEFAULT") {
            stated = true;
        } else if ((word == "KEY" && before == "PRIMARY") || word == "IDENTITY") {
            implied = true;
        }
    }
    // sysname is declared NOT NULL; a column of it is so unless the file says NULL.
    parsed.nullable = stated.value_or(!implied && parsed.type != "sysname");
    return parsed;
}

// A cell that is absent, NULL or not a number gives nothing, which then compares unequal to any
// number the file asks for.
std::optional<std::int64_t> Cell(const platform::ado::Connection::Row& row, std::size_t index) {
    if (index >= row.size() || !row[index]) {
        return std::nullopt;
    }
    return Number(*row[index]);
}

std::string Text(const platform::ado::Connection::Row& row, std::size_t index) {
    return index < row.size() && row[index] ? *row[index] : std::string();
}

// Also words precision and scale, so a NULL cell shows as "none" in a difference.
std::string LengthText(std::optional<std::int64_t> length) {
    if (!length) {
        return "none";
    }
    return *length == -1 ? "max" : std::to_string(*length);
}

std::string NullabilityText(bool nullable) {
    return nullable ? "NULL" : "NOT NULL";
}

}  // namespace

std::vector<ColumnDifference> CompareColumns(const std::vector<FileColumn>& file,
                                             const ServerColumns& server) {
    using Kind = ColumnDifference::Kind;
    std::vector<ColumnDifference> differences;
    // Marks the server rows that some file column has claimed; those left over become the Extra
    // entries at the end.
    std::vector<bool> matched(server.size(), false);
    for (const FileColumn& column : file) {
        const std::string key = platform::AsciiLower(column.name);
        std::size_t index = 0;
        while (index < server.size() && platform::AsciiLower(Text(server[index], 0)) != key) {
            ++index;
        }
        if (index == server.size()) {
            differences.push_back({Kind::Missing, column.name, "", ""});
            continue;
        }
        matched[index] = true;
        const auto& row = server[index];
        const FieldType wanted = Parse(column.typeText);
        const std::string type = platform::AsciiLower(Text(row, 1));
        // The chain reports at most one of Type and Length, since lengths of different types do
        // not compare. Nullability is checked apart from it: "varchar(50) NOT NULL" against a
        // nullable varchar of 100 gives Length, 100 against 50, and then Nullability, NULL against
        // NOT NULL.
        if (wanted.type.empty() || !IsBaseType(wanted.type)) {
            // an unreadable or alias type: its nullability alone is compared
        } else if (type != wanted.type) {
            // The server's value goes before the file's, here and in the other differences.
            differences.push_back({Kind::Type, column.name, type, wanted.type});
        } else if (IsCharacterType(type) && wanted.length && Cell(row, 2) != wanted.length) {
            differences.push_back(
                {Kind::Length, column.name, LengthText(Cell(row, 2)), LengthText(wanted.length)});
        } else if (IsDecimalType(type) && wanted.precision &&
                   (Cell(row, 3) != wanted.precision || Cell(row, 4) != wanted.scale)) {
            differences.push_back({Kind::Length, column.name,
                                   LengthText(Cell(row, 3)) + "," + LengthText(Cell(row, 4)),
                                   LengthText(wanted.precision) + "," + LengthText(wanted.scale)});
        }
        const bool nullable = Upper(Text(row, 5)) == "YES";
        // An unreadable type text never reached the nullability words, so its default of nullable
        // says nothing about the file. An alias type has been read that far and is compared.
        if (!wanted.type.empty() && nullable != wanted.nullable) {
            differences.push_back({Kind::Nullability, column.name, NullabilityText(nullable),
                                   NullabilityText(wanted.nullable)});
        }
    }
    for (std::size_t index = 0; index < server.size(); ++index) {
        if (!matched[index]) {
            differences.push_back({Kind::Extra, Text(server[index], 0), "", ""});
        }
    }
    return differences;
}

}  // namespace brindle
