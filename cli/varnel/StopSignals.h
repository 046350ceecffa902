#pragma once

namespace varnel::cli {

//! How varnel-cli ends on a signal. Each signal that would end the process (SIGHUP, SIGINT,
//! SIGQUIT, SIGABRT, SIGPIPE, SIGALRM, SIGTERM, SIGUSR1, SIGUSR2, SIGXCPU, SIGXFSZ) first
//! removes the temporary files of the outputs being written (AtomicFile::RemoveTemporaryFiles)
//! and then ends it as it would have. While a run awaits a stop, the first SIGINT, SIGTERM or
//! SIGHUP is recorded instead, for the run to stop after the table in hand; a second one ends the
//! process. A signal that the process was started with ignored (nohup) stays ignored.
class StopSignals {
public:
    //! Installs the handlers; called before any output file is made. Later calls do nothing.
    static void Install() noexcept;
    //! From now on the first stop signal is recorded instead of ending the process; clears one
    //! recorded before. Installs the handlers when Install was not called.
    static void AwaitStop() noexcept;
    //! The stop signal recorded since AwaitStop; 0 while none has arrived.
    static int Arrived() noexcept;
    //! How a message names the stop signal `signal`: "Ctrl-C" for SIGINT, else "SIGTERM" or
    //! "SIGHUP".
    static const char* Name(int signal) noexcept;
};

}  // namespace varnel::cli
