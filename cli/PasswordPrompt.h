#pragma once

#include <string>

namespace varnel {

//! The environment variable that varnel-cli takes a SQL Server login's password from.
inline constexpr const char* kPasswordVariable = "VARNEL_PASSWORD";

//! The password for `user`: the value of VARNEL_PASSWORD when it is set, otherwise what the
//! user types at the terminal after a prompt, read without echo. The password is never printed.
//! Throws platform::Error when the variable is not set and there is no terminal to ask at.
std::string ReadPassword(const std::string& user);

}  // namespace varnel
