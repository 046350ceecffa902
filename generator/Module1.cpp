/*
 * Turns tables and columns into the small pieces of T-SQL that procedures are put together from:
 * type declarations, parameter lines, column references, key conditions and qualified names.
 * Nothing here keeps state between calls, so they may come in any order. The two key builders walk
 * the columns in table order, take their names from a ParameterNames built from that table, and
 * join the pieces with AppendItem. Those names depend only on the table, so a parameter declared
 * through one call has the same name in a condition built by another.
 */
#include "generator/Module1.h"

#include "generator/Column.h"
#include "generator/ParameterNames.h"
#include "generator/Table.h"
#include "platform/Error.h"
#include "platform/SqlName.h"
#include "platform/Unicode.h"

#include <algorithm>
#include <array>
#include <cctype>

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

}  // namespace

// Types are matched in lower case only. A decimal of precision 10 and scale 2 gives decimal(10,2),
// an nvarchar of length 50 gives nvarchar(50), and a type in neither group, such as int, comes
// back bare.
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
    return platform::BracketName(name);
}

bool IsReservedWord(std::string_view name) {
    std::string upper(name);
    // The cast matters: toupper is undefined for negative values, which bytes above 127 are where
    // char is signed.
    std::transform(upper.begin(), upper.end(), upper.begin(), [](char c) {
        return static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    });
    // The search compares bytes, so a word added to the list must keep byte order or lookups may
    // miss it. An underscore sorts after the capitals, which is why IDENTITYCOL stands before
    // IDENTITY_INSERT.
    return std::binary_search(kReservedWords.begin(), kReservedWords.end(), upper);
}

// Tells whether a name can stand in a statement without brackets. A leading "@" is refused because
// the server would read the name as a variable. The identifier test comes first, as front() must
// not be reached with an empty name.
bool IsPlainName(std::string_view name) {
    return platform::IsRegularIdentifier(name) && name.front() != '@' && !IsReservedWord(name);
}

std::string ColumnReference(std::string_view name) {
    return IsPlainName(name) ? std::string(name) : BracketName(name);
}

// Each character that an identifier can't hold becomes "_", so "Unit Price" gives "@Unit_Price". A
// column named "Unit_Price" gives the same result; ParameterNames settles such clashes within a
// table by adding a suffix.
std::string ParameterName(std::string_view name) {
    std::string result = "@";
    std::size_t pos = 0;
    while (pos < name.size()) {
        const auto sequence = platform::DecodeUtf8(name, pos);
        // A malformed sequence gives one "_" for each of its bytes.
        const auto length = sequence.valid ? sequence.length : 1;
        if (sequence.valid && platform::IsIdentifierCharacter(sequence.codePoint)) {
            result.append(name.substr(pos, length));
        } else {
            result += '_';
        }
        // After a malformed byte this moves on by one only, so decoding gets a fresh start at the
        // very next byte.
        pos += length;
    }
    return result;
}

// Derives the name from this column alone, without regard to clashes. Code that declares several
// columns passes a name from ParameterNames to the other overload, as KeyParameters does.
std::string ParameterLine(const Column& column) {
    return ParameterLine(ParameterName(column.Name()), column);
}

std::string ParameterLine(std::string_view parameterName, const Column& column) {
    return "\t" + std::string(parameterName) + "\t" + ColumnDataType(column);
}

// The two names are synonyms for one type, whose values the server generates itself.
bool IsRowVersionType(std::string_view type) {
    std::string lower(type);
    std::transform(lower.begin(), lower.end(), lower.begin(), [](char c) {
        return static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    });
    return lower == "timestamp" || lower == "rowversion";
}

// The server sets the value of such columns and rejects a statement that tries to write them.
// Being an identity column plays no part in this test.
bool IsWritable(const Column& column) {
    return !column.Computed() && !column.GeneratedAlways() &&
           !IsRowVersionType(column.PhysicalDatatype());
}

std::string KeyParameters(const Table& table) {
    const ParameterNames names(table);
    const auto& columns = table.Columns();
    std::string parameters;
    for (std::size_t i = 0; i < columns.size(); ++i) {
        if (columns[i]->InPrimaryKey()) {
            AppendItem(parameters, ",\r\n", ParameterLine(names.Column(i), *columns[i]));
        }
    }
    return parameters;
}

// A key of OrderID and LineNo gives "OrderID = @OrderID AND" and then "[LineNo] = @LineNo", the
// second bracketed because LINENO is reserved. With `original` set, the right-hand sides are the
// ORIGINAL_ parameters instead. The result is empty for a table without a primary key.
std::string KeyConditions(const Table& table, bool original) {
    const ParameterNames names(table);
    const auto& columns = table.Columns();
    std::string conditions;
    for (std::size_t i = 0; i < columns.size(); ++i) {
        if (columns[i]->InPrimaryKey()) {
            AppendItem(conditions, " AND\r\n",
                       "\t" + ColumnReference(columns[i]->Name()) + " = " +
                           (original ? names.Original(i) : names.Column(i)));
        }
    }
    return conditions;
}

bool IsDefaultOwner(std::string_view owner) {
    return owner.empty() || owner == "dbo";
}

// Each part is bracketed by itself, so a dot inside a name isn't taken for the separator between
// schema and object.
std::string QualifiedName(std::string_view owner, std::string_view name) {
    if (IsDefaultOwner(owner)) {
        return BracketName(name);
    }
    return BracketName(owner) + "." + BracketName(name);
}

// The separator goes in front of an item, so the list never ends in one. An empty first item
// leaves the list empty, and the next item then gets no separator either.
void AppendItem(std::string& list, std::string_view separator, std::string_view item) {
    if (!list.empty()) {
        list += separator;
    }
    list += item;
}

// The reference is good only as long as some shared_ptr still owns the table.
const Table& AssignedTable(const std::shared_ptr<Table>& table) {
    if (!table) {
        // The number and text of "Object variable not set", the fault this is.
        throw platform::Error(-2146828197, "Object variable or With block variable not set");
    }
    return *table;
}

}  // namespace varnel::Module1
