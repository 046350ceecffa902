#pragma once

namespace varnel::cli {

//! varnel-cli as a whole, for its main: installs the stop signals (StopSignals), reads the
//! command line (ParseVarnelCliOptions), runs over a live server or a schema snapshot, and with
//! --format json ends a run that did not succeed with one object that says how it ended. Writes
//! the rows to standard output and every message to standard error, each after "varnel-cli: ".
//! Returns the exit status (platform::exit_status).
int RunVarnelCli(int argc, const char* const* argv);

}  // namespace varnel::cli
