/*
 * Turns what a sequential run reports into one outcome per server, and outcomes into summary lines
 * and an exit status. ObjectSettled and RunFailed store each report and pass it on while the run
 * goes; Outcomes then cuts the flat list of objects into one stretch per server, which works only
 * if the objects arrived in the order of the servers. SummaryLines and ExitStatusOf need nothing
 * but the outcomes, so they serve those of RunEachServer as well.
 */
#include "cli/brindle/ServerTally.h"

#include "platform/Errors.h"
#include "platform/ExitStatus.h"
#include "platform/GroupedDigits.h"

namespace brindle::cli {
namespace {

std::string Counted(std::size_t count, const char* one, const char* many) {
    return platform::GroupedDigits(count) + " " + (count == 1 ? one : many);
}

std::string ServerLine(const ServerOutcome& outcome, SummaryKind kind) {
    // All three must be empty, as Outcomes leaves them for servers after the failing one. A server
    // that was reached but settled no object has the result "Success" and gets a line of zeros
    // instead.
    if (outcome.objects.empty() && !outcome.failure && outcome.result.empty()) {
        return outcome.server + ": not contacted\n";
    }
    std::size_t databases = 0;
    std::size_t schemas = 0;
    std::size_t tables = 0;
    std::size_t procedures = 0;
    std::size_t existed = 0;
    std::size_t missing = 0;
    std::size_t different = 0;
    for (const DeployedObject& object : outcome.objects) {
        // The conditional picks the counter itself, not a copy, so ++ raises it; a kind that is
        // none of the three named counts as a procedure.
        ++(object.kind == ObjectKind::Database ? databases
           : object.kind == ObjectKind::Schema ? schemas
           : object.kind == ObjectKind::Table  ? tables
                                               : procedures);
        // Each object lands in exactly one of these three counters, and differences matter only
        // for one that existed.
        if (object.outcome != ObjectOutcome::Existed) {
            ++missing;
        } else if (!object.differences.empty()) {
            ++different;
        } else {
            ++existed;
        }
    }
    // Schemas are named only where the description has two-part names that needed them.
    std::string line = outcome.server + ": " + Counted(databases, "database", "databases") + ", " +
                       (schemas != 0 ? Counted(schemas, "schema", "schemas") + ", " : "") +
                       Counted(tables, "table", "tables") + ", " +
                       Counted(procedures, "procedure", "procedures") + ": ";
    // With 2 missing, 3 existed and 1 different, a deploy reads "2 created, 4 already existed" and
    // a check "3 present, 2 missing, 1 different".
    const std::string counts[] = {
        platform::GroupedDigits(missing), platform::GroupedDigits(existed + different),
        platform::GroupedDigits(existed), platform::GroupedDigits(different)};
    switch (kind) {
        case SummaryKind::Deploy:
            line += counts[0] + " created, " + counts[1] + " already existed";
            break;
        case SummaryKind::DryRun:
            line += counts[0] + " would be created, " + counts[1] + " already existed";
            break;
        case SummaryKind::Check:
            line += counts[2] + " present, " + counts[0] + " missing, " + counts[3] + " different";
            break;
    }
    // The result is tested too because RunEachServer reports a caught exception as text without a
    // failure.
    if (outcome.failure || (outcome.result != "Success")) {
        line += "; failed";
    }
    return line + "\n";
}

}  // namespace

void ServerTally::ObjectSettled(const DeployedObject& object) {
    objects_.push_back(object);
    if (next_ != nullptr) {
        next_->ObjectSettled(object);
    }
}

void ServerTally::RunFailed(const DeploymentFailure& failure) {
    failure_ = failure;
    if (next_ != nullptr) {
        next_->RunFailed(failure);
    }
}

std::vector<ServerOutcome> ServerTally::Outcomes(const std::vector<std::string>& servers,
                                                 const std::string& result) const {
    std::vector<ServerOutcome> outcomes;
    // Runs on from server to server and never goes back. With servers A, B, C, objects A, A, B and
    // a failure on B, A takes two and one is left, so A succeeded; B takes the last and gets the
    // failure; C stays empty.
    std::size_t next = 0;
    bool ended = false;
    for (const std::string& server : servers) {
        ServerOutcome outcome{server, "", {}, std::nullopt};
        if (!ended) {
            outcome.result = "Success";
            while (next < objects_.size() && objects_[next].server == server) {
                outcome.objects.push_back(objects_[next++]);
            }
            // The failing server is the one in hand when nothing more was settled after it.
            if (failure_ && next == objects_.size() &&
                (failure_->server == server || failure_->server.empty())) {
                // A failure that names no server also ends here, at the first server where the
                // objects are used up.
                outcome.result = result;
                outcome.failure = failure_;
                ended = true;
            }
        }
        outcomes.push_back(std::move(outcome));
    }
    return outcomes;
}

std::string SummaryLines(const std::vector<ServerOutcome>& outcomes, SummaryKind kind) {
    std::string text;
    for (const ServerOutcome& outcome : outcomes) {
        text += ServerLine(outcome, kind);
    }
    return text;
}

int ExitStatusOf(const DeploymentFailure& failure) {
    // Searching from position 0 only makes this a test of how the step begins, so "open " further
    // along does not count.
    const bool connecting = failure.step.rfind("open ", 0) == 0 || failure.step == "connect";
    return platform::exit_status::OfEndingError(failure.number, !connecting);
}

int ExitStatusOf(const std::vector<ServerOutcome>& outcomes) {
    for (const ServerOutcome& outcome : outcomes) {
        if (outcome.result == "Success") {
            continue;
        }
        if (outcome.failure) {
            return ExitStatusOf(*outcome.failure);
        }
        // Without a failure the text decides: an empty result is a usage error, other text a plain
        // failure.
        return outcome.result.empty() ? platform::exit_status::kUsage
                                      : platform::exit_status::kFailed;
    }
    return platform::exit_status::kSuccess;
}

}  // namespace brindle::cli
