#pragma once

#include <functional>
#include <iosfwd>
#include <optional>
#include <string>

#include "deploy/DeploymentOptions.h"
#include "platform/SecretText.h"
#include "platform/ado/OdbcConnection.h"

namespace brindle {
class DeploymentArguments;
}

namespace brindle::cli {

//! What brindle-cli needs from outside: the connection, the password and the two streams.
struct BrindleCliEnvironment {
    ConnectionFactory makeConnection;
    //! The password of the login (the user and the first server), from BRINDLE_PASSWORD or a
    //! prompt; nullopt when there is none to be had.
    std::function<std::optional<platform::SecretText>(const std::string& user,
                                                      const std::string& server)>
        readPassword;
    std::ostream& out;
    std::ostream& err;
    //! When set, --component sends the run through this instead of calling the run directly
    //! (through the COM component); it returns the run's result text.
    std::function<std::string(const std::string& file, const DeploymentArguments& arguments)>
        runPlain = {};
    //! --register (true) and --unregister (false); returns the exit code. Unset: refused.
    std::function<int(bool registering)> registerComponent = {};
    //! The connection factory for what the command line asks of connections (encryption, the
    //! certificate check, integrated login without --user, data source names). Unset:
    //! makeConnection is used as it is.
    std::function<ConnectionFactory(const platform::ado::OdbcConnection::Settings& settings)>
        makeSecuredConnection = {};
};

//! brindle-cli --server A [--server B ...] [--user U] [--encrypt ...] [--file PATH] [--dry-run |
//! --check]
//! [--parallel N] [--format json] | --dry-run --offline [--file PATH] | --register |
//! --unregister | --help | --version.
//! Reads the description file once (its reason on `err` when unusable, its warnings on `err`
//! always) before the password is read, which a description that would fail on every server
//! does not need; runs one deployment over what it read and prints a line per server and the
//! result text (or, with --format json, a report of every object; with --dry-run, the statements
//! under "-- connect to" comments and a summary per server). With --parallel each server is
//! deployed on its own, up to N at once, and reported on its own (FleetReport); with --check
//! nothing is created and the report tells each object's drift. The password never comes from the
//! command line. Returns the exit status (platform::exit_status). --server and --user fall back on
//! SQLCMDSERVER and SQLCMDUSER, the password on SQLCMDPASSWORD after BRINDLE_PASSWORD. A closing
//! summary, one line per server, goes to `err` unless --quiet; --verbose logs every statement
//! there.
int RunBrindleCli(int argc, const char* const* argv, const BrindleCliEnvironment& environment);

//! The password from the environment variable BRINDLE_PASSWORD, else SQLCMDPASSWORD (both then
//! removed from the environment), or else from platform::PasswordPrompt on the terminal with echo
//! off; nullopt without either (platform::ReadSecret).
std::optional<platform::SecretText> ReadPassword(const std::string& user,
                                                 const std::string& server);

}  // namespace brindle::cli
