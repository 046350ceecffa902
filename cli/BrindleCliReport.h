#pragma once

#include <iosfwd>
#include <optional>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "deploy/DeploymentObserver.h"

namespace brindle::cli {

//! Prints, in a dry run, each creation statement that would have been sent, one per line.
class DryRunPrinter : public DeploymentObserver {
public:
    explicit DryRunPrinter(std::ostream& out) : out_(out) {}
    void ObjectSettled(const DeployedObject& object) override;
    void RunFailed(const DeploymentFailure&) override {}

private:
    std::ostream& out_;
};

//! brindle-cli's text mode: one line per server, in the order deployed to, with what was created
//! and what already existed, and for the server where a failure ended the run, the step that
//! failed.
//!   A: created database Sales, table Sales.Customer; already existed: procedure Sales.List
//!   B: failed at: CREATE DATABASE Audit; created nothing; already existed: database Sales
class ServerLines : public DeploymentObserver {
public:
    void ObjectSettled(const DeployedObject& object) override;
    void RunFailed(const DeploymentFailure& failure) override { failure_ = failure; }
    //! The lines for the servers given, in order (each ended by a line break): every server up
    //! to the failing one when the run failed, else all of them.
    std::string Lines(const std::vector<std::string>& servers) const;

private:
    struct Server {
        std::string name;
        std::vector<std::string> created;
        std::vector<std::string> existed;
    };
    std::vector<Server> seen_;
    std::optional<DeploymentFailure> failure_;
};

//! Passes everything on to `next`, with "created" read as "would be created": for a run against
//! a server that only pretends.
class PretendObserver : public DeploymentObserver {
public:
    explicit PretendObserver(DeploymentObserver& next) : next_(next) {}
    void ObjectSettled(const DeployedObject& object) override;
    void RunFailed(const DeploymentFailure& failure) override { next_.RunFailed(failure); }

private:
    DeploymentObserver& next_;
};

//! Collects the JSON report of a run: every object with its server, kind, database, name and
//! state, the result, and on a failure the failing step and the error.
class JsonReport : public DeploymentObserver {
public:
    void ObjectSettled(const DeployedObject& object) override;
    void RunFailed(const DeploymentFailure& failure) override;
    //! The whole report for the run's `result`.
    nlohmann::json Report(const std::string& result) const;

private:
    nlohmann::json objects_ = nlohmann::json::array();
    nlohmann::json failure_;
};

}  // namespace brindle::cli
