#include "platform/sqlserver/ApplicationLock.h"

#include <algorithm>
#include <charconv>
#include <thread>

#include "platform/Error.h"
#include "platform/Errors.h"

namespace platform::sqlserver {
namespace {

//! `resource` as a Unicode string literal.
std::string Literal(std::string_view resource) {
    std::string text = "N'";
    for (const char c : resource) {
        text += c;
        if (c == '\'') {
            text += '\'';
        }
    }
    return text + "'";
}

//! sp_getapplock's status: 0 or 1 granted, -1 timed out, -2 cancelled, -3 chosen as a deadlock
//! victim, -999 a wrong argument.
int Status(const std::optional<std::string>& answer) {
    int status = 0;
    if (answer) {
        const char* end = answer->data() + answer->size();
        const auto [at, error] = std::from_chars(answer->data(), end, status);
        if (error == std::errc() && at == end) {
            return status;
        }
    }
    throw Error(errors::kMalformedCatalogue, "The server answered a lock request with " +
                                                 (answer ? "'" + *answer + "'" : "no value") +
                                                 " instead of a status");
}

}  // namespace

std::optional<std::string> ApplicationLock::FirstValue(const Rows& rows) {
    if (rows.empty() || rows.front().empty()) {
        return std::nullopt;
    }
    return rows.front().front();
}

std::string ApplicationLock::TryBatch(std::string_view resource,
                                      std::chrono::milliseconds timeout) {
    // The status comes back as a result of its own, as a query's value.
    return "DECLARE @status int; EXEC @status = sp_getapplock @Resource = " + Literal(resource) +
           ", @LockMode = 'Exclusive', @LockOwner = 'Session', @LockTimeout = " +
           std::to_string(timeout.count()) + "; SELECT @status";
}

std::string ApplicationLock::ReleaseBatch(std::string_view resource) {
    return "EXEC sp_releaseapplock @Resource = " + Literal(resource) + ", @LockOwner = 'Session'";
}

std::string ApplicationLock::TestBatch(std::string_view resource) {
    return "SELECT APPLOCK_TEST('public', " + Literal(resource) + ", 'Exclusive', 'Session')";
}

void ApplicationLock::Acquire(const Ask& ask, std::string_view resource, std::string_view timedOut,
                              const Wait& wait) {
    using Clock = std::chrono::steady_clock;
    const Clock::time_point deadline = Clock::now() + wait.timeout;
    const auto refuse = [&](int status) {
        if (status == -1) {
            throw Error(errors::kLockNotGranted, std::string(timedOut));
        }
        throw Error(errors::kLockNotGranted, "The server refused the lock '" +
                                                 std::string(resource) + "' (status " +
                                                 std::to_string(status) + ")");
    };
    const auto left = [&] {
        return std::chrono::ceil<std::chrono::milliseconds>(deadline - Clock::now());
    };
    // The first try hardly waits, so that a wait is told before it begins.
    int status = Status(ask(TryBatch(resource, kFirstTry)));
    if (status >= 0) {
        return;
    }
    if (status != -1 || left().count() <= 0) {
        refuse(status);
    }
    if (wait.waiting) {
        wait.waiting();
    }
    if (wait.keepWaiting && wait.freeNow) {
        // Asked about until it is free, so that the wait can be stopped meanwhile.
        for (;;) {
            if (!wait.keepWaiting()) {
                throw Error(errors::kWaitStopped,
                            "Stopped while waiting for the lock '" + std::string(resource) + "'");
            }
            if (left().count() <= 0) {
                refuse(-1);
            }
            if (wait.freeNow()) {
                break;
            }
            std::this_thread::sleep_for(std::min(kPoll, left()));
        }
    }
    // Queued on the server behind whoever took it first, for what is left of the wait.
    status = Status(ask(TryBatch(resource, std::max(kFirstTry, left()))));
    if (status < 0) {
        refuse(status);
    }
}

}  // namespace platform::sqlserver
