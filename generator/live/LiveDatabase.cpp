/*
 * Reads one database's catalogue in a single pass and then answers mostly from what it holds. Load
 * switches the session, reads the properties, chooses the dialect from the session's product, and
 * joins the remaining views into tables and procedures. The context made there is shared with the
 * procedure collection, so both work on the same session. Permissions are asked on each call,
 * principals once, and OpenSavers builds separate contexts on new connections.
 */
#include "generator/live/LiveDatabase.h"

#include <algorithm>
#include <utility>

#include "generator/live/CatalogueDialect.h"
#include "generator/live/CatalogueJoin.h"
#include "generator/live/CatalogueQueries.h"
#include "generator/live/CatalogueRow.h"
#include "generator/live/CatalogueViews.h"
#include "generator/live/Collation.h"
#include "generator/live/DatabaseContext.h"
#include "generator/live/LiveProcedureSaver.h"
#include "generator/live/LiveStoredProcedures.h"
#include "generator/live/Session.h"
#include "platform/Error.h"
#include "platform/Errors.h"

namespace varnel::live {

// The parameter is empty once moved from, so procedures_ is built from the member context_, which
// is declared, and thus set, before it.
LiveDatabase::LiveDatabase(std::shared_ptr<DatabaseContext> context,
                           const CatalogueDialect& dialect)
    : context_(std::move(context)),
      dialect_(&dialect),
      procedures_(std::make_unique<LiveStoredProcedures>(context_)) {}

// Defined here, where LiveStoredProcedures is a complete type, as the unique_ptr member needs in
// order to delete it.
LiveDatabase::~LiveDatabase() = default;

std::shared_ptr<LiveDatabase> LiveDatabase::Load(std::shared_ptr<Session> session,
                                                 const std::string& name) {
    // Whatever the session does with it, the empty name is no database: no switch, no read.
    if (name.empty()) {
        throw platform::errors::UnknownDatabase(name);
    }
    session->UseDatabase(name);

    auto properties = CatalogueViews::ReadProperties(
        session->Query(std::string(CatalogueQueries::kProperties)), name);
    const bool caseSensitive = IsCaseSensitiveCollation(properties.collation);
    const CatalogueDialect& dialect = CatalogueDialect::For(session->Product());
    std::shared_ptr<LiveDatabase> database(new LiveDatabase(
        std::make_shared<DatabaseContext>(session, properties.storedName, name, caseSensitive),
        dialect));
    // Taken before properties is moved into the catalogue read below; a version that was not given
    // makes it false.
    database->createOrAlter_ =
        properties.productVersion && dialect.HasCreateOrAlter(*properties.productVersion);

    CatalogueJoin join = CatalogueJoin::Of(
        CatalogueViews::Read(*session, dialect, std::move(properties)), dialect, caseSensitive);
    database->tables_ = std::move(join.tables);
    for (const auto& [owner, procedure] : join.procedures) {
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
    // Without this check rows.front() would read from an empty vector.
    if (rows.empty()) {
        CatalogueRow::ThrowMalformed("permission list");
    }
    const auto& row = CatalogueRow::Checked(rows.front(), 2);
    return {CatalogueRow::Flag(row, 0), CatalogueRow::Flag(row, 1)};
}

const std::vector<std::string>& LiveDatabase::Principals() {
    if (!principals_) {
        std::vector<std::string> names;
        for (const auto& row : context_->Query(std::string(CatalogueQueries::kPrincipals))) {
            names.push_back(CatalogueRow::Text(CatalogueRow::Checked(row, 1), 0));
        }
        // Kept only once each row has passed its check; if one throws, the next call asks the
        // server again.
        principals_ = std::move(names);
    }
    return *principals_;
}

bool LiveDatabase::HasPrincipal(const std::string& name) {
    const bool caseSensitive = CaseSensitive();
    // Answered before Principals is called, so asking for public sends no query.
    if (SameName(name, "public", caseSensitive)) {
        return true;
    }
    const auto& names = Principals();
    return std::any_of(names.begin(), names.end(), [&](const std::string& principal) {
        return SameName(name, principal, caseSensitive);
    });
}

std::vector<std::unique_ptr<ProcedureSaver>> LiveDatabase::OpenSavers(std::size_t count) {
    std::vector<std::unique_ptr<ProcedureSaver>> savers;
    // Without an opener the list is empty whatever count is, so a caller must be ready for fewer
    // savers than it asked for.
    if (!openSession_) {
        return savers;
    }
    savers.reserve(count);
    // The opener is called once per saver. If one call throws, the savers made so far are
    // destroyed with the vector.
    for (std::size_t i = 0; i < count; ++i) {
        // Switched as the reading connection was, so that each save runs in this database.
        savers.push_back(std::make_unique<LiveProcedureSaver>(std::make_shared<DatabaseContext>(
            openSession_(), context_->Database(), context_->UseName(), context_->CaseSensitive())));
    }
    return savers;
}

}  // namespace varnel::live
