#include "cli/varnel/StopSignals.h"

#include <signal.h>

#include <csignal>

#include "platform/AtomicFile.h"

namespace varnel::cli {

namespace {

constexpr int kStopSignals[] = {SIGHUP, SIGINT, SIGTERM};
// The others whose default ends the process and that are not a fault of the program's own code.
constexpr int kEndSignals[] = {SIGQUIT, SIGABRT, SIGPIPE, SIGALRM,
                               SIGUSR1, SIGUSR2, SIGXCPU, SIGXFSZ};

volatile std::sig_atomic_t installed = 0;
volatile std::sig_atomic_t awaiting = 0;
volatile std::sig_atomic_t arrived = 0;
// What each signal did before Install, for the end to be the one it would have been.
struct sigaction previous[NSIG];

void EndBy(int signal) {
    platform::AtomicFile::RemoveTemporaryFiles();
    ::sigaction(signal, &previous[signal], nullptr);
    // Held until the handler returns, and then delivered as before Install.
    ::raise(signal);
}

extern "C" void OnStop(int signal) {
    if (awaiting != 0 && arrived == 0) {
        arrived = signal;
        return;
    }
    EndBy(signal);
}

extern "C" void OnEnd(int signal) {
    EndBy(signal);
}

void Handle(int signal, void (*handler)(int)) {
    struct sigaction action {};
    action.sa_handler = handler;
    // One handler at a time: a second signal waits until the first one's handler is done.
    sigemptyset(&action.sa_mask);
    for (const int each : kStopSignals) {
        sigaddset(&action.sa_mask, each);
    }
    for (const int each : kEndSignals) {
        sigaddset(&action.sa_mask, each);
    }
    if (::sigaction(signal, nullptr, &previous[signal]) != 0 ||
        previous[signal].sa_handler == SIG_IGN) {
        return;
    }
    ::sigaction(signal, &action, nullptr);
}

}  // namespace

void StopSignals::Install() noexcept {
    if (installed != 0) {
        return;
    }
    installed = 1;
    for (const int signal : kStopSignals) {
        Handle(signal, OnStop);
    }
    for (const int signal : kEndSignals) {
        Handle(signal, OnEnd);
    }
}

void StopSignals::AwaitStop() noexcept {
    Install();
    arrived = 0;
    awaiting = 1;
}

int StopSignals::Arrived() noexcept {
    return arrived;
}

const char* StopSignals::Name(int signal) noexcept {
    switch (signal) {
        case SIGINT:
            return "Ctrl-C";
        case SIGTERM:
            return "SIGTERM";
        case SIGHUP:
            return "SIGHUP";
        default:
            return "a signal";
    }
}

}  // namespace varnel::cli
