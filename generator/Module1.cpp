#include "generator/Module1.h"

#include "generator/Column.h"
#include "generator/Table.h"
#include "platform/Error.h"

#include <locale.h>
#include <algorithm>
#include <array>
#include <cctype>
#include <cwctype>

namespace varnel::Module1 {

namespace {

// The server's reserved keywords. Sorted, upper case, for a binary search.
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

constexpr char32_t kInvalid = 0xFFFD;

// Decodes the code point that starts at `pos` and moves `pos` past it. A malformed sequence
// gives kInvalid for its first byte, which no name may hold.
char32_t NextCodePoint(std::string_view text, std::size_t& pos) {
    const auto lead = static_cast<unsigned char>(text[pos++]);
    if (lead < 0x80) {
        return lead;
    }
    int extra = 0;
    char32_t code = 0;
    if ((lead & 0xE0) == 0xC0) {
        extra = 1;
        code = lead & 0x1F;
    } else if ((lead & 0xF0) == 0xE0) {
        extra = 2;
        code = lead & 0x0F;
    } else if ((lead & 0xF8) == 0xF0) {
        extra = 3;
        code = lead & 0x07;
    } else {
        return kInvalid;
    }
    const auto start = pos;
    for (int i = 0; i < extra; ++i) {
        if (pos >= text.size() || (static_cast<unsigned char>(text[pos]) & 0xC0) != 0x80) {
            pos = start;
            return kInvalid;
        }
        code = (code << 6) | (static_cast<unsigned char>(text[pos++]) & 0x3F);
    }
    return code;
}

// Letter classes of every script come from the C library's built-in UTF-8 locale, whatever
// locale the process runs under. Without it only ASCII letters count, which errs towards
// brackets.
locale_t UnicodeLocale() {
    static const locale_t locale = newlocale(LC_CTYPE_MASK, "C.UTF-8", static_cast<locale_t>(0));
    return locale;
}

bool IsLetter(char32_t code) {
    if (code < 0x80) {
        return std::isalpha(static_cast<int>(code)) != 0;
    }
    const auto locale = UnicodeLocale();
    return code != kInvalid && locale != static_cast<locale_t>(0) &&
           iswalpha_l(static_cast<wint_t>(code), locale) != 0;
}

bool IsDigit(char32_t code) {
    return code >= U'0' && code <= U'9';
}

// A character that may follow the first one of a regular identifier or of a parameter name.
bool IsNameCharacter(char32_t code) {
    return IsLetter(code) || IsDigit(code) || code == U'@' || code == U'$' || code == U'#' ||
           code == U'_';
}

bool IsRegularIdentifier(std::string_view name) {
    if (name.empty()) {
        return false;
    }
    std::size_t pos = 0;
    const auto first = NextCodePoint(name, pos);
    if (!(IsLetter(first) || first == U'_' || first == U'@' || first == U'#')) {
        return false;
    }
    while (pos < name.size()) {
        if (!IsNameCharacter(NextCodePoint(name, pos))) {
            return false;
        }
    }
    return true;
}

}  // namespace

std::string ColumnDataType(const Column& column) {
    auto type = column.PhysicalDatatype();
    if (type == "numeric" || type == "decimal") {
        return type + "(" + std::to_string(column.NumericPrecision()) + "," +
               std::to_string(column.NumericScale()) + ")";
    }
    if (type == "binary" || type == "char" || type == "nchar" || type == "nvarchar" ||
        type == "varchar" || type == "varbinary") {
        const auto length = column.Length();
        // The catalogue reports the unbounded types with length -1, which a declaration spells max.
        return type + "(" + (length == -1 ? std::string("max") : std::to_string(length)) + ")";
    }
    return type;
}

std::string BracketName(std::string_view name) {
    std::string result = "[";
    for (const char c : name) {
        result += c;
        if (c == ']') {
            result += ']';
        }
    }
    result += ']';
    return result;
}

bool IsReservedWord(std::string_view name) {
    std::string upper(name);
    std::transform(upper.begin(), upper.end(), upper.begin(), [](char c) {
        return static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    });
    return std::binary_search(kReservedWords.begin(), kReservedWords.end(), upper);
}

bool IsPlainName(std::string_view name) {
    return IsRegularIdentifier(name) && name.front() != '@' && !IsReservedWord(name);
}

std::string ColumnReference(std::string_view name) {
    return IsPlainName(name) ? std::string(name) : BracketName(name);
}

std::string ParameterName(std::string_view name) {
    std::string result = "@";
    std::size_t pos = 0;
    while (pos < name.size()) {
        const auto start = pos;
        if (IsNameCharacter(NextCodePoint(name, pos))) {
            result.append(name.substr(start, pos - start));
        } else {
            result += '_';
        }
    }
    return result;
}

std::string ParameterLine(const Column& column) {
    return "\t" + ParameterName(column.Name()) + "\t" + ColumnDataType(column);
}

bool IsDefaultOwner(std::string_view owner) {
    return owner.empty() || owner == "dbo";
}

std::string QualifiedName(std::string_view owner, std::string_view name) {
    if (IsDefaultOwner(owner)) {
        return BracketName(name);
    }
    return BracketName(owner) + "." + BracketName(name);
}

void AppendItem(std::string& list, std::string_view separator, std::string_view item) {
    if (!list.empty()) {
        list += separator;
    }
    list += item;
}

const Table& AssignedTable(const std::shared_ptr<Table>& table) {
    if (!table) {
        // The number and text of "Object variable not set", the fault this is.
        throw platform::Error(-2146828197, "Object variable or With block variable not set");
    }
    return *table;
}

}  // namespace varnel::Module1
