/*
 * Chooses the catalogue queries for a kind of server and brings the answers into SQL Server's
 * form. The two dialects are shared constant objects that differ in one flag; For picks between
 * them, and the other methods branch on that flag. For SQL Server names, defaults and types pass
 * through unchanged. For Babelfish the queries end with an extra column holding the original name,
 * which Name weighs against the catalogue's, while DefaultText and BaseType restore the default
 * and type values.
 */
#include "generator/live/ServerDialect.h"

#include <cctype>

#include "generator/live/CatalogueQueries.h"
#include "generator/live/Collation.h"

namespace varnel::live {

namespace {

// Babelfish keeps the original case of tables and columns in INFORMATION_SCHEMA and that of
// procedures in sys.babelfish_function_ext (keyed by its own schema name, found through
// sys.babelfish_namespace_ext). The joins compare names by the database's case-insensitive
// collation, the only kind Babelfish supports.
constexpr std::string_view kBabelfishTables =
    "SELECT t.object_id, s.name, t.name,\n"
    " CASE WHEN t.is_ms_shipped = 1 OR (s.name = N'dbo' AND t.name IN (N'dtproperties', "
    "N'sysdiagrams')) THEN 1 ELSE 0 END,\n"
    " CASE WHEN EXISTS (SELECT 1 FROM sys.indexes AS i WHERE i.object_id = t.object_id AND "
    "i.is_primary_key = 1) THEN 1 ELSE 0 END,\n"
    " it.TABLE_NAME\n"
    "FROM sys.tables AS t\n"
    "JOIN sys.schemas AS s ON s.schema_id = t.schema_id\n"
    "LEFT JOIN INFORMATION_SCHEMA.TABLES AS it ON it.TABLE_SCHEMA = s.name AND it.TABLE_NAME = "
    "t.name\n"
    "ORDER BY s.name, t.name";

// One row per column of the tables in sys.tables, in column order within each table.
// COALESCE(b.name, u.name) resolves an alias type to its base type, or keeps the type's own name
// when no base row matches. The key ordinal is the column's place in the primary key, counted from
// 1, or 0 outside it. The left joins keep columns that have no default, key or original name.
constexpr std::string_view kBabelfishColumns =
    "SELECT c.object_id, c.name, COALESCE(b.name, u.name), c.max_length, c.precision, c.scale,\n"
    " CASE WHEN c.is_identity = 1 THEN 1 ELSE 0 END, d.definition,\n"
    " COALESCE(ic.key_ordinal, 0), isc.COLUMN_NAME\n"
    "FROM sys.columns AS c\n"
    "JOIN sys.tables AS t ON t.object_id = c.object_id\n"
    "JOIN sys.schemas AS s ON s.schema_id = t.schema_id\n"
    "JOIN sys.types AS u ON u.user_type_id = c.user_type_id\n"
    "LEFT JOIN sys.types AS b ON b.user_type_id = u.system_type_id\n"
    "LEFT JOIN sys.default_constraints AS d ON d.object_id = c.default_object_id\n"
    "LEFT JOIN sys.indexes AS k ON k.object_id = c.object_id AND k.is_primary_key = 1\n"
    "LEFT JOIN sys.index_columns AS ic ON ic.object_id = k.object_id AND ic.index_id = "
    "k.index_id AND ic.column_id = c.column_id\n"
    "LEFT JOIN INFORMATION_SCHEMA.COLUMNS AS isc ON isc.TABLE_SCHEMA = s.name AND isc.TABLE_NAME "
    "= t.name AND isc.COLUMN_NAME = c.name\n"
    "ORDER BY c.object_id, c.column_id";

// DB_ID() limits the namespace rows to the current database; without it a schema such as dbo could
// match that of another database and repeat procedures. Both lookups are left joins, so a
// procedure without a match is still listed, with NULL as its original name.
constexpr std::string_view kBabelfishProcedures =
    "SELECT s.name, p.name, f.orig_name\n"
    "FROM sys.procedures AS p\n"
    "JOIN sys.schemas AS s ON s.schema_id = p.schema_id\n"
    "LEFT JOIN sys.babelfish_namespace_ext AS n ON n.dbid = DB_ID() AND n.orig_name = s.name\n"
    "LEFT JOIN sys.babelfish_function_ext AS f ON f.nspname = n.nspname AND f.funcname = p.name\n"
    "ORDER BY s.name, p.name";

// An unsigned decimal number: what SQL Server stores in two pairs of parentheses.
bool IsNumber(const std::string& text) {
    // Digits with at most one point, anywhere: "10", "1." and ".5" pass, while "", ".", "1e3" and
    // anything with a sign do not.
    bool digits = false;
    bool point = false;
    for (char c : text) {
        if (std::isdigit(static_cast<unsigned char>(c))) {
            digits = true;
        } else if (c == '.' && !point) {
            point = true;
        } else {
            return false;
        }
    }
    return digits;
}

}  // namespace

const ServerDialect& ServerDialect::SqlServer() {
    // Built on the first call and kept until the program ends, so callers may hold on to the
    // reference.
    static const ServerDialect dialect(false);
    return dialect;
}

const ServerDialect& ServerDialect::Babelfish() {
    static const ServerDialect dialect(true);
    return dialect;
}

const ServerDialect& ServerDialect::For(platform::sqlserver::ServerProduct product) {
    // Every product other than Babelfish gets SQL Server's dialect.
    return product == platform::sqlserver::ServerProduct::Babelfish ? Babelfish() : SqlServer();
}

std::string_view ServerDialect::TablesQuery() const {
    return babelfish_ ? kBabelfishTables : CatalogueQueries::kTables;
}

std::string_view ServerDialect::ColumnsQuery() const {
    return babelfish_ ? kBabelfishColumns : CatalogueQueries::kColumns;
}

std::string_view ServerDialect::ProceduresQuery() const {
    return babelfish_ ? kBabelfishProcedures : CatalogueQueries::kProcedures;
}

std::string ServerDialect::Name(const std::string& catalogueName,
                                const std::optional<std::string>& originalName) const {
    // A lookup that matched something else than the object itself would rename it.
    if (babelfish_ && originalName && SameName(*originalName, catalogueName, false)) {
        // Differs from the catalogue's name in case at most, as "Orders" does from "orders".
        return *originalName;
    }
    return catalogueName;
}

std::string ServerDialect::DefaultText(const std::string& definition) const {
    // Without the empty check, an empty definition would turn into "()", which is no expression.
    if (!babelfish_ || definition.empty()) {
        return definition;
    }
    // 1 becomes ((1)), and getdate() becomes (getdate()).
    return IsNumber(definition) ? "((" + definition + "))" : "(" + definition + ")";
}

std::string ServerDialect::BaseType(const std::string& type) const {
    // Babelfish has sysname as a type of its own, so the base type lookup in the columns query
    // does not reduce it to nvarchar.
    if (babelfish_ && SameName(type, "sysname", false)) {
        return "nvarchar";
    }
    return type;
}

}  // namespace varnel::live
