/*
 * Turns the events of a deployment run into output: the dry-run observer writes at once, while the
 * JSON one gathers objects and the failure, so Report is complete only when called after the run.
 */
#include "cli/BrindleCliReport.h"

#include <ostream>

namespace brindle::cli {

void DryRunPrinter::ObjectSettled(const DeployedObject& object) {
    if (object.outcome == ObjectOutcome::WouldCreate) {
        out_ << object.statement << '\n';
    }
}

void JsonReport::ObjectSettled(const DeployedObject& object) {
    objects_.push_back({{"server", object.server},
                        {"kind", KindText(object.kind)},
                        {"database", object.database},
                        {"name", object.name},
                        {"state", OutcomeText(object.outcome)}});
}

void JsonReport::RunFailed(const DeploymentFailure& failure) {
    failure_ = {
        {"server", failure.server}, {"statement", failure.step}, {"error", failure.description}};
}

nlohmann::json JsonReport::Report(const std::string& result) const {
    nlohmann::json report = {{"result", result}, {"objects", objects_}};
    // Tested before the last branch, which would otherwise take an empty result for a failed run
    // and add a failure entry.
    if (result.empty()) {
        report["status"] = "unusable description file";
    } else if (result == "Success") {
        report["status"] = "success";
    } else {
        report["status"] = "failure";
        // Null in the report when RunFailed was never called.
        report["failure"] = failure_;
    }
    return report;
}

}  // namespace brindle::cli
