#pragma once

#include <iosfwd>
#include <string_view>

#include "platform/sqlserver/ConnectionString.h"

namespace CLI {
class App;
class Option;
}  // namespace CLI

namespace commandline {

//! Adds the options of how a connection is secured, the same in both command-line tools:
//! --encrypt, --trust-server-certificate, --ca-file, --host-name-in-certificate and
//! --server-spn, read into `security`; each needs `server` when that is given.
void AddConnectionSecurityOptions(CLI::App& app, platform::sqlserver::ConnectionSecurity& security,
                                  CLI::Option* server);

//! Writes the warning of --trust-server-certificate to `err`, prefixed by `program` and ": ",
//! when `security` asks for it; every run says it, since the session can then be read and
//! changed by anyone who can answer on the server's address.
void WarnOfUncheckedCertificate(const platform::sqlserver::ConnectionSecurity& security,
                                std::string_view program, std::ostream& err);

}  // namespace commandline
