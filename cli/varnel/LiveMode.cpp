/*
 * Builds the catalogue factory for a live server from the command line's options, and uses such a
 * factory to save one database as a snapshot file. The password is read while the factory is being
 * made, before any connection.
 */
#include "cli/varnel/LiveMode.h"

#include <chrono>
#include <cstdio>
#include <memory>
#include <string>

#include "cli/varnel/PasswordPrompt.h"
#include "generator/catalogue/Databases.h"
#include "generator/catalogue/SQLServer.h"
#include "generator/live/LiveDatabase.h"
#include "generator/live/LiveOptions.h"
#include "generator/live/LiveSchema.h"
#include "generator/live/LiveServer.h"
#include "generator/snapshot/SnapshotFile.h"
#include "platform/Error.h"
#include "platform/Errors.h"

namespace varnel::cli {

using namespace varnel::snapshot;

GenerateScripts::CatalogueFactory LiveCatalogueFactory(const LiveModeOptions& options) {
    live::LiveOptions live;
    live.user = options.user;
    if (!live.user.empty()) {
        live.password = ReadPassword(live.user, options.server);
    }
    live.security = options.security;
    if (options.lock) {
        live.lockTimeout = std::chrono::seconds(options.lockTimeout);
        if (!options.quiet) {
            // Server and timeout are captured by value, since the callback is kept in the
            // factory's options and may run after `options` is gone.
            live.waitingForLock = [server = options.server,
                                   timeout = options.lockTimeout](const std::string& database) {
                std::fprintf(stderr,
                             "varnel-cli: database %s on server %s: another run holds its "
                             "procedure lock; waiting up to %u s\n",
                             database.c_str(), server.c_str(), timeout);
            };
        }
    } else {
        // No timeout at all means no lock is taken; a timeout of zero would still ask for the
        // lock, but without waiting.
        live.lockTimeout.reset();
    }
    return live::LiveServer::Factory(std::move(live));
}

void DumpLiveSchema(const GenerateScripts::CatalogueFactory& factory, const std::string& server,
                    const std::string& database, const std::string& path, bool* connected) {
    const auto catalogue = factory();
    // A borrowed pointer: `catalogue` owns the server and has to live until the read is done.
    auto* liveServer = dynamic_cast<live::LiveServer*>(catalogue.get());
    if (liveServer == nullptr) {
        throw platform::Error(platform::errors::kUserError, "--dump-schema needs a live server");
    }
    liveServer->SetLoginSecure(true);
    liveServer->Connect(server);
    // Set before the read, so that a caller whose read then fails can tell that from a failed
    // connection.
    if (connected != nullptr) {
        *connected = true;
    }
    SchemaSnapshot snapshot;
    snapshot.databases.push_back(live::LiveSchema::Read(*liveServer->Database(database)));
    // Reached only after a complete read; a read that throws leaves the file at `path` untouched.
    SnapshotFile::Write(snapshot, path);
}

}  // namespace varnel::cli
