/*
 * Loads a database's catalogue into memory in two phases: Read sends the queries one after another
 * through the session, then hands each result to a reader that turns rows into vectors or lookup
 * maps. The readers share no state except what Read passes them: key ordinals need the primary
 * keys, columns need the tables, and internal schemas need the database id. Names from Babelfish's
 * views are stored under case-folded keys built by KeyOf, while the sys views' rows are keyed by
 * numeric id. Malformed rows end the load with an exception, so no partly filled result is
 * returned.
 */
#include "generator/live/CatalogueViews.h"

#include <unordered_set>

#include "generator/live/CatalogueDialect.h"
#include "generator/live/CatalogueQueries.h"
#include "generator/live/CatalogueRow.h"
#include "generator/live/Collation.h"

namespace varnel::live {

namespace {

using Rows = std::vector<Session::Row>;

// Rows of one catalogue query; an empty query (one the dialect does not send) gives none.
Rows Query(Session& session, std::string_view query) {
    return query.empty() ? Rows() : session.Query(std::string(query));
}

// The rows of a view of one id and one text each (schemas, defaults), by id.
std::unordered_map<std::int64_t, std::string> TextsById(const Rows& rows) {
    std::unordered_map<std::int64_t, std::string> texts;
    for (const auto& row : rows) {
        CatalogueRow::Checked(row, 2);
        // Assignment lets a later row with the same id replace an earlier one, and a NULL text is
        // stored as "".
        texts[CatalogueRow::Number(row, 0)] = CatalogueRow::Text(row, 1);
    }
    return texts;
}

}  // namespace

CatalogueViews CatalogueViews::Read(Session& session, const CatalogueDialect& dialect,
                                    Properties properties) {
    // Every view is read on its own, in one statement each, all sent before any is read.
    const auto schemaRows = Query(session, CatalogueQueries::kSchemas);
    const auto tableRows = Query(session, CatalogueQueries::kTables);
    // The dialect may vary this statement, but ReadColumns depends on its eleven values and their
    // order.
    const auto columnRows = Query(session, dialect.ColumnsQuery());
    const auto typeRows = Query(session, CatalogueQueries::kTypes);
    const auto defaultRows = Query(session, CatalogueQueries::kDefaults);
    const auto keyRows = Query(session, CatalogueQueries::kIndexes);
    const auto indexColumnRows = Query(session, CatalogueQueries::kIndexColumns);
    const auto procedureRows = Query(session, CatalogueQueries::kProcedures);
    const auto columnNameRows = Query(session, dialect.ColumnNamesQuery());
    const auto schemaNameRows = Query(session, dialect.SchemaNamesQuery());
    const auto procedureNameRows = Query(session, dialect.ProcedureNamesQuery());

    CatalogueViews views;
    // The parameter is moved from here, so later steps must take the database id from
    // `views.properties`.
    views.properties = std::move(properties);
    views.schemas = ReadSchemas(schemaRows);
    ReadColumnNames(columnNameRows, views.originalTables, views.originalColumns);
    views.tables = ReadTables(tableRows);
    // Must come before ReadKeyOrdinals, which uses this map to tell primary key columns from those
    // of other indexes.
    views.primaryKeys = ReadPrimaryKeys(keyRows);
    views.keyOrdinals = ReadKeyOrdinals(indexColumnRows, views.primaryKeys);
    views.types = ReadTypes(typeRows);
    views.defaults = ReadDefaults(defaultRows);
    // Needs `views.tables` already filled: with an empty table list every column row would be
    // dropped.
    views.columns = ReadColumns(columnRows, views.tables);
    views.internalSchemas = ReadInternalSchemas(schemaNameRows, views.properties.databaseId);
    views.originalProcedures = ReadProcedureNames(procedureNameRows);
    views.procedures = ReadProcedures(procedureRows);
    return views;
}

std::string CatalogueViews::KeyOf(std::initializer_list<std::string_view> parts) {
    std::string key;
    for (const auto part : parts) {
        key += FoldedName(part);
        // The NUL after each part keeps the boundaries in the key: {"ab", "c"} gives "AB\0C\0" and
        // {"a", "bc"} gives "A\0BC\0", which would both be "ABC" without it.
        key += '\0';
    }
    return key;
}

CatalogueViews::Properties CatalogueViews::ReadProperties(const Rows& rows,
                                                          const std::string& name) {
    if (rows.empty()) {
        CatalogueRow::ThrowMalformed("database property list");
    }
    // Only the name and collation are required; the version and database id are read below only if
    // the row is long enough to hold them.
    const auto& first = CatalogueRow::Checked(rows.front(), 2);
    Properties properties;
    properties.storedName = first[0].value_or(name);
    properties.collation = CatalogueRow::Text(first, 1);
    if (first.size() > 2) {
        properties.productVersion = CatalogueRow::Text(first, 2);
    }
    if (first.size() > 3) {
        // Copied as an optional, not through Text, so that a NULL id stays distinct from an empty
        // one.
        properties.databaseId = first[3];
    }
    return properties;
}

std::unordered_map<std::int64_t, std::string> CatalogueViews::ReadSchemas(const Rows& rows) {
    return TextsById(rows);
}

void CatalogueViews::ReadColumnNames(const Rows& rows, OriginalNames& tables,
                                     OriginalNames& columns) {
    for (const auto& row : rows) {
        CatalogueRow::Checked(row, 3);
        if (!row[0] || !row[1] || !row[2]) {
            continue;
        }
        // The view has a row per column, so a table's key comes up repeatedly and emplace ignores
        // the repeats. A row of dbo, Orders, OrderId stores "Orders" under "DBO\0ORDERS\0" here
        // and "OrderId" under the three-part key below.
        tables.emplace(KeyOf({*row[0], *row[1]}), *row[1]);
        columns.emplace(KeyOf({*row[0], *row[1], *row[2]}), *row[2]);
    }
}

std::vector<CatalogueViews::Table> CatalogueViews::ReadTables(const Rows& rows) {
    std::vector<Table> tables;
    tables.reserve(rows.size());
    for (const auto& row : rows) {
        CatalogueRow::Checked(row, 4);
        Table table;
        table.id = CatalogueRow::Number(row, 0);
        table.schema = CatalogueRow::Number(row, 1);
        table.name = CatalogueRow::Text(row, 2);
        table.shipped = CatalogueRow::Flag(row, 3);
        tables.push_back(std::move(table));
    }
    return tables;
}

std::unordered_map<std::int64_t, std::int64_t> CatalogueViews::ReadPrimaryKeys(const Rows& rows) {
    std::unordered_map<std::int64_t, std::int64_t> primaryKeys;
    for (const auto& row : rows) {
        CatalogueRow::Checked(row, 3);
        if (CatalogueRow::Flag(row, 2)) {
            // Holds one index id per table; tables without a primary key get no entry, so their
            // index columns are skipped in ReadKeyOrdinals.
            primaryKeys[CatalogueRow::Number(row, 0)] = CatalogueRow::Number(row, 1);
        }
    }
    return primaryKeys;
}

std::map<std::pair<std::int64_t, std::int64_t>, std::int32_t> CatalogueViews::ReadKeyOrdinals(
    const Rows& rows, const std::unordered_map<std::int64_t, std::int64_t>& primaryKeys) {
    std::map<std::pair<std::int64_t, std::int64_t>, std::int32_t> keyOrdinals;
    for (const auto& row : rows) {
        CatalogueRow::Checked(row, 4);
        const auto key = primaryKeys.find(CatalogueRow::Number(row, 0));
        // Index ids repeat from table to table, so both ids must match. With primary key index 1
        // on table 100, the row (100, 1, 3, 2) records position 2 for column 3, while (100, 2, 3,
        // 1) belongs to another index and is skipped.
        if (key != primaryKeys.end() && key->second == CatalogueRow::Number(row, 1)) {
            keyOrdinals[{CatalogueRow::Number(row, 0), CatalogueRow::Number(row, 2)}] =
                static_cast<std::int32_t>(CatalogueRow::Number(row, 3));
        }
    }
    return keyOrdinals;
}

std::unordered_map<std::int64_t, CatalogueViews::Type> CatalogueViews::ReadTypes(const Rows& rows) {
    std::unordered_map<std::int64_t, Type> types;
    for (const auto& row : rows) {
        CatalogueRow::Checked(row, 3);
        types[CatalogueRow::Number(row, 0)] = {CatalogueRow::Number(row, 1),
                                               CatalogueRow::Text(row, 2)};
    }
    return types;
}

std::unordered_map<std::int64_t, std::string> CatalogueViews::ReadDefaults(const Rows& rows) {
    return TextsById(rows);
}

std::vector<CatalogueViews::Column> CatalogueViews::ReadColumns(const Rows& rows,
                                                                const std::vector<Table>& tables) {
    // A set of ids makes the test for each column row a hash lookup instead of a search through
    // the tables.
    std::unordered_set<std::int64_t> tableIds;
    for (const Table& table : tables) {
        tableIds.insert(table.id);
    }
    std::vector<Column> columns;
    for (const auto& row : rows) {
        // The width is checked before the filter, so a short row throws even when its object is
        // not a table.
        CatalogueRow::Checked(row, 11);
        const auto tableId = CatalogueRow::Number(row, 0);
        if (!tableIds.contains(tableId)) {
            continue;  // a view's, a function's or a system object's columns
        }
        Column column;
        column.table = tableId;
        column.id = CatalogueRow::Number(row, 1);
        column.name = CatalogueRow::Text(row, 2);
        column.userType = CatalogueRow::Number(row, 3);
        column.maxLength = static_cast<std::int32_t>(CatalogueRow::Number(row, 4));
        column.precision = static_cast<std::int32_t>(CatalogueRow::Number(row, 5));
        column.scale = static_cast<std::int32_t>(CatalogueRow::Number(row, 6));
        column.identity = CatalogueRow::Flag(row, 7);
        column.computed = CatalogueRow::Flag(row, 8);
        column.defaultId = CatalogueRow::NumberOrZero(row, 9);
        // NULL, from a server without this feature, and 0 both give false; any other kind gives
        // true, and which kind it was is not kept.
        column.generatedAlways = CatalogueRow::NumberOrZero(row, 10) != 0;
        columns.push_back(std::move(column));
    }
    return columns;
}

CatalogueViews::OriginalNames CatalogueViews::ReadInternalSchemas(
    const Rows& rows, const std::optional<std::string>& databaseId) {
    OriginalNames internalSchemas;
    for (const auto& row : rows) {
        CatalogueRow::Checked(row, 3);
        // The ids are compared as text, without parsing, so they match only when spelled alike.
        if (row[0] && row[1] && row[2] == databaseId) {
            // Maps from the original schema name, folded, to Babelfish's own, which is the schema
            // part that keys `originalProcedures`.
            internalSchemas.emplace(KeyOf({*row[1]}), *row[0]);
        }
    }
    return internalSchemas;
}

CatalogueViews::OriginalNames CatalogueViews::ReadProcedureNames(const Rows& rows) {
    OriginalNames originalProcedures;
    for (const auto& row : rows) {
        CatalogueRow::Checked(row, 3);
        if (row[0] && row[1] && row[2]) {
            originalProcedures.emplace(KeyOf({*row[0], *row[1]}), *row[2]);
        }
    }
    return originalProcedures;
}

std::vector<CatalogueViews::Procedure> CatalogueViews::ReadProcedures(const Rows& rows) {
    std::vector<Procedure> procedures;
    procedures.reserve(rows.size());
    for (const auto& row : rows) {
        CatalogueRow::Checked(row, 2);
        procedures.push_back({CatalogueRow::Number(row, 0), CatalogueRow::Text(row, 1)});
    }
    return procedures;
}

// Takes two lookups in `types`. For an alias with user type 257 and system type 231, the first
// finds 231 and the second returns the name in row 231, "nvarchar". A base type such as int, 56 in
// both ids, finds itself again.
std::string CatalogueViews::BaseTypeName(std::int64_t userType) const {
    const auto type = types.find(userType);
    if (type == types.end()) {
        return std::string();
    }
    const auto base = types.find(type->second.systemType);
    return base == types.end() ? type->second.name : base->second.name;
}

std::string CatalogueViews::SchemaName(std::int64_t id) const {
    const auto it = schemas.find(id);
    return it == schemas.end() ? std::string() : it->second;
}

}  // namespace varnel::live
