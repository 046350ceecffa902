#pragma once

#include <chrono>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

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

    //! One batch's result, as the connections give it: rows of values, nullopt for NULL.
    using Rows = std::vector<std::vector<std::optional<std::string>>>;
    //! What an Ask answers for `rows`: the first value of the first row, nullopt for none.
    static std::optional<std::string> FirstValue(const Rows& rows);

    //! How long to wait and what to tell meanwhile.
    struct Wait {
        //! The longest wait for a lock that another session holds; zero means not to wait.
        std::chrono::milliseconds timeout{std::chrono::seconds(120)};
        //! Told once, when the lock is held elsewhere and the wait begins; may be empty.
        std::function<void()> waiting;
        //! Set together with freeNow: the wait asks freeNow about four times a second, and this
        //! between; false stops the wait with platform::errors::kWaitStopped. Otherwise the wait
        //! is one request that the server queues until the lock is free or the time is up.
        std::function<bool()> keepWaiting;
        //! Whether the lock is free now, asked on a session of its own that ends after the
        //! question (ApplicationLock::TestBatch): Babelfish 4.2 ends its whole server after a
        //! few refused lock requests or tests in one session, so the waiting session asks none.
        std::function<bool()> freeNow;
    };

    //! How long the first try waits: next to nothing, but not zero, since Babelfish answers a
    //! try that may not wait at all with -999 where SQL Server answers -1.
    static constexpr std::chrono::milliseconds kFirstTry{1};
    //! How long a wait that can be stopped sleeps between two questions whether the lock is free.
    static constexpr std::chrono::milliseconds kPoll{250};

    //! Takes the lock named `resource` through `ask`. Throws platform::Error: kLockNotGranted
    //! with the description `timedOut` when the wait runs out, kWaitStopped when keepWaiting
    //! said to stop, kLockNotGranted with the status for any other refusal (a deadlock, a
    //! cancelled request), kMalformedCatalogue for an answer that is no status, and whatever
    //! `ask` or freeNow throw. The session of `ask` sends at most two requests that the server
    //! may refuse: a first that hardly waits, and one queued for the rest of the wait.
    static void Acquire(const Ask& ask, std::string_view resource, std::string_view timedOut,
                        const Wait& wait);
    //! Lets go of the lock named `resource` that this session holds; an answer is not needed.
    static std::string ReleaseBatch(std::string_view resource);
    //! The batch of one try that waits at most `timeout` and selects sp_getapplock's status.
    static std::string TryBatch(std::string_view resource, std::chrono::milliseconds timeout);
    //! The batch that selects 1 when the lock is free now, 0 when another session holds it (or,
    //! on Babelfish, this one).
    static std::string TestBatch(std::string_view resource);
};

}  // namespace platform::sqlserver
