#pragma once

#include <memory>
#include <string>

#include "platform/SecretText.h"

namespace varnel::cli {

//! The environment variable that varnel-cli takes a SQL Server login's password from.
inline constexpr const char* kPasswordVariable = "VARNEL_PASSWORD";

//! The password for `user` on `server`: the value of VARNEL_PASSWORD when it is set, else of
//! SQLCMDPASSWORD (both then removed from the environment), otherwise what the user types at the
//! terminal after platform::PasswordPrompt, read without echo. The password is never printed.
//! Throws platform::Error when the variable is not set and there is no terminal to ask at.
std::shared_ptr<const platform::SecretText> ReadPassword(const std::string& user,
                                                         const std::string& server);

}  // namespace varnel::cli
