/*
 * Runs statements and queries over a shared session, switching it to the database first in both
 * paths, because another holder of the session may have moved it. Procedure definitions are read
 * through the same query path on first demand and then answered from a map keyed by owner and
 * name.
 */
#include "generator/live/DatabaseContext.h"

#include "generator/live/CatalogueQueries.h"
#include "generator/live/Collation.h"
#include "generator/live/Session.h"

namespace varnel::live {

DatabaseContext::DatabaseContext(std::shared_ptr<Session> session, std::string database,
                                 std::string useName, bool caseSensitive)
    : session_(std::move(session)),
      database_(std::move(database)),
      useName_(std::move(useName)),
      caseSensitive_(caseSensitive) {}

void DatabaseContext::Execute(const std::string& sql) {
    session_->UseDatabase(useName_);
    session_->Execute(sql);
}

std::vector<Session::Row> DatabaseContext::Query(const std::string& sql) {
    session_->UseDatabase(useName_);
    return session_->Query(sql);
}

std::optional<std::string> DatabaseContext::Definition(const std::string& owner,
                                                       const std::string& name) {
    if (!definitions_) {
        std::map<std::pair<std::string, std::string>, std::string> definitions;
        for (const auto& row : Query(std::string(CatalogueQueries::kDefinitions))) {
            // A row with a null owner, name or text is left out, so asking for its procedure later
            // gives nullopt.
            if (row.size() >= 3 && row[0] && row[1] && row[2]) {
                definitions.emplace(std::make_pair(*row[0], *row[1]), *row[2]);
            }
        }
        // Set only after the whole read, so a query that throws leaves it unset and the next call
        // reads again; an empty result counts as read.
        definitions_ = std::move(definitions);
    }
    // The names come from the same catalogue, so they match exactly; the case rule only matters
    // for a name given by a caller.
    if (auto it = definitions_->find({owner, name}); it != definitions_->end()) {
        return it->second;
    }
    for (const auto& [key, text] : *definitions_) {
        if (SameName(key.first, owner, caseSensitive_) &&
            SameName(key.second, name, caseSensitive_)) {
            return text;
        }
    }
    return std::nullopt;
}

}  // namespace varnel::live
