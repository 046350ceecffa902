/*
 * Decides how a name is written in a SQL script and describes names that no script can hold.
 * WrittenName is the top of one path: it asks StandsUnbracketed, which combines the identifier,
 * keyword and script-command tests under a BracketPolicy, and falls back to BracketName. A second
 * path finds control characters and spells them visibly for messages. Names are taken as UTF-8,
 * with ASCII bytes handled without decoding. The shared state is a locale and two lookup tables,
 * each built on first use and not changed afterwards.
 */
#include "platform/SqlName.h"

#include <locale.h>

#include <algorithm>
#include <array>
#include <cctype>
#include <cwctype>
#include <optional>
#include <unordered_set>

#include "platform/AsciiCase.h"
#include "platform/Unicode.h"

namespace platform {
namespace {

// The server's reserved keywords, one list for both tools; sorted, upper case.
constexpr std::array<std::string_view, 185> kReservedWords{
    "ADD",
    "ALL",
    "ALTER",
    "AND",
    "ANY",
    "AS",
    "ASC",
    "AUTHORIZATION",
    "BACKUP",
    "BEGIN",
    "BETWEEN",
    "BREAK",
    "BROWSE",
    "BULK",
    "BY",
    "CASCADE",
    "CASE",
    "CHECK",
    "CHECKPOINT",
    "CLOSE",
    "CLUSTERED",
    "COALESCE",
    "COLLATE",
    "COLUMN",
    "COMMIT",
    "COMPUTE",
    "CONSTRAINT",
    "CONTAINS",
    "CONTAINSTABLE",
    "CONTINUE",
    "CONVERT",
    "CREATE",
    "CROSS",
    "CURRENT",
    "CURRENT_DATE",
    "CURRENT_TIME",
    "CURRENT_TIMESTAMP",
    "CURRENT_USER",
    "CURSOR",
    "DATABASE",
    "DBCC",
    "DEALLOCATE",
    "DECLARE",
    "DEFAULT",
    "DELETE",
    "DENY",
    "DESC",
    "DISK",
    "DISTINCT",
    "DISTRIBUTED",
    "DOUBLE",
    "DROP",
    "DUMP",
    "ELSE",
    "END",
    "ERRLVL",
    "ESCAPE",
    "EXCEPT",
    "EXEC",
    "EXECUTE",
    "EXISTS",
    "EXIT",
    "EXTERNAL",
    "FETCH",
    "FILE",
    "FILLFACTOR",
    "FOR",
    "FOREIGN",
    "FREETEXT",
    "FREETEXTTABLE",
    "FROM",
    "FULL",
    "FUNCTION",
    "GOTO",
    "GRANT",
    "GROUP",
    "HAVING",
    "HOLDLOCK",
    "IDENTITY",
    "IDENTITYCOL",
    "IDENTITY_INSERT",
    "IF",
    "IN",
    "INDEX",
    "INNER",
    "INSERT",
    "INTERSECT",
    "INTO",
    "IS",
    "JOIN",
    "KEY",
    "KILL",
    "LEFT",
    "LIKE",
    "LINENO",
    "LOAD",
    "MERGE",
    "NATIONAL",
    "NOCHECK",
    "NONCLUSTERED",
    "NOT",
    "NULL",
    "NULLIF",
    "OF",
    "OFF",
    "OFFSETS",
    "ON",
    "OPEN",
    "OPENDATASOURCE",
    "OPENQUERY",
    "OPENROWSET",
    "OPENXML",
    "OPTION",
    "OR",
    "ORDER",
    "OUTER",
    "OVER",
    "PERCENT",
    "PIVOT",
    "PLAN",
    "PRECISION",
    "PRIMARY",
    "PRINT",
    "PROC",
    "PROCEDURE",
    "PUBLIC",
    "RAISERROR",
    "READ",
    "READTEXT",
    "RECONFIGURE",
    "REFERENCES",
    "REPLICATION",
    "RESTORE",
    "RESTRICT",
    "RETURN",
    "REVERT",
    "REVOKE",
    "RIGHT",
    "ROLLBACK",
    "ROWCOUNT",
    "ROWGUIDCOL",
    "RULE",
    "SAVE",
    "SCHEMA",
    "SECURITYAUDIT",
    "SELECT",
    "SEMANTICKEYPHRASETABLE",
    "SEMANTICSIMILARITYDETAILSTABLE",
    "SEMANTICSIMILARITYTABLE",
    "SESSION_USER",
    "SET",
    "SETUSER",
    "SHUTDOWN",
    "SOME",
    "STATISTICS",
    "SYSTEM_USER",
    "TABLE",
    "TABLESAMPLE",
    "TEXTSIZE",
    "THEN",
    "TO",
    "TOP",
    "TRAN",
    "TRANSACTION",
    "TRIGGER",
    "TRUNCATE",
    "TRY_CONVERT",
    "TSEQUAL",
    "UNION",
    "UNIQUE",
    "UNPIVOT",
    "UPDATE",
    "UPDATETEXT",
    "USE",
    "USER",
    "VALUES",
    "VARYING",
    "VIEW",
    "WAITFOR",
    "WHEN",
    "WHERE",
    "WHILE",
    "WITH",
    "WITHIN",
    "WRITETEXT",
};

// Letter classes of every script come from the C library's built-in UTF-8 locale, whatever
// locale the process runs under. Without it only ASCII letters count, which errs towards
// brackets.
locale_t UnicodeLocale() {
    // Made once and kept for the life of the process. newlocale gives null where the locale is
    // missing, and IsLetter has to test for that, because iswalpha_l needs a valid locale object.
    static const locale_t locale = newlocale(LC_CTYPE_MASK, "C.UTF-8", static_cast<locale_t>(0));
    return locale;
}

bool IsLetter(char32_t code) {
    // ASCII is answered without the locale, so these letters are classed the same way even when no
    // locale could be made.
    if (code < 0x80) {
        return (code >= U'a' && code <= U'z') || (code >= U'A' && code <= U'Z');
    }
    const auto locale = UnicodeLocale();
    return locale != static_cast<locale_t>(0) && iswalpha_l(static_cast<wint_t>(code), locale) != 0;
}

bool IsDigit(char32_t code) {
    return code >= U'0' && code <= U'9';
}

}  // namespace

// The result is the name between brackets with each inner "]" doubled: a]b becomes [a]]b], and an
// empty name becomes [].
std::string BracketName(std::string_view name) {
    std::string result;
    result.reserve(name.size() + 2);
    result += '[';
    // Copied in runs between the "]"s, each of which is written twice.
    for (std::size_t from = 0;;) {
        const std::size_t bracket = name.find(']', from);
        if (bracket == std::string_view::npos) {
            result.append(name.substr(from));
            break;
        }
        // The run includes the "]" itself, so the next line adds only its second copy.
        result.append(name.substr(from, bracket + 1 - from));
        result += ']';
        from = bracket + 1;
    }
    result += ']';
    return result;
}

// Returns the first character that would break or hide in a line of text: the ASCII controls, DEL,
// U+0080 to U+009F, and the line and paragraph separators U+2028 and U+2029. Malformed UTF-8 is
// stepped over, not reported.
std::optional<char32_t> FirstControlCharacter(std::string_view name) {
    for (std::size_t pos = 0; pos < name.size();) {
        const auto byte = static_cast<unsigned char>(name[pos]);
        if (byte < 0x80) {
            if (byte < 0x20 || byte == 0x7F) {
                return byte;
            }
            ++pos;
            continue;
        }
        const Utf8Sequence sequence = DecodeUtf8(name, pos);
        const char32_t code = sequence.codePoint;
        if (sequence.valid &&
            ((code >= 0x80 && code <= 0x9F) || code == 0x2028 || code == 0x2029)) {
            return code;
        }
        // Also reached for a malformed sequence, so the loop relies on DecodeUtf8 giving a length
        // of at least 1 there.
        pos += sequence.length;
    }
    return std::nullopt;
}

std::string ShownName(std::string_view name) {
    std::string shown;
    shown.reserve(name.size());
    for (std::size_t pos = 0; pos < name.size();) {
        const auto byte = static_cast<unsigned char>(name[pos]);
        const Utf8Sequence sequence =
            byte < 0x80 ? Utf8Sequence{byte, 1, true} : DecodeUtf8(name, pos);
        // Asking about this one character keeps a single definition of what counts as a control
        // character.
        if (sequence.valid && FirstControlCharacter(name.substr(pos, sequence.length))) {
            static constexpr char kHex[] = "0123456789ABCDEF";
            shown += "\\u";
            for (int shift = 12; shift >= 0; shift -= 4) {
                shown += kHex[(sequence.codePoint >> shift) & 0xF];
            }
        } else if (byte == '\\') {
            // Doubled, so that a backslash and "u" really present in the name cannot be mistaken
            // for an escape.
            shown += "\\\\";
        } else {
            shown.append(name.substr(pos, sequence.length));
        }
        pos += sequence.length;
    }
    return shown;
}

std::optional<std::string> ControlCharacterFault(std::string_view name) {
    const auto control = FirstControlCharacter(name);
    if (!control) {
        return std::nullopt;
    }
    std::string character;
    AppendUtf8(character, *control);
    return "holds a control character (" + ShownName(character) +
           "), which no name in a script may hold";
}

// Tells whether a line with this text could be taken for a script command instead of SQL. Leading
// spaces and tabs are ignored, and so is whatever follows the command.
bool BeginsScriptCommand(std::string_view text) {
    std::size_t begin = 0;
    while (begin < text.size() && (text[begin] == ' ' || text[begin] == '\t')) {
        ++begin;
    }
    const std::string_view rest = text.substr(begin);
    if (rest.starts_with(':') || rest.starts_with("!!")) {
        return true;
    }
    std::size_t end = 0;
    // The word ends at the first character that is not an ASCII letter or underscore. So "GO 5"
    // and "go2" both give a match on GO, while "GOTO" and "go_live" are longer words and do not
    // match.
    while (end < rest.size() && ((rest[end] >= 'a' && rest[end] <= 'z') ||
                                 (rest[end] >= 'A' && rest[end] <= 'Z') || rest[end] == '_')) {
        ++end;
    }
    const std::string_view word = rest.substr(0, end);
    for (const std::string_view command : {"GO", "ED", "EXIT", "QUIT", "RESET"}) {
        if (EqualsIgnoringAsciiCase(word, command)) {
            return true;
        }
    }
    return false;
}

// The characters allowed after the first one. Digits and "$" pass here but may not begin a name,
// which IsRegularIdentifier handles itself.
bool IsIdentifierCharacter(char32_t code) {
    return IsLetter(code) || IsDigit(code) || code == U'@' || code == U'$' || code == U'#' ||
           code == U'_';
}

bool IsRegularIdentifier(std::string_view name) {
    // ASCII needs no decoding, and its characters are classed once: whether each may begin a
    // regular identifier, and whether it may follow in one.
    static const auto kAscii = [] {
        std::array<std::array<bool, 0x80>, 2> classes{};
        for (char32_t c = 0; c < 0x80; ++c) {
            classes[0][c] = IsLetter(c) || c == U'_' || c == U'@' || c == U'#';
            classes[1][c] = IsIdentifierCharacter(c);
        }
        return classes;
    }();
    for (std::size_t pos = 0; pos < name.size();) {
        const auto byte = static_cast<unsigned char>(name[pos]);
        if (byte < 0x80) {
            // Row 0 is for the first character and row 1 for the rest, so "a1" passes and "1a"
            // fails.
            if (!kAscii[pos == 0 ? 0 : 1][byte]) {
                return false;
            }
            ++pos;
            continue;
        }
        const Utf8Sequence sequence = DecodeUtf8(name, pos);
        const char32_t code = sequence.codePoint;
        // The same two rules as the ASCII table, applied to a decoded character; a change to one
        // must be made in the other.
        const bool allowed = pos == 0
                                 ? IsLetter(code) || code == U'_' || code == U'@' || code == U'#'
                                 : IsIdentifierCharacter(code);
        if (!sequence.valid || !allowed) {
            return false;
        }
        pos += sequence.length;
    }
    // An empty name never enters the loop and is refused here, which lets StandsUnbracketed call
    // front() after this test.
    return !name.empty();
}

bool IsReservedWord(std::string_view name) {
    // Asked for every column of every procedure, so the words are hashed once.
    static const std::unordered_set<std::string_view> words(kReservedWords.begin(),
                                                            kReservedWords.end());
    // Worked out at compile time so that it can size the buffer below; with the present list it is
    // 30.
    constexpr std::size_t kLongest =
        std::max_element(kReservedWords.begin(), kReservedWords.end(),
                         [](std::string_view a, std::string_view b) { return a.size() < b.size(); })
            ->size();
    // Besides saving a lookup, this keeps the copy loop inside the fixed buffer.
    if (name.size() > kLongest) {
        return false;
    }
    // Upper-cased in place of a copy; the words are ASCII, so only ASCII letters fold, whatever
    // the process locale.
    std::array<char, kLongest> upper{};
    for (std::size_t i = 0; i < name.size(); ++i) {
        upper[i] = AsciiUpper(name[i]);
    }
    // The view is cut to the name's own length, as the buffer is not terminated: "select" is
    // looked up as the six characters SELECT.
    return words.contains(std::string_view(upper.data(), name.size()));
}

// Tells whether the name already has the form that BracketName produces, with no lone "]" inside.
bool IsDelimitedIdentifier(std::string_view name) {
    if (name.size() < 2 || name.front() != '[' || name.back() != ']') {
        return false;
    }
    for (std::size_t i = 1; i + 1 < name.size(); ++i) {
        if (name[i] == ']') {
            // Inside the brackets a "]" only appears doubled.
            if (i + 2 >= name.size() || name[i + 1] != ']') {
                return false;
            }
            // Steps over the second half of the pair, which would otherwise be tested as a new
            // "]".
            ++i;
        }
    }
    return true;
}

// True when the name can be written bare and still be read as that name. The policy decides the
// cases that depend on where the name is used.
bool StandsUnbracketed(std::string_view name, const BracketPolicy& policy) {
    // IsRegularIdentifier must come first, because it rules out the empty name before front() is
    // called. A leading "@" is regular but would read as a variable. "GO" is not in the reserved
    // list, so only the script-command test catches it.
    if (!IsRegularIdentifier(name) || IsReservedWord(name) || name.front() == '@' ||
        (policy.bracketScriptCommands && BeginsScriptCommand(name))) {
        return false;
    }
    if (name.front() == '#' && !policy.leadingNumberSign) {
        return false;
    }
    // Without anyScript, a single byte outside ASCII is enough to call for brackets, even in a
    // name made of letters.
    return policy.anyScript || std::all_of(name.begin(), name.end(), [](char c) {
               return static_cast<unsigned char>(c) < 0x80;
           });
}

// Gives the name as a script should hold it: Order is reserved and becomes [Order], while Orders
// stays bare.
std::string WrittenName(std::string_view name, const BracketPolicy& policy) {
    // keepDelimited prevents double wrapping: [My Table] stays as it is, where without the option
    // it would be taken as a raw name and become [[My Table]]].
    if (StandsUnbracketed(name, policy) || (policy.keepDelimited && IsDelimitedIdentifier(name))) {
        return std::string(name);
    }
    return BracketName(name);
}

}  // namespace platform
