#pragma once

#include <chrono>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

namespace platform::sqlserver {

//! An exclusive application lock (sp_getapplock) owned by the session that takes it, so that two
//! runs on one server take turns. The server lets go of it when the session ends however it
//! ends: a killed process or a lost connection never leaves a lock behind. The lock lives in the
//! session's current database.
class ApplicationLock {
public:
    //! Runs one batch on the session that is to own the lock and returns the first value of its
    //! first row (nullopt for none or NULL). Throws platform::Error as the connection does.
    using Ask = std::function<std::optional<std::string>(const std::string& batch)>;

    //! How long to wait and what to tell meanwhile.
    struct Wait {
        //! The longest wait for a lock that another session holds; zero means not to wait.
        std::chrono::milliseconds timeout{std::chrono::seconds(120)};
        //! Told once, when the lock is held elsewhere and the wait begins; may be empty.
        std::function<void()> waiting;
        //! Asked between tries while waiting (about four times a second); false stops the wait
        //! with platform::errors::kWaitStopped. May be empty.
        std::function<bool()> keepWaiting;
    };

    //! How long one try waits on the server, at most: between tries keepWaiting is asked.
    static constexpr std::chrono::milliseconds kTry{250};

    //! Takes the lock named `resource` through `ask`. Throws platform::Error: kLockNotGranted
    //! with the description `timedOut` when the wait runs out, kWaitStopped when keepWaiting
    //! said to stop, kLockNotGranted with the status for any other refusal (a deadlock, a
    //! cancelled request), kMalformedCatalogue for an answer that is no sp_getapplock status,
    //! and whatever `ask` throws.
    static void Acquire(const Ask& ask, std::string_view resource, std::string_view timedOut,
                        const Wait& wait);
    //! Lets go of the lock named `resource` that this session holds; an answer is not needed.
    static std::string ReleaseBatch(std::string_view resource);
    //! The batch of one try that waits at most `timeout` and selects sp_getapplock's status.
    static std::string TryBatch(std::string_view resource, std::chrono::milliseconds timeout);
};

}  // namespace platform::sqlserver
