#pragma once

#include <string>

#include "platform/SecretText.h"
#include "platform/sqlserver/ServerTarget.h"

namespace platform::sqlserver {

//! Everything a connection string is made from.
struct ConnectionRequest {
    //! The server, or the data source whose own settings are used.
    ServerTarget target;
    //! The driver's name for a server (from ChooseDriver), or the data source's driver
    //! description; decides the keywords and the quoting (KindOfDriver).
    std::string driver;
    //! The database to use on connecting; empty for the login's default database.
    std::string database;
    //! Log in as the user who runs the program (Kerberos) instead of with `user`.
    bool integratedSecurity = false;
    //! A SQL Server login, used unless integratedSecurity.
    std::string user;
    //! The login's password; none counts as empty.
    const SecretText* password = nullptr;
    //! Ask the driver to encrypt the connection.
    bool encrypt = false;
    //! Accept a certificate that cannot be validated (Microsoft's drivers only).
    bool trustServerCertificate = false;
};

//! The ODBC connection string for `request`.
//! - A server: "Driver" and "Server"; Microsoft's drivers get the server as
//!   "host[\instance][,port]", FreeTDS gets "Server" and "Port" as its own keywords, with SQL
//!   Server's port 1433 when the text names neither a port nor an instance (FreeTDS has no usable
//!   default), "host\instance" when it names only an instance, and TDS_Version=7.4 and
//!   ClientCharset=UTF-8. A data source: "DSN" only, its own settings doing the rest.
//! - "Database" when one is asked for.
//! - Integrated security: Trusted_Connection=Yes for Microsoft's drivers, no login at all for
//!   FreeTDS, which then uses Kerberos; a data source keeps its own login. Otherwise UID and PWD.
//! - Encryption: Microsoft's Encrypt=yes when asked, else Encrypt=Optional for Driver 18, whose
//!   default would refuse a server without a certificate it trusts; TrustServerCertificate=yes
//!   when asked. FreeTDS's Encryption=require when asked.
//! Every value is quoted so that both the driver manager and the driver read back exactly that
//! value. unixODBC and Microsoft's drivers read ODBC's rule: a braced value ends at the first
//! "}" that is not doubled. FreeTDS reads the string again by its own rule: a braced value ends
//! at the first "};" and "}}" stays as it is; a bare value runs to the next ";". So for FreeTDS
//! a value without "}" is braced as it is, and one with "}" is written bare, which both read
//! alike. A value that cannot be carried (a NUL for any driver; for FreeTDS a "}" together with a
//! ";" or a leading "{"), and an empty login without integrated security (the drivers would use
//! the caller's own identity), are refused with platform::Error (errors::kBadConnectionText)
//! whose message names which value it is, and never shows a password.
SecretText BuildConnectionString(const ConnectionRequest& request);

//! The same string with the password left out, for messages and logs: PWD reads "****".
std::string ShownConnectionString(const ConnectionRequest& request);

}  // namespace platform::sqlserver
