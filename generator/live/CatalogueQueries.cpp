/*
 * Holds the T-SQL texts that read a database's catalogue, its procedure definitions and the
 * login's rights. Most read a single view with no join or ORDER BY, so rows arrive in no promised
 * order and are matched by id and sorted in memory.
 */
#include "generator/live/CatalogueQueries.h"

namespace varnel::live {

// Both property functions return sql_variant, so the values are converted to plain text.
const std::string_view CatalogueQueries::kProperties =
    "SELECT DB_NAME(), CONVERT(nvarchar(128), DATABASEPROPERTYEX(DB_NAME(), 'Collation')), "
    "CONVERT(nvarchar(128), SERVERPROPERTY('ProductVersion')), DB_ID()";

const std::string_view CatalogueQueries::kSchemas = "SELECT schema_id, name FROM sys.schemas";

const std::string_view CatalogueQueries::kTables =
    "SELECT object_id, schema_id, name, is_ms_shipped FROM sys.tables";

// COLUMNPROPERTY answers NULL for GeneratedAlwaysType on servers older than SQL Server 2016,
// which have no such columns.
const std::string_view CatalogueQueries::kColumns =
    "SELECT object_id, column_id, name, user_type_id, max_length, precision, scale,\n"
    " CONVERT(int, is_identity), CONVERT(int, is_computed), default_object_id,\n"
    " COLUMNPROPERTY(object_id, name, 'GeneratedAlwaysType')\n"
    "FROM sys.columns";

// An alias type's system_type_id leads to its base type: sysname (256) points to 231, which is
// nvarchar.
const std::string_view CatalogueQueries::kTypes =
    "SELECT user_type_id, system_type_id, name FROM sys.types";

// The object_id here is the constraint's own, the one that default_object_id in sys.columns refers
// to.
const std::string_view CatalogueQueries::kDefaults =
    "SELECT object_id, definition FROM sys.default_constraints";

// An index_id is unique only within its table, so it identifies an index only together with
// object_id.
const std::string_view CatalogueQueries::kIndexes =
    "SELECT object_id, index_id, is_primary_key FROM sys.indexes";

// key_ordinal counts from 1 in key order and is 0 for a column that is not part of the key.
const std::string_view CatalogueQueries::kIndexColumns =
    "SELECT object_id, index_id, column_id, key_ordinal FROM sys.index_columns";

const std::string_view CatalogueQueries::kProcedures = "SELECT schema_id, name FROM sys.procedures";

// The LEFT JOIN keeps procedures without a row in sys.sql_modules, such as CLR ones; their
// definition is NULL, as it is for encrypted procedures.
const std::string_view CatalogueQueries::kDefinitions =
    "SELECT s.name, p.name, m.definition\n"
    "FROM sys.procedures AS p\n"
    "JOIN sys.schemas AS s ON s.schema_id = p.schema_id\n"
    "LEFT JOIN sys.sql_modules AS m ON m.object_id = p.object_id";

// Creating needs CREATE PROCEDURE in the database and ALTER on the schema; altering needs ALTER.
const std::string_view CatalogueQueries::kPermissions =
    "SELECT CASE WHEN HAS_PERMS_BY_NAME(DB_NAME(), 'DATABASE', 'CREATE PROCEDURE') = 1\n"
    " AND HAS_PERMS_BY_NAME(N'dbo', 'SCHEMA', 'ALTER') = 1 THEN 1 ELSE 0 END,\n"
    " CASE WHEN HAS_PERMS_BY_NAME(N'dbo', 'SCHEMA', 'ALTER') = 1 THEN 1 ELSE 0 END";

// Users and roles share this view, so one list covers both.
const std::string_view CatalogueQueries::kPrincipals = "SELECT name FROM sys.database_principals";

}  // namespace varnel::live
