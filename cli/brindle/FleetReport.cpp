/*
 * Builds text and JSON reports for a group of servers from one ServerOutcome each. The deploy
 * reports replay each outcome into a fresh single-run observer (ServerLines or JsonReport) and add
 * the totals; the check reports read the objects directly and sort them into missing, different
 * and present. A server counts as failed unless its result is exactly "Success", so an empty
 * result fails too. In the closing verdict of a check, failure outranks drift.
 */
#include "cli/brindle/FleetReport.h"

#include <algorithm>

#include "cli/brindle/BrindleCliReport.h"

namespace brindle::cli {
namespace {

bool Failed(const ServerOutcome& outcome) {
    return outcome.result != "Success";
}

//! What a failed server's result says; a file that became unusable has no text of its own.
std::string FailureText(const ServerOutcome& outcome) {
    return outcome.result.empty() ? "the description file cannot be used" : outcome.result;
}

std::string ObjectName(const DeployedObject& object) {
    std::string name = std::string(KindText(object.kind)) + " ";
    if (object.kind != ObjectKind::Database) {
        name += object.database + ".";
    }
    return name + object.name;
}

// Differences matter only for an object that exists; with another outcome it is "missing" whatever
// they hold.
const char* DriftState(const DeployedObject& object) {
    if (object.outcome != ObjectOutcome::Existed) {
        return "missing";
    }
    return object.differences.empty() ? "present" : "different";
}

// The states are compared as std::string because == on two const char* would compare addresses. A
// failed server can still have drift among the objects it got to.
bool HasDrift(const ServerOutcome& outcome) {
    return std::any_of(
        outcome.objects.begin(), outcome.objects.end(),
        [](const DeployedObject& object) { return std::string(DriftState(object)) != "present"; });
}

nlohmann::json FailureJson(const ServerOutcome& outcome) {
    if (!outcome.failure) {
        // Without a recorded failure no statement is known, so it stays empty and the error comes
        // from the result.
        return {{"server", outcome.server}, {"statement", ""}, {"error", FailureText(outcome)}};
    }
    return {{"server", outcome.failure->server},
            {"statement", outcome.failure->step},
            {"error", outcome.failure->description}};
}

// Tells `observer` what the sequential run would have told it of `outcome`'s server.
void Replay(const ServerOutcome& outcome, DeploymentObserver& observer) {
    for (const DeployedObject& object : outcome.objects) {
        observer.ObjectSettled(object);
    }
    if (outcome.failure) {
        observer.RunFailed(*outcome.failure);
    }
}

}  // namespace

std::size_t FleetReport::Failed() const {
    // Inside this member the plain name Failed means the member itself; cli:: reaches the function
    // that judges one outcome.
    return static_cast<std::size_t>(std::count_if(outcomes_.begin(), outcomes_.end(), cli::Failed));
}

bool FleetReport::Drifted() const {
    return std::any_of(outcomes_.begin(), outcomes_.end(), HasDrift);
}

std::string FleetReport::Summary() const {
    std::string names;
    for (const ServerOutcome& outcome : outcomes_) {
        if (cli::Failed(outcome)) {
            names += (names.empty() ? "" : ", ") + outcome.server;
        }
    }
    // For A, B and C with only B failed this gives "1 of 3 servers failed: B". DeployText and
    // DeployJson use it only when the count is not zero, as the names would otherwise be empty.
    return std::to_string(Failed()) + " of " + std::to_string(outcomes_.size()) +
           " servers failed: " + names;
}

std::string FleetReport::DeployText() const {
    std::string text;
    for (const ServerOutcome& outcome : outcomes_) {
        // Lines gives nothing when the failure names no server; the error line below still reports
        // a failed server then. A fresh ServerLines keeps one server's failure out of the others'
        // lines.
        ServerLines lines;
        Replay(outcome, lines);
        text += lines.Lines({outcome.server});
        if (cli::Failed(outcome)) {
            text += outcome.server + ": error: " + FailureText(outcome) + "\n";
        }
    }
    return text + (Failed() == 0 ? std::string("Success") : Summary()) + "\n";
}

nlohmann::json FleetReport::DeployJson() const {
    nlohmann::json servers = nlohmann::json::array();
    nlohmann::json objects = nlohmann::json::array();
    for (const ServerOutcome& outcome : outcomes_) {
        JsonReport report;
        Replay(outcome, report);
        nlohmann::json server = report.Report(outcome.result);
        server["server"] = outcome.server;
        // JsonReport leaves out "failure" for an empty result, which counts as failed here, so it
        // is filled in.
        if (cli::Failed(outcome) && !server.contains("failure")) {
            server["failure"] = FailureJson(outcome);
        }
        // Copied into the common list before `server` is moved away; each object carries its
        // server's name, so the flat list can be read by itself.
        for (const auto& object : server["objects"]) {
            objects.push_back(object);
        }
        servers.push_back(std::move(server));
    }
    const bool success = Failed() == 0;
    return {{"status", success ? "success" : "failure"},
            {"result", success ? std::string("Success") : Summary()},
            {"servers", servers},
            {"objects", objects}};
}

std::string FleetReport::CheckText() const {
    std::string text;
    for (const ServerOutcome& outcome : outcomes_) {
        for (const DeployedObject& object : outcome.objects) {
            text += outcome.server + ": " + ObjectName(object) + ": ";
            const std::string state = DriftState(object);
            if (state != "different") {
                text += state + "\n";
                continue;
            }
            text += "present but different:";
            for (std::size_t i = 0; i < object.differences.size(); ++i) {
                text += (i == 0 ? " " : "; ") + Described(object.differences[i]);
            }
            text += "\n";
        }
        if (cli::Failed(outcome)) {
            text += outcome.server + ": could not check: ";
            if (outcome.failure) {
                text += "at " + outcome.failure->step + ": ";
            }
            text += FailureText(outcome) + "\n";
        }
    }
    // One unchecked server rules out both verdicts: with A drifted and B failed the last line is
    // "Could not check 1 of 2 servers: B", and A's drift shows only in its own lines.
    if (Failed() != 0) {
        std::string names;
        for (const ServerOutcome& outcome : outcomes_) {
            if (cli::Failed(outcome)) {
                names += (names.empty() ? "" : ", ") + outcome.server;
            }
        }
        return text + "Could not check " + std::to_string(Failed()) + " of " +
               std::to_string(outcomes_.size()) + " servers: " + names + "\n";
    }
    return text + (Drifted() ? "Drift" : "No drift") + "\n";
}

nlohmann::json FleetReport::CheckJson() const {
    nlohmann::json servers = nlohmann::json::array();
    for (const ServerOutcome& outcome : outcomes_) {
        nlohmann::json objects = nlohmann::json::array();
        for (const DeployedObject& object : outcome.objects) {
            // Made an array from the start, so an object without differences gets [] and not null.
            nlohmann::json differences = nlohmann::json::array();
            for (const ColumnDifference& difference : object.differences) {
                differences.push_back({{"column", difference.column},
                                       {"difference", DifferenceText(difference.kind)},
                                       {"server", difference.server},
                                       {"file", difference.file}});
            }
            objects.push_back({{"kind", KindText(object.kind)},
                               {"database", object.database},
                               {"name", object.name},
                               {"state", DriftState(object)},
                               {"differences", differences}});
        }
        // Failure is tested first, so a server that failed midway reads "could not check" even if
        // its objects show drift; they are still listed.
        nlohmann::json server = {{"server", outcome.server},
                                 {"status", cli::Failed(outcome) ? "could not check"
                                            : HasDrift(outcome)  ? "drift"
                                                                 : "no drift"},
                                 {"objects", objects}};
        if (cli::Failed(outcome)) {
            server["failure"] = FailureJson(outcome);
        }
        servers.push_back(std::move(server));
    }
    const char* status = Failed() != 0 ? "could not check" : Drifted() ? "drift" : "no drift";
    return {{"status", status}, {"servers", servers}};
}

}  // namespace brindle::cli
