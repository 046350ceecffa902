#include "generator/live/LiveDatabase.h"

#include <algorithm>
#include <charconv>
#include <map>
#include <optional>
#include <tuple>
#include <unordered_map>
#include <utility>

#include "generator/live/CatalogueDialect.h"
#include "generator/live/CatalogueQueries.h"
#include "generator/live/Collation.h"
#include "generator/live/DatabaseContext.h"
#include "generator/live/LiveColumn.h"
#include "generator/live/LiveStoredProcedures.h"
#include "generator/live/LiveTable.h"
#include "generator/live/Session.h"
#include "platform/Error.h"
#include "platform/Errors.h"

namespace varnel::live {

namespace {

[[noreturn]] void ThrowMalformed(std::string_view what) {
    throw platform::Error(platform::errors::kMalformedCatalogue,
                          "The server's catalogue gave an unexpected " + std::string(what) + ".");
}

const Session::Row& CheckRow(const Session::Row& row, std::size_t width) {
    if (row.size() < width) {
        ThrowMalformed("row");
    }
    return row;
}

std::string Text(const Session::Row& row, std::size_t index) {
    return row[index].value_or("");
}

std::int64_t Number(const Session::Row& row, std::size_t index) {
    const std::string& text = row[index] ? *row[index] : std::string();
    std::int64_t value = 0;
    const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
    if (error != std::errc() || end != text.data() + text.size()) {
        ThrowMalformed("number");
    }
    return value;
}

bool Flag(const Session::Row& row, std::size_t index) {
    return Number(row, index) != 0;
}

// A number that the server may give as NULL, which counts as 0.
std::int64_t NumberOrZero(const Session::Row& row, std::size_t index) {
    return row[index] ? Number(row, index) : 0;
}

// Rows of one catalogue query; an empty query (one the dialect does not send) gives none.
std::vector<Session::Row> Read(Session& session, std::string_view query) {
    return query.empty() ? std::vector<Session::Row>() : session.Query(std::string(query));
}

// The key under which names are matched regardless of letter case, part by part.
std::string Key(std::initializer_list<std::string_view> parts) {
    std::string key;
    for (const auto part : parts) {
        key += FoldedName(part);
        key += '\0';
    }
    return key;
}

// Orders names as a case-insensitive collation would, and names equal so as they are stored.
bool Before(const std::pair<std::string, std::string>& a,
            const std::pair<std::string, std::string>& b) {
    const auto fa = std::make_pair(FoldedName(a.first), FoldedName(a.second));
    const auto fb = std::make_pair(FoldedName(b.first), FoldedName(b.second));
    return fa != fb ? fa < fb : a < b;
}

// One table row of the catalogue, before its columns are attached.
struct TableRow {
    std::int64_t id = 0;
    std::string owner;
    std::string name;
    std::string catalogueName;  // as the sys views give it
    bool system = false;
};

// One column row of the catalogue, with what identifies it.
struct ColumnRow {
    std::int64_t table = 0;
    std::int64_t id = 0;
    LiveColumn::Values values;
};

}  // namespace

LiveDatabase::LiveDatabase(std::shared_ptr<DatabaseContext> context,
                           const CatalogueDialect& dialect)
    : context_(std::move(context)),
      dialect_(&dialect),
      procedures_(std::make_unique<LiveStoredProcedures>(context_)) {}

LiveDatabase::~LiveDatabase() = default;

std::shared_ptr<LiveDatabase> LiveDatabase::Load(std::shared_ptr<Session> session,
                                                 const std::string& name) {
    // Whatever the session does with it, the empty name is no database: no switch, no read.
    if (name.empty()) {
        throw platform::errors::UnknownDatabase(name);
    }
    session->UseDatabase(name);

    const auto properties = session->Query(std::string(CatalogueQueries::kProperties));
    if (properties.empty()) {
        ThrowMalformed("database property list");
    }
    const auto& first = CheckRow(properties.front(), 2);
    std::string storedName = first[0].value_or(name);
    const bool caseSensitive = IsCaseSensitiveCollation(Text(first, 1));
    const auto product = session->Product();
    const CatalogueDialect& dialect = CatalogueDialect::For(product);

    std::shared_ptr<LiveDatabase> database(new LiveDatabase(
        std::make_shared<DatabaseContext>(session, std::move(storedName), name, caseSensitive),
        dialect));
    database->createOrAlter_ = first.size() > 2 && dialect.HasCreateOrAlter(Text(first, 2));

    // Every view is read on its own, in one statement each; the rows are joined here.
    const auto schemaRows = Read(*session, CatalogueQueries::kSchemas);
    const auto tableRows = Read(*session, CatalogueQueries::kTables);
    const auto columnRows = Read(*session, dialect.ColumnsQuery());
    const auto typeRows = Read(*session, CatalogueQueries::kTypes);
    const auto defaultRows = Read(*session, CatalogueQueries::kDefaults);
    const auto keyRows = Read(*session, CatalogueQueries::kIndexes);
    const auto indexColumnRows = Read(*session, CatalogueQueries::kIndexColumns);
    const auto procedureRows = Read(*session, CatalogueQueries::kProcedures);
    const auto columnNameRows = Read(*session, dialect.ColumnNamesQuery());
    const auto schemaNameRows = Read(*session, dialect.SchemaNamesQuery());
    const auto procedureNameRows = Read(*session, dialect.ProcedureNamesQuery());

    std::unordered_map<std::int64_t, std::string> schemas;
    for (const auto& row : schemaRows) {
        CheckRow(row, 2);
        schemas[Number(row, 0)] = Text(row, 1);
    }
    const auto schemaName = [&](std::int64_t id) {
        const auto it = schemas.find(id);
        return it == schemas.end() ? std::string() : it->second;
    };

    // Original names (Babelfish): of tables and columns by schema, table and column.
    std::unordered_map<std::string, std::string> originalTables;
    std::unordered_map<std::string, std::string> originalColumns;
    for (const auto& row : columnNameRows) {
        CheckRow(row, 3);
        if (!row[0] || !row[1] || !row[2]) {
            continue;
        }
        originalTables.emplace(Key({*row[0], *row[1]}), *row[1]);
        originalColumns.emplace(Key({*row[0], *row[1], *row[2]}), *row[2]);
    }
    const auto original = [](const std::unordered_map<std::string, std::string>& names,
                             const std::string& key) -> std::optional<std::string> {
        const auto it = names.find(key);
        return it == names.end() ? std::nullopt : std::optional<std::string>(it->second);
    };

    std::vector<TableRow> tables;
    std::unordered_map<std::int64_t, std::size_t> tableIndex;
    for (const auto& row : tableRows) {
        CheckRow(row, 4);
        TableRow table;
        table.id = Number(row, 0);
        table.owner = schemaName(Number(row, 1));
        table.catalogueName = Text(row, 2);
        const std::string& catalogueName = table.catalogueName;
        table.name = dialect.Name(catalogueName,
                                  original(originalTables, Key({table.owner, catalogueName})));
        // Database-diagram support tables count as the system's, as the server's tools see them.
        table.system = Flag(row, 3) || (SameName(table.owner, "dbo", caseSensitive) &&
                                        (SameName(catalogueName, "dtproperties", caseSensitive) ||
                                         SameName(catalogueName, "sysdiagrams", caseSensitive)));
        tableIndex[table.id] = tables.size();
        tables.push_back(std::move(table));
    }

    // The primary key's index of each table, and the position of each of its columns.
    std::unordered_map<std::int64_t, std::int64_t> primaryKeys;
    for (const auto& row : keyRows) {
        CheckRow(row, 3);
        if (Flag(row, 2)) {
            primaryKeys[Number(row, 0)] = Number(row, 1);
        }
    }
    std::map<std::pair<std::int64_t, std::int64_t>, std::int32_t> keyOrdinals;
    for (const auto& row : indexColumnRows) {
        CheckRow(row, 4);
        const auto key = primaryKeys.find(Number(row, 0));
        if (key != primaryKeys.end() && key->second == Number(row, 1)) {
            keyOrdinals[{Number(row, 0), Number(row, 2)}] =
                static_cast<std::int32_t>(Number(row, 3));
        }
    }

    // An alias type's base type is the type whose user type id is the alias's system type id;
    // CLR types have no such row and keep their own name.
    std::unordered_map<std::int64_t, std::pair<std::int64_t, std::string>> types;
    for (const auto& row : typeRows) {
        CheckRow(row, 3);
        types[Number(row, 0)] = {Number(row, 1), Text(row, 2)};
    }
    const auto baseType = [&](std::int64_t userType) {
        const auto type = types.find(userType);
        if (type == types.end()) {
            return std::string();
        }
        const auto base = types.find(type->second.first);
        return base == types.end() ? type->second.second : base->second.second;
    };

    std::unordered_map<std::int64_t, std::string> defaults;
    for (const auto& row : defaultRows) {
        CheckRow(row, 2);
        defaults[Number(row, 0)] = Text(row, 1);
    }

    std::vector<ColumnRow> columns;
    for (const auto& row : columnRows) {
        CheckRow(row, 11);
        const auto tableId = Number(row, 0);
        const auto table = tableIndex.find(tableId);
        if (table == tableIndex.end()) {
            continue;  // a view's, a function's or a system object's columns
        }
        const TableRow& owner = tables[table->second];
        ColumnRow column;
        column.table = tableId;
        column.id = Number(row, 1);
        LiveColumn::Values& values = column.values;
        const std::string catalogueName = Text(row, 2);
        values.name = dialect.Name(
            catalogueName,
            original(originalColumns, Key({owner.owner, owner.catalogueName, catalogueName})));
        values.type = dialect.BaseType(baseType(Number(row, 3)));
        values.maxLength = static_cast<std::int32_t>(Number(row, 4));
        values.precision = static_cast<std::int32_t>(Number(row, 5));
        values.scale = static_cast<std::int32_t>(Number(row, 6));
        values.identity = Flag(row, 7);
        values.computed = Flag(row, 8);
        const auto defaultId = NumberOrZero(row, 9);
        if (const auto found = defaults.find(defaultId);
            defaultId != 0 && found != defaults.end()) {
            values.defaultText =
                dialect.ColumnDefault(values.type, dialect.DefaultText(found->second));
        }
        values.generatedAlways = NumberOrZero(row, 10) != 0;
        if (const auto key = keyOrdinals.find({tableId, column.id}); key != keyOrdinals.end()) {
            values.keyOrdinal = key->second;
        }
        columns.push_back(std::move(column));
    }
    std::sort(columns.begin(), columns.end(), [](const ColumnRow& a, const ColumnRow& b) {
        return std::tie(a.table, a.id) < std::tie(b.table, b.id);
    });

    std::vector<std::size_t> order(tables.size());
    for (std::size_t i = 0; i < order.size(); ++i) {
        order[i] = i;
    }
    std::sort(order.begin(), order.end(), [&](std::size_t a, std::size_t b) {
        return Before({tables[a].owner, tables[a].name}, {tables[b].owner, tables[b].name});
    });
    std::unordered_map<std::int64_t, std::shared_ptr<LiveTable>> byId;
    for (const std::size_t i : order) {
        const TableRow& row = tables[i];
        auto table = std::make_shared<LiveTable>(row.name, row.owner, row.system,
                                                 primaryKeys.contains(row.id));
        byId[row.id] = table;
        database->tables_.push_back(std::move(table));
    }
    for (auto& column : columns) {
        byId[column.table]->AddColumn(std::make_shared<LiveColumn>(std::move(column.values)));
    }

    // Original procedure names (Babelfish): Babelfish's own schema name of each original one,
    // then the original name by that schema and the sys views' name.
    std::unordered_map<std::string, std::string> internalSchemas;
    const std::optional<std::string> databaseId = first.size() > 3 ? first[3] : std::nullopt;
    for (const auto& row : schemaNameRows) {
        CheckRow(row, 3);
        if (row[0] && row[1] && row[2] == databaseId) {
            internalSchemas.emplace(Key({*row[1]}), *row[0]);
        }
    }
    std::unordered_map<std::string, std::string> originalProcedures;
    for (const auto& row : procedureNameRows) {
        CheckRow(row, 3);
        if (row[0] && row[1] && row[2]) {
            originalProcedures.emplace(Key({*row[0], *row[1]}), *row[2]);
        }
    }
    std::vector<std::pair<std::string, std::string>> procedures;
    for (const auto& row : procedureRows) {
        CheckRow(row, 2);
        const std::string owner = schemaName(Number(row, 0));
        const std::string catalogueName = Text(row, 1);
        std::optional<std::string> originalName;
        if (const auto internal = internalSchemas.find(Key({owner}));
            internal != internalSchemas.end()) {
            originalName = original(originalProcedures, Key({internal->second, catalogueName}));
        }
        procedures.emplace_back(owner, dialect.Name(catalogueName, originalName));
    }
    std::sort(procedures.begin(), procedures.end(), Before);
    for (const auto& [owner, procedure] : procedures) {
        database->procedures_->Insert(owner, procedure);
    }
    return database;
}

std::string LiveDatabase::Name() const {
    return context_->Database();
}

varnel::StoredProcedures& LiveDatabase::StoredProcedures() {
    return *procedures_;
}

const CatalogueDialect& LiveDatabase::Dialect() const noexcept {
    return *dialect_;
}

bool LiveDatabase::CaseSensitive() const {
    return context_->CaseSensitive();
}

LiveDatabase::Permissions LiveDatabase::ProcedurePermissions() {
    const auto rows = context_->Query(std::string(CatalogueQueries::kPermissions));
    if (rows.empty()) {
        ThrowMalformed("permission list");
    }
    const auto& row = CheckRow(rows.front(), 2);
    return {Flag(row, 0), Flag(row, 1)};
}

const std::vector<std::string>& LiveDatabase::Principals() {
    if (!principals_) {
        std::vector<std::string> names;
        for (const auto& row : context_->Query(std::string(CatalogueQueries::kPrincipals))) {
            names.push_back(Text(CheckRow(row, 1), 0));
        }
        principals_ = std::move(names);
    }
    return *principals_;
}

bool LiveDatabase::HasPrincipal(const std::string& name) {
    const bool caseSensitive = CaseSensitive();
    if (SameName(name, "public", caseSensitive)) {
        return true;
    }
    const auto& names = Principals();
    return std::any_of(names.begin(), names.end(), [&](const std::string& principal) {
        return SameName(name, principal, caseSensitive);
    });
}

}  // namespace varnel::live
