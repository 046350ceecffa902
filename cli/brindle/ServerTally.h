#pragma once

#include <optional>
#include <string>
#include <vector>

#include "cli/brindle/ServerFleet.h"
#include "deploy/DeploymentObserver.h"

namespace brindle::cli {

//! What brindle-cli's run did on each server, for the closing summary and the exit status: told
//! by the sequential run, it keeps every object and the failure, and passes both on to `next`.
class ServerTally : public DeploymentObserver {
public:
    //! `next` (may be null) is told everything as well.
    explicit ServerTally(DeploymentObserver* next) : next_(next) {}
    void ObjectSettled(const DeployedObject& object) override;
    void RunFailed(const DeploymentFailure& failure) override;

    //! The failure that ended the run, if one did.
    const std::optional<DeploymentFailure>& Failure() const noexcept { return failure_; }
    //! An outcome for each of `servers`, in order, as RunEachServer gives them: up to the failing
    //! server (which gets `result` and the failure) with what each settled; the servers after it
    //! were not contacted and get an empty outcome.
    std::vector<ServerOutcome> Outcomes(const std::vector<std::string>& servers,
                                        const std::string& result) const;

private:
    DeploymentObserver* next_;
    std::vector<DeployedObject> objects_;
    std::optional<DeploymentFailure> failure_;
};

//! What the summary counts an object as.
enum class SummaryKind { Deploy, DryRun, Check };

//! The closing summary, one line per server (each ended by "\n"):
//!   deploy: "db1: 2 databases, 5 tables, 3 procedures: 7 created, 3 already existed"
//!   dry run: "... 7 would be created, 3 already existed"
//!   check: "... 8 present, 1 missing, 1 different"
//! with "; failed" after a server whose run failed, and "db3: not contacted" for a server that
//! no run reached.
std::string SummaryLines(const std::vector<ServerOutcome>& outcomes, SummaryKind kind);

//! The exit status of a run that `failure` ended (platform::exit_status): no connection when it
//! came while a connection was being opened, else by the error's number.
int ExitStatusOf(const DeploymentFailure& failure);
//! The exit status of a run over each server on its own: success when none failed, else the
//! status of the first server in order that failed (an unusable file: a usage error).
int ExitStatusOf(const std::vector<ServerOutcome>& outcomes);

}  // namespace brindle::cli
