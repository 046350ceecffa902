#pragma once

#include <iosfwd>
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
