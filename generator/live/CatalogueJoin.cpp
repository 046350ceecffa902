/*
 * Turns the separately read catalogue rows into tables with their columns and a list of procedure
 * names, all matched in memory. Tables are resolved first, because columns are looked up by their
 * table's schema and catalogue name; columns are then sorted by id and attached to the finished
 * table objects, and procedures come last. The views are consumed along the way: row sets are
 * released once used, while schema names and primary keys must stay available until the end.
 */
#include "generator/live/CatalogueJoin.h"

#include <algorithm>
#include <optional>
#include <tuple>
#include <unordered_map>

#include "generator/live/CatalogueDialect.h"
#include "generator/live/CatalogueViews.h"
#include "generator/live/Collation.h"
#include "generator/live/LiveColumn.h"
#include "generator/live/LiveTable.h"

namespace varnel::live {

namespace {

// Orders names as a case-insensitive collation would, and names equal so as they are stored.
bool Before(const std::pair<std::string, std::string>& a,
            const std::pair<std::string, std::string>& b) {
    // The folded pairs decide first; the stored spelling only breaks ties, so "Order" and "order"
    // still get a fixed order between them.
    const auto fa = std::make_pair(FoldedName(a.first), FoldedName(a.second));
    const auto fb = std::make_pair(FoldedName(b.first), FoldedName(b.second));
    return fa != fb ? fa < fb : a < b;
}

// A miss gives nullopt, which makes CatalogueDialect::Name fall back to the catalogue's own name.
std::optional<std::string> Original(const CatalogueViews::OriginalNames& names,
                                    const std::string& key) {
    const auto it = names.find(key);
    return it == names.end() ? std::nullopt : std::optional<std::string>(it->second);
}

// One table as it is shown, before its columns are attached.
struct TableRow {
    std::int64_t id = 0;
    std::string owner;
    std::string name;
    // Kept beside the shown name because the original column names are keyed by this spelling.
    std::string catalogueName;  // as the sys views give it
    bool system = false;
};

// One column as it is shown, with what identifies it.
struct ColumnRow {
    std::int64_t table = 0;
    std::int64_t id = 0;
    LiveColumn::Values values;
};

// Lets go of the memory of `rows`, which the join has taken what it needs from.
template <typename Rows>
void Release(Rows& rows) {
    // The temporary takes over the storage and frees it at the end of the statement; clear() would
    // leave a vector's capacity allocated.
    Rows().swap(rows);
}

std::vector<TableRow> ShownTables(CatalogueViews& views, const CatalogueDialect& dialect,
                                  bool caseSensitive) {
    std::vector<TableRow> tables;
    tables.reserve(views.tables.size());
    for (auto& view : views.tables) {
        TableRow table;
        table.id = view.id;
        // Resolved before the name, since the schema's name is part of the key for the original
        // table name.
        table.owner = views.SchemaName(view.schema);
        table.name = dialect.Name(
            view.name,
            Original(views.originalTables, CatalogueViews::KeyOf({table.owner, view.name})));
        // Database-diagram support tables count as the system's, as the server's tools see them.
        table.system = view.shipped || (SameName(table.owner, "dbo", caseSensitive) &&
                                        (SameName(view.name, "dtproperties", caseSensitive) ||
                                         SameName(view.name, "sysdiagrams", caseSensitive)));
        // Moved only here, after the lookups and comparisons above have read view.name for the
        // last time.
        table.catalogueName = std::move(view.name);
        tables.push_back(std::move(table));
    }
    Release(views.tables);
    Release(views.originalTables);
    return tables;
}

// The columns of `tables`, ordered by table and column id.
std::vector<ColumnRow> ShownColumns(CatalogueViews& views, const CatalogueDialect& dialect,
                                    const std::vector<TableRow>& tables) {
    // Maps an object id to its position in `tables`, so each column finds its table without a
    // scan.
    std::unordered_map<std::int64_t, std::size_t> tableIndex;
    for (std::size_t i = 0; i < tables.size(); ++i) {
        tableIndex[tables[i].id] = i;
    }
    std::vector<ColumnRow> columns;
    columns.reserve(views.columns.size());
    for (auto& view : views.columns) {
        const auto table = tableIndex.find(view.table);
        if (table == tableIndex.end()) {
            continue;  // a view's, a function's or a system object's columns
        }
        const TableRow& owner = tables[table->second];
        ColumnRow column;
        column.table = view.table;
        column.id = view.id;
        LiveColumn::Values& values = column.values;
        values.name = dialect.Name(
            view.name,
            Original(views.originalColumns,
                     CatalogueViews::KeyOf({owner.owner, owner.catalogueName, view.name})));
        // Must be set before the default below, because ColumnDefault goes by the base type: a
        // timestamp column gets an empty default.
        values.type = dialect.BaseType(views.BaseTypeName(view.userType));
        values.maxLength = view.maxLength;
        values.precision = view.precision;
        values.scale = view.scale;
        values.identity = view.identity;
        values.computed = view.computed;
        // An id of 0 means that the column has no default; then, or when no definition was read
        // for the id, defaultText is left as it was. On Babelfish a definition of 1 becomes
        // "((1))" and getdate() becomes "(getdate())".
        if (const auto found = views.defaults.find(view.defaultId);
            view.defaultId != 0 && found != views.defaults.end()) {
            values.defaultText =
                dialect.ColumnDefault(values.type, dialect.DefaultText(found->second));
        }
        // Frees each name as soon as it has been used, so the source rows shrink while the joined
        // ones grow.
        view.name = std::string();
        values.generatedAlways = view.generatedAlways;
        if (const auto key = views.keyOrdinals.find({view.table, view.id});
            key != views.keyOrdinals.end()) {
            values.keyOrdinal = key->second;
        }
        columns.push_back(std::move(column));
    }
    Release(views.columns);
    Release(views.originalColumns);
    Release(views.defaults);
    // AddColumn is later called in this order, which gives each table its column order: (5,2),
    // (3,1), (5,1) becomes (3,1), (5,1), (5,2).
    std::sort(columns.begin(), columns.end(), [](const ColumnRow& a, const ColumnRow& b) {
        return std::tie(a.table, a.id) < std::tie(b.table, b.id);
    });
    return columns;
}

// Finds an original name in two steps: the schema's name leads to Babelfish's internal schema
// name, and that together with the procedure's name leads to the original spelling. If either step
// misses, the catalogue's name is shown.
std::vector<std::pair<std::string, std::string>> ShownProcedures(const CatalogueViews& views,
                                                                 const CatalogueDialect& dialect) {
    std::vector<std::pair<std::string, std::string>> procedures;
    procedures.reserve(views.procedures.size());
    for (const auto& view : views.procedures) {
        const std::string owner = views.SchemaName(view.schema);
        std::optional<std::string> originalName;
        if (const auto internal = views.internalSchemas.find(CatalogueViews::KeyOf({owner}));
            internal != views.internalSchemas.end()) {
            originalName = Original(views.originalProcedures,
                                    CatalogueViews::KeyOf({internal->second, view.name}));
        }
        procedures.emplace_back(owner, dialect.Name(view.name, originalName));
    }
    std::sort(procedures.begin(), procedures.end(), Before);
    return procedures;
}

}  // namespace

CatalogueJoin CatalogueJoin::Of(CatalogueViews&& views, const CatalogueDialect& dialect,
                                bool caseSensitive) {
    const std::vector<TableRow> tables = ShownTables(views, dialect, caseSensitive);
    std::vector<ColumnRow> columns = ShownColumns(views, dialect, tables);

    // Sorts positions instead of the rows themselves: tables named b, a, c in one schema give the
    // order 1, 0, 2.
    std::vector<std::size_t> order(tables.size());
    for (std::size_t i = 0; i < order.size(); ++i) {
        order[i] = i;
    }
    std::sort(order.begin(), order.end(), [&](std::size_t a, std::size_t b) {
        return Before({tables[a].owner, tables[a].name}, {tables[b].owner, tables[b].name});
    });
    CatalogueJoin join;
    join.tables.reserve(tables.size());
    // Shares ownership with join.tables, so columns added through this map appear in the tables
    // already placed in sorted order.
    std::unordered_map<std::int64_t, std::shared_ptr<LiveTable>> byId;
    for (const std::size_t i : order) {
        const TableRow& row = tables[i];
        auto table = std::make_shared<LiveTable>(row.name, row.owner, row.system,
                                                 views.primaryKeys.contains(row.id));
        byId[row.id] = table;
        join.tables.push_back(std::move(table));
    }
    for (auto& column : columns) {
        // The lookup always finds a table, because ShownColumns dropped columns whose table is not
        // in `tables`; otherwise operator[] would insert a null pointer and the call would
        // dereference it.
        byId[column.table]->AddColumn(std::make_shared<LiveColumn>(std::move(column.values)));
    }
    join.procedures = ShownProcedures(views, dialect);
    return join;
}

}  // namespace varnel::live
