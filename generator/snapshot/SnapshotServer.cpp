/*
 * Puts the SQLServer interface over databases held in memory, so that callers need no real server.
 * Connect only records the name and sets the flag that Databases checks. The databases are shared,
 * so servers made by one factory work on the same ones.
 */
#include "generator/snapshot/SnapshotServer.h"

#include <utility>

#include "generator/snapshot/SchemaSnapshot.h"
#include "generator/snapshot/SnapshotDatabases.h"
#include "platform/Error.h"

namespace varnel::snapshot {

SnapshotServer::SnapshotServer(std::shared_ptr<SnapshotDatabases> databases)
    : databases_(std::move(databases)) {}

std::function<std::shared_ptr<SQLServer>()> SnapshotServer::Factory(
    std::shared_ptr<SnapshotDatabases> databases) {
    return [databases = std::move(databases)]() -> std::shared_ptr<SQLServer> {
        // Copied, not moved, as the factory may be called again.
        return std::make_shared<SnapshotServer>(databases);
    };
}

void SnapshotServer::Connect(const std::string& serverName, const std::string& /*login*/,
                             const std::string& /*password*/) {
    // The login and password are never kept: nothing offline checks them.
    serverName_ = serverName;
    connected_ = true;
}

varnel::Databases& SnapshotServer::Databases() {
    if (!connected_ || !databases_) {
        throw platform::Error(platform::errors::kSnapshotError,
                              "The server object is not connected.");
    }
    return *databases_;
}

}  // namespace varnel::snapshot
