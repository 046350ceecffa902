#pragma once

#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "generator/snapshot/SchemaSnapshot.h"
#include "platform/Error.h"
#include "window/RunFactory.h"

namespace varnel {
class GenerateScripts;
}  // namespace varnel

namespace varnel::snapshot {
class SnapshotDatabases;
}  // namespace varnel::snapshot

namespace window_test {

//! Runs over an in-memory catalogue, with records of what each run asked the catalogue and
//! switches for the failures the window must handle.
class SnapshotRuns : public window::RunFactory {
public:
    explicit SnapshotRuns(const varnel::snapshot::SchemaSnapshot& snapshot);
    ~SnapshotRuns() override;

    //! When set, NewRun throws it: the run cannot be created.
    std::optional<platform::Error> newRunError;
    //! When set, NewRun gives no run at all.
    bool noRun = false;
    //! When set, every server's Connect throws it.
    std::optional<platform::Error> connectError;

    //! How many runs NewRun made.
    int runsMade = 0;
    //! The last run made; expired once everyone has let go of it.
    std::weak_ptr<varnel::GenerateScripts> lastRun;
    //! The server texts given to Connect and the database names looked up, in call order.
    std::vector<std::string> connectedServers;
    std::vector<std::string> databasesLookedUp;

    std::shared_ptr<varnel::GenerateScripts> NewRun(varnel::WindowServices& services) override;

private:
    std::shared_ptr<varnel::snapshot::SnapshotDatabases> databases_;
};

//! A small catalogue: "shop" with a system table, three user tables (one without a primary
//! key), "empty" with only a system table, and "locked", where no procedure may be created.
varnel::snapshot::SchemaSnapshot ShopSnapshot();

//! The user tables of "shop" in catalogue order.
std::vector<std::string> ShopTables();

}  // namespace window_test
