#pragma once

#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "cli/brindle/ServerFleet.h"

namespace brindle::cli {

//! The reports of a deploy to each server on its own (--parallel) and of a drift check
//! (--check), built from the servers' outcomes in server order.
class FleetReport {
public:
    explicit FleetReport(std::vector<ServerOutcome> outcomes) : outcomes_(std::move(outcomes)) {}

    //! Servers whose run failed (the description file unusable included).
    std::size_t Failed() const;
    //! True when a checked server has an object missing or a table that differs.
    bool Drifted() const;

    //! Deploy, text: each server's line as the sequential run prints it, then for a failed
    //! server "SERVER: error: DESCRIPTION"; last "Success", or "N of M servers failed: A, B".
    std::string DeployText() const;
    //! Deploy, JSON: {"status": "success"|"failure", "result": the last text line, "servers":
    //! [{"server", "status", "result", "objects", "failure"}], "objects": every server's}.
    nlohmann::json DeployJson() const;

    //! Drift check, text: a line per object "SERVER: KIND NAME: missing | present | present but
    //! different: DIFFERENCE; DIFFERENCE", a failed server's "SERVER: could not check: at STEP:
    //! DESCRIPTION", and last "No drift", "Drift" or "Could not check N of M servers: A, B".
    std::string CheckText() const;
    //! Drift check, JSON: {"status": "no drift"|"drift"|"could not check", "servers": [{"server",
    //! "status", "objects": [{"kind", "database", "name", "state": "missing"|"present"|
    //! "different", "differences": [{"column", "difference", "server", "file"}]}], "failure"}]}.
    nlohmann::json CheckJson() const;

private:
    std::string Summary() const;
    std::vector<ServerOutcome> outcomes_;
};

}  // namespace brindle::cli
