/*
 * Registers the two output flags and, for as long as a StatementLogging object made with on set
 * lives, writes the text of each sent statement to the error stream.
 */
#include "cli/common/StatementLogging.h"

#include <CLI/CLI.hpp>

#include <ostream>
#include <utility>

#include "platform/sqlserver/StatementLog.h"

namespace commandline {

void AddQuietAndVerboseOptions(CLI::App& app, bool& quiet, bool& verbose,
                               const std::string& quietDescription) {
    auto* quietOption = app.add_flag("--quiet", quiet, quietDescription);
    app.add_flag("--verbose", verbose,
                 "Write each statement to standard error as it is sent, with the time (UTC); no "
                 "password is ever written")
        ->excludes(quietOption);
}

StatementLogging::StatementLogging(bool on, std::string prefix, std::ostream& err)
    : on_(on), prefix_(std::move(prefix)) {
    if (!on_) {
        return;
    }
    // The handler keeps this object's address and a reference to err, so both must last until the
    // destructor takes it out.
    platform::sqlserver::SetStatementLog(
        [this, &err](const platform::sqlserver::SentStatement& statement) {
            // Keeps the texts of statements sent from several threads from mixing.
            const std::lock_guard held(lines_);
            err << prefix_ + platform::sqlserver::LogText(statement) << std::flush;
        });
}

StatementLogging::~StatementLogging() {
    // An object that installed no handler must not clear one set elsewhere.
    if (on_) {
        platform::sqlserver::SetStatementLog({});
    }
}

}  // namespace commandline
