#include "generator/snapshot/SnapshotDatabases.h"

#include "generator/snapshot/SnapshotDatabase.h"
#include "generator/snapshot/SnapshotNames.h"
#include "platform/Error.h"
#include "platform/Errors.h"

namespace varnel::snapshot {

std::shared_ptr<SnapshotDatabases> SnapshotDatabases::Create(const SchemaSnapshot& snapshot) {
    CheckSchemaSnapshot(snapshot);
    std::shared_ptr<SnapshotDatabases> databases(new SnapshotDatabases());
    databases->databases_.reserve(snapshot.databases.size());
    for (const DatabaseSchema& database : snapshot.databases) {
        databases->databases_.push_back(std::make_shared<SnapshotDatabase>(database));
    }
    return databases;
}

std::shared_ptr<Database> SnapshotDatabases::Item(const std::string& name) {
    for (const auto& database : databases_) {
        if (SnapshotNames::Match(database->Name(), name, false)) {
            return database;
        }
    }
    throw platform::errors::UnknownDatabase(name);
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
