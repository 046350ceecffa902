#include "generator/live/CatalogueQueries.h"

namespace varnel::live {

const std::string_view CatalogueQueries::kProperties =
    "SELECT DB_NAME(), CONVERT(nvarchar(128), DATABASEPROPERTYEX(DB_NAME(), 'Collation'))";

const std::string_view CatalogueQueries::kTables =
    "SELECT t.object_id, s.name, t.name,\n"
    " CASE WHEN t.is_ms_shipped = 1 OR (s.name = N'dbo' AND t.name IN (N'dtproperties', "
    "N'sysdiagrams')) THEN 1 ELSE 0 END,\n"
    " CASE WHEN EXISTS (SELECT 1 FROM sys.indexes AS i WHERE i.object_id = t.object_id AND "
    "i.is_primary_key = 1) THEN 1 ELSE 0 END\n"
    "FROM sys.tables AS t\n"
    "JOIN sys.schemas AS s ON s.schema_id = t.schema_id\n"
    "ORDER BY s.name, t.name";

// The base type of an alias type is the system type whose user_type_id is the alias's
// system_type_id; CLR types have no such row and keep their own name.
const std::string_view CatalogueQueries::kColumns =
    "SELECT c.object_id, c.name, COALESCE(b.name, u.name), c.max_length, c.precision, c.scale,\n"
    " CASE WHEN c.is_identity = 1 THEN 1 ELSE 0 END, d.definition,\n"
    " COALESCE(ic.key_ordinal, 0)\n"
    "FROM sys.columns AS c\n"
    "JOIN sys.tables AS t ON t.object_id = c.object_id\n"
    "JOIN sys.types AS u ON u.user_type_id = c.user_type_id\n"
    "LEFT JOIN sys.types AS b ON b.user_type_id = u.system_type_id\n"
    "LEFT JOIN sys.default_constraints AS d ON d.object_id = c.default_object_id\n"
    "LEFT JOIN sys.indexes AS k ON k.object_id = c.object_id AND k.is_primary_key = 1\n"
    "LEFT JOIN sys.index_columns AS ic ON ic.object_id = k.object_id AND ic.index_id = "
    "k.index_id AND ic.column_id = c.column_id\n"
    "ORDER BY c.object_id, c.column_id";

const std::string_view CatalogueQueries::kProcedures =
    "SELECT s.name, p.name\n"
    "FROM sys.procedures AS p\n"
    "JOIN sys.schemas AS s ON s.schema_id = p.schema_id\n"
    "ORDER BY s.name, p.name";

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

}  // namespace varnel::live
