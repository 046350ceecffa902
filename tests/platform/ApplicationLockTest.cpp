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

//! A session that answers each try from a script (its last answer repeats), waiting on a
//! refused try as long as the try asks, as a server would while the lock is held elsewhere, and
//! that finds the lock held for its first `heldForTests` questions whether it is free.
struct ScriptedSession {
    std::vector<std::optional<std::string>> tries;
    int heldForTests = 0;
    std::vector<std::string> batches;
    int triesAsked = 0;
    int testsAsked = 0;

    ApplicationLock::Ask Ask() {
        return [this](const std::string& batch) -> std::optional<std::string> {
            batches.push_back(batch);
            if (batch.rfind("SELECT APPLOCK_TEST(", 0) == 0) {
                return testsAsked++ < heldForTests ? "0" : "1";
            }
            const std::string marker = "@LockTimeout = ";
            const auto at = batch.find(marker);
            const int waits = std::stoi(batch.substr(at + marker.size()));
            const std::size_t index =
                std::min<std::size_t>(static_cast<std::size_t>(triesAsked++), tries.size() - 1);
            if (tries[index] == "-1") {
                std::this_thread::sleep_for(std::chrono::milliseconds(waits));
            }
            return tries[index];
        };
    }
};

TEST(ApplicationLock, BatchesNameTheSessionsExclusiveLock) {
    EXPECT_EQ(ApplicationLock::TryBatch("brindle: deployment", 250ms),
              "DECLARE @status int; EXEC @status = sp_getapplock @Resource = N'brindle: "
              "deployment', @LockMode = 'Exclusive', @LockOwner = 'Session', @LockTimeout = "
              "250; SELECT @status");
    EXPECT_EQ(ApplicationLock::TestBatch("it's"),
              "SELECT APPLOCK_TEST('public', N'it''s', 'Exclusive', 'Session')");
    EXPECT_EQ(ApplicationLock::ReleaseBatch("it's"),
              "EXEC sp_releaseapplock @Resource = N'it''s', @LockOwner = 'Session'");
}

TEST(ApplicationLock, OutcomesOfTheServersAnswers) {
    struct Case {
        const char* name;
        std::vector<std::optional<std::string>> tries;
        int heldForTests;
        std::chrono::milliseconds timeout;
        bool stoppable;
        bool stopAsked;
        std::optional<std::int32_t> error;  // nullopt: granted
        const char* description;
        int triesAsked;
        bool toldWaiting;
    };
    const Case cases[] = {
        {"free at once", {"0"}, 0, 120s, true, false, std::nullopt, "", 1, false},
        {"let go of while asked about",
         {"-1", "0"},
         2,
         120s,
         true,
         false,
         std::nullopt,
         "",
         2,
         true},
        {"let go of while queued", {"-1", "1"}, 0, 120s, false, false, std::nullopt, "", 2, true},
        {"no wait allowed", {"-1"}, 0, 0ms, true, false, errors::kLockNotGranted, "held", 1, false},
        {"asked about until the time is up",
         {"-1"},
         1000000,
         60ms,
         true,
         false,
         errors::kLockNotGranted,
         "held",
         1,
         true},
        {"queued until the time is up",
         {"-1"},
         0,
         60ms,
         false,
         false,
         errors::kLockNotGranted,
         "held",
         2,
         true},
        {"stopped while waiting",
         {"-1"},
         1000000,
         120s,
         true,
         true,
         errors::kWaitStopped,
         "Stopped while waiting for the lock 'r'",
         1,
         true},
        {"deadlock victim",
         {"-3"},
         0,
         120s,
         true,
         false,
         errors::kLockNotGranted,
         "The server refused the lock 'r' (status -3)",
         1,
         false},
        {"no status",
         {std::nullopt},
         0,
         120s,
         true,
         false,
         errors::kMalformedCatalogue,
         "The server answered a lock request with no value instead of a status",
         1,
         false},
        {"not a number",
         {"yes"},
         0,
         120s,
         true,
         false,
         errors::kMalformedCatalogue,
         "The server answered a lock request with 'yes' instead of a status",
         1,
         false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ScriptedSession session{c.tries, c.heldForTests, {}, 0, 0};
        int told = 0;
        ApplicationLock::Wait wait;
        wait.timeout = c.timeout;
        wait.waiting = [&] { ++told; };
        // The questions whether it is free go to sessions of their own, here the same script.
        if (c.stoppable) {
            wait.keepWaiting = [&] { return !c.stopAsked; };
            wait.freeNow = [&] {
                return session.Ask()(ApplicationLock::TestBatch("r")) ==
                       std::optional<std::string>("1");
            };
        }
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
        // Never more than two requests that may time out: the first, which hardly waits, and
        // the one queued for the rest of the wait.
        EXPECT_EQ(session.triesAsked, c.triesAsked);
        ASSERT_FALSE(session.batches.empty());
        EXPECT_NE(session.batches.front().find("@LockTimeout = 1;"), std::string::npos);
        for (const std::string& batch : session.batches) {
            EXPECT_EQ(batch.find("@LockTimeout = 0;"), std::string::npos);
        }
        // Only a wait that can be stopped asks whether the lock is free, never on the session
        // that waits.
        if (!c.stoppable) {
            EXPECT_EQ(session.testsAsked, 0);
        }
    }
}

}  // namespace
}  // namespace platform::sqlserver
