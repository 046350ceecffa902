#pragma once

#include <optional>
#include <string>
#include <vector>

#include "deploy/DeploymentObserver.h"
#include "deploy/DeploymentOptions.h"
#include "platform/SecretText.h"

namespace brindle {
class DescriptionFile;
}

namespace brindle::cli {

//! One server's part of a run over many servers, each on its own.
struct ServerOutcome {
    std::string server;
    //! The server's result: "Success" or its failure's description.
    std::string result;
    //! Every object its run settled, in order.
    std::vector<DeployedObject> objects;
    //! The failure that ended its run, if one did.
    std::optional<DeploymentFailure> failure;
};

//! Runs the loaded `description` (which every server's run reads, and none changes) against every
//! server as a run of that server alone:
//! exactly the sequential run's part for the server, with its own connection (from
//! `makeConnection`) and its own copy of the password, wiped when its run ends. Up to
//! `parallel` servers run at once (at least one); a failing server ends only its own run.
//! `options.observer` is ignored: each run has its own. Returns the outcomes in the order of
//! `servers`, whatever order they finished in.
std::vector<ServerOutcome> RunEachServer(const DescriptionFile& description,
                                         const std::vector<std::string>& servers,
                                         const std::string& user,
                                         const platform::SecretText& password,
                                         const ConnectionFactory& makeConnection,
                                         DeploymentOptions options, unsigned parallel);

}  // namespace brindle::cli
