/*
 * Offers the secret reader two environment variables, in order of precedence, and a terminal
 * prompt built for this user and server.
 */
#include "cli/brindle/BrindleCli.h"
#include "platform/SecretPrompt.h"
#include "platform/SqlcmdVariables.h"

namespace brindle::cli {

std::optional<platform::SecretText> ReadPassword(const std::string& user,
                                                 const std::string& server) {
    return platform::ReadSecret({"BRINDLE_PASSWORD", platform::sqlcmd::kPassword},
                                platform::PasswordPrompt(user, server));
}

}  // namespace brindle::cli
