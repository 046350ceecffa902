#pragma once

#include <functional>
#include <memory>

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
};

}  // namespace brindle
