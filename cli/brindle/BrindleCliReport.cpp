/*
 * Turns the events of a deployment run into text or JSON. Observers are told of objects one by one
 * and of the failure that ended the run, if there was one; the reports are built when asked for
 * afterwards, except that DryRunPrinter writes its statements at once. ServerLines groups the
 * events by server, and DryRunPrinter feeds one of its own to get its summary. The grouping relies
 * on a server's objects arriving together.
 */
#include "cli/brindle/BrindleCliReport.h"

#include <ostream>

namespace brindle::cli {

void DryRunPrinter::ObjectSettled(const DeployedObject& object) {
    // Recorded before the early return below, so that objects which already exist are counted in
    // the summary too.
    lines_.ObjectSettled(object);
    if (object.server != server_) {
        server_ = object.server;
        // Two servers can hold a database of the same name: after Sales on A, Sales on B needs its
        // own connect comment, which a kept name would suppress.
        database_.reset();
        out_ << "-- connect to server " << object.server << '\n';
    }
    if (object.outcome != ObjectOutcome::WouldCreate) {
        return;
    }
    if (object.kind != ObjectKind::Database && object.database != database_) {
        database_ = object.database;
        out_ << "-- connect to database " << object.database << " on server " << object.server
             << '\n';
    }
    out_ << object.statement << '\n';
}

namespace {

std::string Listed(const char* heading, const std::vector<std::string>& names) {
    std::string text = heading;
    if (names.empty()) {
        return text + " nothing";
    }
    for (std::size_t i = 0; i < names.size(); ++i) {
        text += (i == 0 ? " " : ", ") + names[i];
    }
    return text;
}

}  // namespace

//! The number of object kinds (ObjectKind's last is Schema).
constexpr std::size_t kKinds = static_cast<std::size_t>(ObjectKind::Schema) + 1;

void ServerLines::ObjectSettled(const DeployedObject& object) {
    // Only the last group is compared, so a server that comes up again after another one starts a
    // new group: A, B, A makes three.
    if (seen_.empty() || seen_.back().name != object.server) {
        seen_.push_back({object.server, {}, {}, std::vector<std::size_t>(kKinds, 0)});
    }
    // Anything but Existed counts as created, so a dry run's WouldCreate fills the same list and
    // counters.
    if (object.outcome != ObjectOutcome::Existed) {
        ++seen_.back().createdOfKind[static_cast<std::size_t>(object.kind)];
    }
    std::string name = std::string(KindText(object.kind)) + " ";
    if (object.kind != ObjectKind::Database) {
        name += object.database + ".";
    }
    name += object.name;
    auto& list =
        object.outcome == ObjectOutcome::Existed ? seen_.back().existed : seen_.back().created;
    list.push_back(std::move(name));
}

// Walks the given servers and the recorded groups side by side; a server without objects gets a
// null group and leaves `next` where it is. Example: groups A and B, servers A, B, A, failure on
// A. At the first A `next` becomes 1 of 2, so `failed` is false; at the last A it is 2 and
// `failed` is true.
template <class Line>
void ServerLines::EachServer(const std::vector<std::string>& servers, Line&& line) const {
    if (failure_ && failure_->server.empty()) {
        return;  // no server was reached
    }
    std::size_t next = 0;
    for (const std::string& server : servers) {
        const Server* seen = nullptr;
        if (next < seen_.size() && seen_[next].name == server) {
            seen = &seen_[next++];
        }
        // The failing server is the one in hand when nothing more was seen after it.
        const bool failed = failure_ && failure_->server == server && next == seen_.size();
        line(server, seen, failed);
        if (failed) {
            break;
        }
    }
}

std::string ServerLines::Lines(const std::vector<std::string>& servers) const {
    std::string text;
    EachServer(servers, [&](const std::string& server, const Server* seen, bool failed) {
        text += server + ": ";
        if (failed) {
            text += "failed at: " + failure_->step + "; ";
        }
        static const std::vector<std::string> kNone;
        text += Listed("created", seen != nullptr ? seen->created : kNone) + "; " +
                Listed("already existed:", seen != nullptr ? seen->existed : kNone) + "\n";
    });
    return text;
}

std::string ServerLines::Summary(const std::vector<std::string>& servers) const {
    std::string text;
    EachServer(servers, [&](const std::string& server, const Server* seen, bool failed) {
        text += "-- server " + server + ": ";
        if (failed) {
            text += "failed at: " + failure_->step + "; ";
        }
        std::string counts;
        // In the order of a deploy's work within a database.
        for (const ObjectKind kind :
             {ObjectKind::Database, ObjectKind::Schema, ObjectKind::Table, ObjectKind::Procedure}) {
            const std::size_t count =
                seen != nullptr ? seen->createdOfKind[static_cast<std::size_t>(kind)] : 0;
            // Kinds with a zero count are left out, and other counts than one add an s: "1
            // database, 2 tables".
            if (count != 0) {
                counts += (counts.empty() ? "" : ", ") + std::to_string(count) + " " +
                          KindText(kind) + (count == 1 ? "" : "s");
            }
        }
        const std::size_t existed = seen != nullptr ? seen->existed.size() : 0;
        text += "would create " + (counts.empty() ? std::string("nothing") : counts) + "; " +
                std::to_string(existed) + (existed == 1 ? " exists" : " exist") + " already\n";
    });
    return text;
}

void PretendObserver::ObjectSettled(const DeployedObject& object) {
    DeployedObject pretended = object;
    if (pretended.outcome == ObjectOutcome::Created) {
        pretended.outcome = ObjectOutcome::WouldCreate;
    }
    next_.ObjectSettled(pretended);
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
    // An empty result means that the description file could not be used. This case sets no
    // "failure" key, which FleetReport::DeployJson relies on to add its own.
    if (result.empty()) {
        report["status"] = "unusable description file";
    } else if (result == "Success") {
        report["status"] = "success";
    } else {
        report["status"] = "failure";
        report["failure"] = failure_;
    }
    return report;
}

}  // namespace brindle::cli
