#pragma once

#include <initializer_list>
#include <optional>
#include <string>

#include "platform/SecretText.h"

namespace platform {

//! The prompt both tools show when they ask for a login's password at the terminal.
std::string PasswordPrompt(const std::string& user, const std::string& server);

//! A secret for a program: the value of the first of the environment `variables` that is set
//! (every one of them is then removed from the environment, so that nothing this process starts
//! inherits it), else what the user types at the controlling terminal after `prompt`, read with
//! echo off. Nullopt when no variable is set and there is no terminal, or echo cannot be turned
//! off there: a secret is never read where it would be shown.
std::optional<SecretText> ReadSecret(std::initializer_list<const char*> variables,
                                     const std::string& prompt);

}  // namespace platform
