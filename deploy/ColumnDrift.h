#pragma once

#include <optional>
#include <string>
#include <vector>

#include "deploy/DeploymentObserver.h"
#include "platform/ado/Connection.h"

namespace brindle {

//! One Field element of a table: the column's plain name and its type text as the file gives it.
struct FileColumn {
    std::string name;
    std::string typeText;
};

//! The columns of a table as the server's INFORMATION_SCHEMA.COLUMNS gives them, one row each:
//! COLUMN_NAME, DATA_TYPE, CHARACTER_MAXIMUM_LENGTH, NUMERIC_PRECISION, NUMERIC_SCALE,
//! IS_NULLABLE, in the order of the table.
using ServerColumns = std::vector<platform::ado::Connection::Row>;

//! How the table's columns on the server differ from the file's: first the file's columns in
//! file order (missing, or their type, length and nullability), then the server's columns that
//! the file does not have. Names are compared without regard to case, as the servers' default
//! collations do.
//!
//! A type text is read as a data type (the synonyms of T-SQL, such as integer or character
//! varying, count as their base type), its optional "(length)", "(max)" or "(precision,
//! scale)", and nullability: NOT NULL; NULL; else NOT NULL for a PRIMARY KEY or IDENTITY column
//! and NULL otherwise. The length of char, varchar, nchar, nvarchar, binary and varbinary is 1
//! when the file gives none, decimal and numeric default to (18,0); other types' lengths are
//! not compared. A type text that does not begin with a type name is compared by name only.
std::vector<ColumnDifference> CompareColumns(const std::vector<FileColumn>& file,
                                             const ServerColumns& server);

}  // namespace brindle
