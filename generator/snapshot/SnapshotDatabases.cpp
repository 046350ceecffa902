/*
 * Holds the databases of one snapshot and hands them out by name, or piece by piece by index for
 * saving. Create checks the description first, Read relies on the check made while the file is
 * read, and both end in FromChecked, which moves each description into its own database object.
 * Procedure changes live in those objects, so Schema and the indexed reads show the current state.
 */
#include "generator/snapshot/SnapshotDatabases.h"

#include "generator/snapshot/SnapshotDatabase.h"
#include "generator/snapshot/SnapshotNames.h"
#include "platform/Error.h"
#include "platform/Errors.h"

#include <utility>

namespace varnel::snapshot {

std::shared_ptr<SnapshotDatabases> SnapshotDatabases::Create(const SchemaSnapshot& snapshot) {
    return Create(SchemaSnapshot(snapshot));
}

std::shared_ptr<SnapshotDatabases> SnapshotDatabases::Create(SchemaSnapshot&& snapshot) {
    // Must come before FromChecked, which moves the contents out and checks nothing itself.
    CheckSchemaSnapshot(snapshot);
    return FromChecked(std::move(snapshot));
}

std::shared_ptr<SnapshotDatabases> SnapshotDatabases::Read(const std::string& path) {
    return FromChecked(SnapshotFile::Read(path));
}

std::shared_ptr<SnapshotDatabases> SnapshotDatabases::FromChecked(SchemaSnapshot&& snapshot) {
    // Plain new, since std::make_shared cannot reach the private constructor.
    std::shared_ptr<SnapshotDatabases> databases(new SnapshotDatabases());
    databases->databases_.reserve(snapshot.databases.size());
    for (DatabaseSchema& database : snapshot.databases) {
        databases->databases_.push_back(std::make_shared<SnapshotDatabase>(std::move(database)));
    }
    return databases;
}

DatabaseSchema SnapshotDatabases::DatabaseAt(std::size_t d) const {
    // The table and procedure lists are empty here; TableCount and ProcedureCount tell how many to
    // fetch.
    return databases_.at(d)->Header();
}

std::size_t SnapshotDatabases::TableCount(std::size_t d) const {
    return databases_.at(d)->Tables().size();
}

TableSchema SnapshotDatabases::TableAt(std::size_t d, std::size_t t) const {
    return databases_.at(d)->TableSchemaAt(t);
}

std::size_t SnapshotDatabases::ProcedureCount(std::size_t d) const {
    return databases_.at(d)->ProcedureCount();
}

ProcedureSchema SnapshotDatabases::ProcedureAt(std::size_t d, std::size_t p) const {
    return databases_.at(d)->ProcedureSchemaAt(p);
}

std::shared_ptr<Database> SnapshotDatabases::Item(const std::string& name) {
    for (const auto& database : databases_) {
        // Letter case is ignored even when the database itself is case-sensitive, so "SALES" finds
        // "Sales".
        if (SnapshotNames::Match(database->Name(), name, false)) {
            return database;
        }
    }
    throw platform::errors::UnknownDatabase(name);
}

void SnapshotDatabases::KeepSavedTexts(bool keep) {
    for (const auto& database : databases_) {
        database->KeepSavedTexts(keep);
    }
}

SchemaSnapshot SnapshotDatabases::Schema() const {
    SchemaSnapshot snapshot;
    snapshot.databases.reserve(databases_.size());
    for (const auto& database : databases_) {
        snapshot.databases.push_back(database->Schema());
    }
    return snapshot;
}

}  // namespace varnel::snapshot
