#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "platform/Error.h"
#include "platform/Errors.h"

namespace varnel::snapshot {

//! One column as a schema snapshot describes it.
struct ColumnSchema {
    std::string name;
    //! The base system type's name, e.g. "varchar".
    std::string type;
    //! Characters for nchar/nvarchar; -1 for (max).
    std::int32_t length = 0;
    std::int32_t precision = 0;
    std::int32_t scale = 0;
    bool identity = false;
    //! The default's expression as stored, e.g. "('none')"; "" for none.
    std::string defaultText;
    //! A computed column (AS expression), which takes no value of its own.
    bool computed = false;
    //! A GENERATED ALWAYS column (a period or ledger column), which the server fills.
    bool generatedAlways = false;

    bool operator==(const ColumnSchema&) const = default;
};

//! One table as a schema snapshot describes it.
struct TableSchema {
    std::string name;
    std::string owner = "dbo";
    bool systemObject = false;
    //! The key's column names in key order; empty when the table has no primary key.
    std::vector<std::string> primaryKey;
    std::vector<ColumnSchema> columns;

    bool operator==(const TableSchema&) const = default;
};

//! One stored procedure as a schema snapshot describes it.
struct ProcedureSchema {
    //! The name as stored, letter case included.
    std::string name;
    std::string owner = "dbo";
    std::string text;

    bool operator==(const ProcedureSchema&) const = default;
};

//! One database as a schema snapshot describes it.
struct DatabaseSchema {
    std::string name;
    //! The database's collation: false matches names regardless of letter case.
    bool caseSensitive = false;
    bool canCreateProcedures = true;
    bool canAlterProcedures = true;
    std::vector<TableSchema> tables;
    std::vector<ProcedureSchema> procedures;
    //! Whether the server takes "CREATE OR ALTER PROCEDURE"; a snapshot that does not say is
    //! taken for a server that does.
    bool createOrAlter = true;
    //! The database roles (and users) that permissions may be granted to, beside "public", which
    //! every database has. Empty when the snapshot names none.
    std::vector<std::string> roles;

    bool operator==(const DatabaseSchema&) const = default;
};

//! The whole of a schema snapshot: what the catalogue knows about one or more databases.
//! Plain data, so that a live catalogue can fill it for writing and tests can build it in code.
struct SchemaSnapshot {
    std::vector<DatabaseSchema> databases;

    bool operator==(const SchemaSnapshot&) const = default;
};

//! Checks the rules that a snapshot must keep beyond its JSON shape: no empty names, a column at
//! least in every table, no two
//! databases, tables (per owner), columns or procedures (per owner) whose names match, no
//! procedure named like a table of its owner, primary-key members that name columns, at most one
//! identity column per table, lengths of -1 or more, no negative precision or scale, and no
//! database, table, owner, column or role name that holds a control character
//! (platform::FirstControlCharacter), which could end a line of the script.
//! Throws platform::Error whose description is "<path>: <fault>", the path written like
//! "databases[0].tables[2].columns[1].type".
void CheckSchemaSnapshot(const SchemaSnapshot& snapshot);

}  // namespace varnel::snapshot
