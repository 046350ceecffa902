#pragma once

#include <csignal>
#include <cstdint>

#include "platform/Error.h"
#include "platform/Errors.h"

// The exit statuses of both command-line programs, in one table: the same kind of ending has the
// same status in varnel-cli and brindle-cli, so that a script can act on it without knowing which
// program ran.
namespace platform::exit_status {

//! Everything asked for was done (also --help, --version, a registration; --check: no drift).
inline constexpr int kSuccess = 0;
//! A server refused work: a save, a grant or a statement failed, or a failure that the server
//! gave ended the run (a lost connection included); with several servers, one of them so.
inline constexpr int kFailed = 1;
//! What was typed cannot be used: a wrong command line, no password, an unusable input or
//! output file, or an argument that names nothing (an unknown database).
inline constexpr int kUsage = 2;
//! brindle-cli --check found drift.
inline constexpr int kDrift = 3;
//! No connection: the server could not be reached or refused the login, before any work on it.
inline constexpr int kNoConnection = 4;
//! Another run or deploy held the lock past --lock-timeout.
inline constexpr int kLockTimeout = 5;
//! The status of a program that `signal` stopped: 128 + the signal, as a shell reports a program
//! that the signal ended (130 for SIGINT, 129 for SIGHUP, 143 for SIGTERM).
inline constexpr int OfSignal(int signal) noexcept {
    return 128 + signal;
}
//! Stopped by Ctrl-C.
inline constexpr int kInterrupted = OfSignal(SIGINT);

//! The status of a run that the error numbered `number` ended. `reached` is true when the
//! server had let the login in before the error came; before that, any failure is one of
//! connecting, but for a connection text that could not be carried, which is what was typed.
inline int OfEndingError(std::int32_t number, bool reached) {
    if (number == errors::kLockNotGranted) {
        return kLockTimeout;
    }
    // What the command line named and the server does not have is the command line's fault.
    if (number == errors::kBadConnectionText || number == errors::kUserError ||
        number == Error::kServerErrorBase + errors::kUnknownDatabaseNumber ||
        number == Error::kServerErrorBase + errors::kUnknownPrincipalNumber) {
        return kUsage;
    }
    return reached ? kFailed : kNoConnection;
}

}  // namespace platform::exit_status
