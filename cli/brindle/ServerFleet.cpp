#include "cli/brindle/ServerFleet.h"

#include <algorithm>
#include <exception>
#include <mutex>
#include <thread>

#include "cli/brindle/BrindleCliArguments.h"
#include "deploy/DeploymentRun.h"

namespace brindle::cli {
namespace {

//! Collects what one server's run tells; used by that run's thread alone.
class OutcomeCollector : public DeploymentObserver {
public:
    explicit OutcomeCollector(ServerOutcome& outcome) : outcome_(outcome) {}
    void ObjectSettled(const DeployedObject& object) override {
        outcome_.objects.push_back(object);
    }
    void RunFailed(const DeploymentFailure& failure) override { outcome_.failure = failure; }

private:
    ServerOutcome& outcome_;
};

ServerOutcome RunOne(const DescriptionFile& description, const std::string& server,
                     const std::string& user, platform::SecretText password,
                     const ConnectionFactory& makeConnection, DeploymentOptions options) {
    ServerOutcome outcome{server, "", {}, std::nullopt};
    OutcomeCollector collector(outcome);
    options.observer = &collector;
    // The arguments own the copy; they go, and wipe it, when this server's run is over.
    const BrindleCliArguments arguments({server}, user, std::move(password));
    outcome.result = RunDeployment(description, arguments, makeConnection, options);
    return outcome;
}

}  // namespace

std::vector<ServerOutcome> RunEachServer(const DescriptionFile& description,
                                         const std::vector<std::string>& servers,
                                         const std::string& user,
                                         const platform::SecretText& password,
                                         const ConnectionFactory& makeConnection,
                                         DeploymentOptions options, unsigned parallel) {
    options.observer = nullptr;
    // The one state the workers share: the next server to take and the finished outcomes.
    std::mutex lock;
    std::size_t next = 0;
    std::vector<std::optional<ServerOutcome>> finished(servers.size());

    const auto work = [&]() {
        for (;;) {
            std::size_t index = 0;
            platform::SecretText copy;
            {
                const std::lock_guard held(lock);
                if (next == servers.size()) {
                    return;
                }
                index = next++;
                copy = platform::SecretText(std::string(password.Reveal()));
            }
            ServerOutcome outcome;
            try {
                outcome = RunOne(description, servers[index], user, std::move(copy), makeConnection,
                                 options);
            } catch (const std::exception& error) {
                // The run turns its own failures into its result; this is what is left (such as
                // memory running out), and it stays this server's.
                outcome = {servers[index], error.what(), {}, std::nullopt};
            }
            const std::lock_guard held(lock);
            finished[index] = std::move(outcome);
        }
    };
    const std::size_t threads =
        std::clamp<std::size_t>(parallel, 1, std::max<std::size_t>(servers.size(), 1));
    {
        std::vector<std::jthread> workers;
        for (std::size_t i = 0; i < threads; ++i) {
            workers.emplace_back(work);
        }
    }  // joined here

    std::vector<ServerOutcome> outcomes;
    outcomes.reserve(servers.size());
    for (auto& outcome : finished) {
        outcomes.push_back(std::move(*outcome));
    }
    return outcomes;
}

}  // namespace brindle::cli
