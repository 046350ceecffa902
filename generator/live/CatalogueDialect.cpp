#include "generator/live/CatalogueDialect.h"

#include <cctype>
#include <charconv>
#include <cstdint>

#include "generator/live/CatalogueQueries.h"
#include "generator/live/Collation.h"

namespace varnel::live {

namespace {

// Babelfish keeps the original case of tables and columns in INFORMATION_SCHEMA and that of
// procedures in sys.babelfish_function_ext, keyed by its own schema name, which
// sys.babelfish_namespace_ext maps to the original one. Each is read alone and matched to the sys
// views' rows in memory, by the database's case-insensitive collation, the only kind Babelfish
// supports.
constexpr std::string_view kBabelfishColumns =
    "SELECT object_id, column_id, name, user_type_id, max_length, precision, scale,\n"
    " is_identity, is_computed, default_object_id, generated_always_type\n"
    "FROM sys.columns";

constexpr std::string_view kBabelfishColumnNames =
    "SELECT TABLE_SCHEMA, TABLE_NAME, COLUMN_NAME FROM INFORMATION_SCHEMA.COLUMNS";

constexpr std::string_view kBabelfishSchemaNames =
    "SELECT nspname, orig_name, dbid FROM sys.babelfish_namespace_ext";

constexpr std::string_view kBabelfishProcedureNames =
    "SELECT nspname, funcname, orig_name FROM sys.babelfish_function_ext";

// An unsigned decimal number: what SQL Server stores in two pairs of parentheses.
bool IsNumber(const std::string& text) {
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

const CatalogueDialect& CatalogueDialect::SqlServer() {
    static const CatalogueDialect dialect(false);
    return dialect;
}

const CatalogueDialect& CatalogueDialect::Babelfish() {
    static const CatalogueDialect dialect(true);
    return dialect;
}

const CatalogueDialect& CatalogueDialect::For(platform::sqlserver::ServerProduct product) {
    return product == platform::sqlserver::ServerProduct::Babelfish ? Babelfish() : SqlServer();
}

bool CatalogueDialect::HasCreateOrAlter(std::string_view productVersion) const {
    if (babelfish_) {
        return false;
    }
    // major.minor.build: 13 is SQL Server 2016, whose service pack 1 is build 4001.
    std::int64_t parts[3] = {};
    const char* at = productVersion.data();
    const char* const end = at + productVersion.size();
    for (std::size_t p = 0; p < 3; ++p) {
        const auto [next, error] = std::from_chars(at, end, parts[p]);
        if (error != std::errc() || (p < 2 && (next == end || *next != '.'))) {
            return false;
        }
        at = next + (p < 2 ? 1 : 0);
    }
    return parts[0] > 13 || (parts[0] == 13 && parts[2] >= 4001);
}

std::string_view CatalogueDialect::ColumnsQuery() const {
    return babelfish_ ? kBabelfishColumns : CatalogueQueries::kColumns;
}

std::string_view CatalogueDialect::ColumnNamesQuery() const {
    return babelfish_ ? kBabelfishColumnNames : std::string_view();
}

std::string_view CatalogueDialect::SchemaNamesQuery() const {
    return babelfish_ ? kBabelfishSchemaNames : std::string_view();
}

std::string_view CatalogueDialect::ProcedureNamesQuery() const {
    return babelfish_ ? kBabelfishProcedureNames : std::string_view();
}

std::string CatalogueDialect::Name(const std::string& catalogueName,
                                   const std::optional<std::string>& originalName) const {
    // A lookup that matched something else than the object itself would rename it.
    if (babelfish_ && originalName && SameName(*originalName, catalogueName, false)) {
        return *originalName;
    }
    return catalogueName;
}

std::string CatalogueDialect::DefaultText(const std::string& definition) const {
    if (!babelfish_ || definition.empty()) {
        return definition;
    }
    return IsNumber(definition) ? "((" + definition + "))" : "(" + definition + ")";
}

std::string CatalogueDialect::BaseType(const std::string& type) const {
    if (babelfish_ && SameName(type, "sysname", false)) {
        return "nvarchar";
    }
    if (babelfish_ && SameName(type, "rowversion", false)) {
        return "timestamp";
    }
    return type;
}

std::string CatalogueDialect::ColumnDefault(const std::string& type,
                                            const std::string& text) const {
    return SameName(type, "timestamp", false) || SameName(type, "rowversion", false) ? std::string()
                                                                                     : text;
}

}  // namespace varnel::live
