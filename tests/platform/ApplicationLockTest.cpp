#include "platform/sqlserver/ApplicationLock.h"

#include <gtest/gtest.h>

#include <chrono>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "platform/Error.h"
#include "platform/Errors.h"

namespace platform::sqlserver {
namespace {

using namespace std::chrono_literals;

//! A session that answers each try from a script (its last answer repeats), waiting on each try
//! as long as the try asks, as a server would while the lock is held elsewhere.
struct ScriptedSession {
    std::vector<std::optional<std::string>> answers;
    std::vector<std::string> batches;

    ApplicationLock::Ask Ask() {
        return [this](const std::string& batch) {
            batches.push_back(batch);
            const std::string marker = "@LockTimeout = ";
            const auto at = batch.find(marker);
            const int waits = std::stoi(batch.substr(at + marker.size()));
            const std::size_t index = std::min(batches.size(), answers.size()) - 1;
            if (answers[index] == "-1") {
                std::this_thread::sleep_for(std::chrono::milliseconds(waits));
            }
            return answers[index];
        };
    }
};

TEST(ApplicationLock, BatchesNameTheSessionsExclusiveLock) {
    EXPECT_EQ(ApplicationLock::TryBatch("brindle: deployment", 250ms),
              "DECLARE @status int; EXEC @status = sp_getapplock @Resource = N'brindle: "
              "deployment', @LockMode = 'Exclusive', @LockOwner = 'Session', @LockTimeout = "
              "250; SELECT @status");
    EXPECT_EQ(ApplicationLock::ReleaseBatch("it's"),
              "EXEC sp_releaseapplock @Resource = N'it''s', @LockOwner = 'Session'");
}

TEST(ApplicationLock, OutcomesOfTheServersAnswers) {
    struct Case {
        const char* name;
        std::vector<std::optional<std::string>> answers;
        std::chrono::milliseconds timeout;
        bool stopAsked;
        std::optional<std::int32_t> error;  // nullopt: granted
        const char* description;
        std::size_t tries;  // 0: more than one, however many the wait took
        bool toldWaiting;
    };
    const Case cases[] = {
        {"free at once", {"0"}, 120s, false, std::nullopt, "", 1, false},
        {"granted after others let go", {"-1", "-1", "1"}, 120s, false, std::nullopt, "", 3, true},
        {"no wait allowed", {"-1"}, 0ms, false, errors::kLockNotGranted, "held", 1, false},
        {"the wait runs out", {"-1"}, 60ms, false, errors::kLockNotGranted, "held", 0, true},
        {"stopped while waiting",
         {"-1"},
         120s,
         true,
         errors::kWaitStopped,
         "Stopped while waiting for the lock 'r'",
         1,
         true},
        {"deadlock victim",
         {"-3"},
         120s,
         false,
         errors::kLockNotGranted,
         "The server refused the lock 'r' (status -3)",
         1,
         false},
        {"no status",
         {std::nullopt},
         120s,
         false,
         errors::kMalformedCatalogue,
         "The server answered a lock request with no value instead of a status",
         1,
         false},
        {"not a number",
         {"yes"},
         120s,
         false,
         errors::kMalformedCatalogue,
         "The server answered a lock request with 'yes' instead of a status",
         1,
         false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ScriptedSession session{c.answers, {}};
        int told = 0;
        ApplicationLock::Wait wait;
        wait.timeout = c.timeout;
        wait.waiting = [&] { ++told; };
        wait.keepWaiting = [&] { return !c.stopAsked; };
        std::optional<std::int32_t> error;
        std::string description;
        try {
            ApplicationLock::Acquire(session.Ask(), "r", "held", wait);
        } catch (const Error& failure) {
            error = failure.Number();
            description = failure.Description();
        }
        EXPECT_EQ(error, c.error);
        EXPECT_EQ(description, c.description);
        EXPECT_EQ(told, c.toldWaiting ? 1 : 0);
        if (c.tries != 0) {
            EXPECT_EQ(session.batches.size(), c.tries);
        } else {
            EXPECT_GT(session.batches.size(), 1u);
        }
        // The first try never waits; the later ones wait a short while each.
        ASSERT_FALSE(session.batches.empty());
        EXPECT_NE(session.batches.front().find("@LockTimeout = 0;"), std::string::npos);
        for (std::size_t i = 1; i < session.batches.size(); ++i) {
            EXPECT_EQ(session.batches[i].find("@LockTimeout = 0;"), std::string::npos);
            EXPECT_EQ(session.batches[i].find("@LockTimeout = 1000"), std::string::npos);
        }
    }
}

}  // namespace
}  // namespace platform::sqlserver
