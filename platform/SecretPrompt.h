#pragma once

#include <optional>
#include <string>

#include "platform/SecretText.h"

namespace platform {

//! The prompt both tools show when they ask for a login's password at the terminal.
std::string PasswordPrompt(const std::string& user, const std::string& server);

//! A secret for a program: the value of the environment variable `variable` when it is set
//! (then removed from the environment, so that nothing this process starts inherits it), else
//! what the user types at the controlling terminal after `prompt`, read with echo off. Nullopt
//! when the variable is not set and there is no terminal, or echo cannot be turned off there:
//! a secret is never read where it would be shown.
std::optional<SecretText> ReadSecret(const char* variable, const std::string& prompt);

}  // namespace platform
