#pragma once

#include <chrono>
#include <functional>
#include <memory>
#include <optional>
#include <string>

namespace platform::ado {
class Connection;
}

namespace brindle {

class DeploymentObserver;

//! Makes the one connection object of a call (not yet open).
using ConnectionFactory = std::function<std::unique_ptr<platform::ado::Connection>()>;

//! How a deployment call runs, beyond what the description file and the arguments say.
struct DeploymentOptions {
    //! Run the existence queries but send no creation statement. A database that would be
    //! created is not there to ask about, so its tables and procedures count as missing without
    //! a query, and the connection is not reopened on it.
    bool dryRun = false;
    //! Told about every object and the failure, if any; may be null.
    DeploymentObserver* observer = nullptr;
    //! A drift check: a dry run (whatever dryRun says) that also reads the columns of every
    //! table that exists and tells the observer how they differ from the file's Field elements
    //! (DeployedObject::differences).
    bool compareColumns = false;
    //! Set: each server's deploy (not a dry run or a check, which change nothing) first takes
    //! the server's deployment lock on a connection of its own to master and holds it until the
    //! server is done, so that deploys of one server take turns; this long at most is waited for
    //! it, zero meaning not at all. Unset: no lock is taken.
    std::optional<std::chrono::seconds> lockTimeout = std::nullopt;
    //! Told the server's name when another deploy holds that server's lock and the wait for it
    //! begins; may be empty. Called on a thread of its own, while the run waits for it.
    std::function<void(const std::string& server)> waitingForLock = {};
};

//! What the deployment lock is called on every server.
inline constexpr const char* kDeploymentLock = "Brindle: deployment of described objects";
//! How long the component waits for a server's deployment lock.
inline constexpr std::chrono::seconds kDefaultLockTimeout{120};

}  // namespace brindle
