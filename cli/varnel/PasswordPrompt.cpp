/*
 * Gets a login's password from the environment or the terminal and hands it on as a shared,
 * read-only secret.
 */
#include "cli/varnel/PasswordPrompt.h"

#include "platform/Error.h"
#include "platform/Errors.h"
#include "platform/SecretPrompt.h"
#include "platform/SqlcmdVariables.h"

namespace varnel::cli {

std::shared_ptr<const platform::SecretText> ReadPassword(const std::string& user,
                                                         const std::string& server) {
    // The order of the names is their precedence: varnel-cli's own variable comes before sqlcmd's.
    auto password = platform::ReadSecret({kPasswordVariable, platform::sqlcmd::kPassword},
                                         platform::PasswordPrompt(user, server));
    // Empty when no variable gave a password and none could be asked for.
    if (!password) {
        throw platform::Error(platform::errors::kUserError,
                              std::string("No password for the login: set ") + kPasswordVariable +
                                  " (or " + platform::sqlcmd::kPassword +
                                  ") or run from a terminal.");
    }
    return std::make_shared<const platform::SecretText>(std::move(*password));
}

}  // namespace varnel::cli
