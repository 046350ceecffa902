#include "generator/live/LiveDatabase.h"

#include <charconv>
#include <map>
#include <optional>
#include <utility>

#include "platform/Errors.h"
#include "generator/live/CatalogueQueries.h"
#include "generator/live/Collation.h"
#include "generator/live/DatabaseContext.h"
#include "generator/live/LiveColumn.h"
#include "generator/live/LiveStoredProcedures.h"
#include "generator/live/LiveTable.h"
#include "generator/live/ServerDialect.h"
#include "generator/live/Session.h"
#include "platform/Error.h"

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

// A trailing value that a dialect's query may add; nullopt when the row has none.
std::optional<std::string> Extra(const Session::Row& row, std::size_t index) {
    return index < row.size() ? row[index] : std::nullopt;
}

bool Flag(const Session::Row& row, std::size_t index) {
    return Number(row, index) != 0;
}

}  // namespace

LiveDatabase::LiveDatabase(std::shared_ptr<DatabaseContext> context, const ServerDialect& dialect)
    : context_(std::move(context)),
      dialect_(&dialect),
      procedures_(std::make_unique<LiveStoredProcedures>(context_)) {}

LiveDatabase::~LiveDatabase() = default;

std::shared_ptr<LiveDatabase> LiveDatabase::Load(std::shared_ptr<Session> session,
                                                 const std::string& name) {
    session->UseDatabase(name);

    const auto properties = session->Query(std::string(CatalogueQueries::kProperties));
    if (properties.empty()) {
        ThrowMalformed("database property list");
    }
    const auto& first = CheckRow(properties.front(), 2);
    std::string storedName = first[0].value_or(name);
    const bool caseSensitive = IsCaseSensitiveCollation(Text(first, 1));
    const ServerDialect& dialect = ServerDialect::For(session->Product());

    std::shared_ptr<LiveDatabase> database(new LiveDatabase(
        std::make_shared<DatabaseContext>(session, std::move(storedName), name, caseSensitive),
        dialect));

    std::map<std::int64_t, std::shared_ptr<LiveTable>> byId;
    for (const auto& row : session->Query(std::string(dialect.TablesQuery()))) {
        CheckRow(row, 5);
        auto table = std::make_shared<LiveTable>(dialect.Name(Text(row, 2), Extra(row, 5)),
                                                 Text(row, 1), Flag(row, 3), Flag(row, 4));
        byId[Number(row, 0)] = table;
        database->tables_.push_back(std::move(table));
    }

    for (const auto& row : session->Query(std::string(dialect.ColumnsQuery()))) {
        CheckRow(row, 9);
        auto table = byId.find(Number(row, 0));
        if (table == byId.end()) {
            continue;  // a table created between the two queries
        }
        LiveColumn::Values values;
        values.name = dialect.Name(Text(row, 1), Extra(row, 9));
        values.type = dialect.BaseType(Text(row, 2));
        values.maxLength = static_cast<std::int32_t>(Number(row, 3));
        values.precision = static_cast<std::int32_t>(Number(row, 4));
        values.scale = static_cast<std::int32_t>(Number(row, 5));
        values.identity = Flag(row, 6);
        values.defaultText = dialect.DefaultText(Text(row, 7));
        values.keyOrdinal = static_cast<std::int32_t>(Number(row, 8));
        table->second->AddColumn(std::make_shared<LiveColumn>(std::move(values)));
    }

    for (const auto& row : session->Query(std::string(dialect.ProceduresQuery()))) {
        CheckRow(row, 2);
        database->procedures_->Insert(Text(row, 0), dialect.Name(Text(row, 1), Extra(row, 2)));
    }
    return database;
}

std::string LiveDatabase::Name() const {
    return context_->Database();
}

varnel::StoredProcedures& LiveDatabase::StoredProcedures() {
    return *procedures_;
}

const ServerDialect& LiveDatabase::Dialect() const noexcept {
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

}  // namespace varnel::live
