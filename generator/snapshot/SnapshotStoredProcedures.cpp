/*
 * Keeps one database's procedures in a vector, in load and add order, and finds them through a map
 * from qualified key to position. Tables sit in the same map under a marker instead of a position,
 * so a new procedure collides with a table of the same key, yet a lookup never returns one.
 * Positions stay valid because procedures are only appended. Lookups and Add build their keys in
 * one shared buffer, so even Item and Find write to the object and need outside locking between
 * threads.
 */
#include "generator/snapshot/SnapshotStoredProcedures.h"

#include "generator/snapshot/SnapshotNames.h"
#include "generator/snapshot/SnapshotStoredProcedure.h"
#include "platform/Error.h"
#include "platform/Errors.h"
#include "platform/Unicode.h"

#include <utility>

namespace varnel::snapshot {

namespace {

// The longest name the server takes (sysname, nvarchar(128)), in UTF-16 code units.
constexpr std::size_t kMaximumNameLength = 128;

// Refuses a name longer than the server takes, as the server does when it parses the statement.
void CheckNameLength(const std::string& name) {
    if (name.size() <= kMaximumNameLength) {
        return;  // no more UTF-16 code units than bytes
    }
    // Bytes can overstate the length: 100 letters of two bytes each make 200 bytes but 100 units,
    // and pass.
    const std::u16string wide = platform::Utf8ToUtf16Replacing(name);
    if (wide.size() <= kMaximumNameLength) {
        return;
    }
    std::size_t shown = kMaximumNameLength;
    // Never half a surrogate pair.
    if (wide[shown - 1] >= 0xD800 && wide[shown - 1] <= 0xDBFF) {
        // With the first half of a pair at index 127, its partner at 128 falls outside the cut, so
        // 127 units are shown.
        --shown;
    }
    throw platform::Error::FromServer(
        platform::errors::kIdentifierTooLongNumber,
        "The identifier that starts with '" +
            platform::Utf16ToUtf8(std::u16string_view(wide).substr(0, shown)) +
            "' is too long. Maximum length is " + std::to_string(kMaximumNameLength) + ".");
}

}  // namespace

std::shared_ptr<SnapshotStoredProcedures> SnapshotStoredProcedures::Create(
    const DatabaseSchema& database) {
    // The procedures are made here, not in the constructor, because each needs a weak pointer to
    // the collection, which exists only once a shared_ptr owns it. The constructor is private,
    // which rules out make_shared.
    std::shared_ptr<SnapshotStoredProcedures> procedures(new SnapshotStoredProcedures(database));
    for (const ProcedureSchema& schema : database.procedures) {
        // The size before push_back is the position the procedure is about to take, 0 for the
        // first. A key that is already taken keeps its entry: the later procedure still appears in
        // Schemas, but a lookup doesn't find it.
        procedures->names_.emplace(
            SnapshotNames::QualifiedKey(schema.owner, schema.name, procedures->caseSensitive_),
            procedures->procedures_.size());
        procedures->procedures_.push_back(std::make_shared<SnapshotStoredProcedure>(
            schema.name, schema.owner, schema.text, procedures));
    }
    return procedures;
}

SnapshotStoredProcedures::SnapshotStoredProcedures(const DatabaseSchema& database)
    : database_(database.name),
      caseSensitive_(database.caseSensitive),
      canCreate_(database.canCreateProcedures),
      canAlter_(database.canAlterProcedures) {
    // Every database has the role public, whether the snapshot names it or not.
    roleKeys_.insert(SnapshotNames::Key("public", caseSensitive_));
    for (const std::string& role : database.roles) {
        roleKeys_.insert(SnapshotNames::Key(role, caseSensitive_));
    }
    // Room for what a run adds, four procedures a table at most, so that the names are not
    // rehashed as they grow.
    const std::size_t most = database.procedures.size() + 4 * database.tables.size();
    // With 10 tables and 5 procedures, most is 45: the vector gets room for 45 and the map for 55,
    // since it holds the tables too.
    names_.reserve(database.tables.size() + most);
    procedures_.reserve(most);
    for (const TableSchema& table : database.tables) {
        names_.emplace(SnapshotNames::QualifiedKey(table.owner, table.name, caseSensitive_),
                       kTable);
    }
}

std::shared_ptr<SnapshotStoredProcedure> SnapshotStoredProcedures::Lookup(std::string_view name,
                                                                          std::string_view owner) {
    SnapshotNames::AssignQualifiedKey(key_, owner, name, caseSensitive_);
    const auto found = names_.find(key_);
    // The marker must be ruled out before the value is used as an index, as it is the largest
    // size_t.
    if (found == names_.end() || found->second == kTable) {
        return nullptr;
    }
    return procedures_[found->second];
}

std::shared_ptr<StoredProcedure> SnapshotStoredProcedures::Item(const std::string& name,
                                                                const std::string& owner) {
    auto procedure = Lookup(name, owner);
    if (!procedure) {
        throw platform::Error::FromServer(platform::errors::kNoSuchObjectNumber,
                                          "The object '" + name + "' does not exist in database '" +
                                              database_ + "' or is invalid for this operation.");
    }
    return procedure;
}

std::shared_ptr<StoredProcedure> SnapshotStoredProcedures::Find(const std::string& name,
                                                                const std::string& owner) {
    return Lookup(name, owner);
}

std::shared_ptr<StoredProcedure> SnapshotStoredProcedures::New() {
    return std::make_shared<SnapshotStoredProcedure>();
}

void SnapshotStoredProcedures::Add(const std::shared_ptr<StoredProcedure>& procedure) {
    auto own = std::dynamic_pointer_cast<SnapshotStoredProcedure>(procedure);
    if (!own) {
        throw platform::Error(platform::errors::kSnapshotError,
                              "The procedure was not made by this catalogue's StoredProcedures.");
    }
    // The server parses the statement, and so measures the name, before it checks the
    // permission; it checks the permission before it looks for the name.
    if (!own->name_.empty()) {
        CheckNameLength(own->name_);
    }
    if (!canCreate_) {
        throw platform::Error::FromServer(
            platform::errors::kPermissionDeniedNumber,
            "CREATE PROCEDURE permission denied in database '" + database_ + "'.");
    }
    // Tested after the permission, so a login that may not create procedures gets that error even
    // for a nameless one.
    if (own->name_.empty()) {
        throw platform::Error(platform::errors::kSnapshotError,
                              "A procedure needs a name before it is added.");
    }
    SnapshotNames::AssignQualifiedKey(key_, own->owner_, own->name_, caseSensitive_);
    // Looked up and claimed in one step; a name that is taken leaves the names as they were.
    const auto claimed = own->Added() ? std::make_pair(names_.end(), false)
                                      : names_.emplace(key_, procedures_.size());
    // A procedure that is already in a database gets the same answer as a taken name, without
    // touching the map.
    if (!claimed.second) {
        throw platform::Error::FromServer(
            platform::errors::kObjectExistsNumber,
            "There is already an object named '" + own->name_ + "' in the database.");
    }
    try {
        procedures_.push_back(own);
    } catch (...) {
        // The map already names the position that push_back failed to fill. Left there, the entry
        // would send a lookup past the end of the vector, or to whichever procedure is added next.
        names_.erase(claimed.first);
        throw;
    }
    // This makes Added true, so it waits until both containers hold the procedure: a failed Add
    // leaves the setters usable.
    own->procedures_ = weak_from_this();
    if (!keepTexts_) {
        // Drops only this object's hold on the text; other holders of the shared string keep it.
        own->text_ = EmptyText();
    }
}

void SnapshotStoredProcedures::CheckAlter() const {
    if (!canAlter_) {
        throw platform::Error::FromServer(
            platform::errors::kPermissionDeniedNumber,
            "ALTER PROCEDURE permission denied in database '" + database_ + "'.");
    }
}

bool SnapshotStoredProcedures::KnowsRole(const std::string& role) const {
    // The role goes through the same key function and case rule as the stored ones, so with case
    // ignored, spellings that differ only in case match.
    return roleKeys_.contains(SnapshotNames::Key(role, caseSensitive_));
}

void SnapshotStoredProcedures::CheckGrant(const std::string& role) const {
    if (!KnowsRole(role)) {
        throw platform::Error::FromServer(platform::errors::kUnknownPrincipalNumber,
                                          "Cannot find the user '" + role +
                                              "', because it does not exist or you do "
                                              "not have permission.");
    }
}

ProcedureSchema SnapshotStoredProcedures::SchemaAt(std::size_t p) const {
    // Unlike the indexing in Lookup, at checks the range: a position equal to Count throws
    // std::out_of_range.
    const auto& procedure = procedures_.at(p);
    return {procedure->Name(), procedure->Owner(), procedure->Text()};
}

std::vector<ProcedureSchema> SnapshotStoredProcedures::Schemas() const {
    std::vector<ProcedureSchema> schemas;
    schemas.reserve(procedures_.size());
    for (const auto& procedure : procedures_) {
        // Text returns a copy, so the result holds a second copy of every text; SchemaAt copies
        // one procedure at a time.
        schemas.push_back({procedure->Name(), procedure->Owner(), procedure->Text()});
    }
    return schemas;
}

}  // namespace varnel::snapshot
