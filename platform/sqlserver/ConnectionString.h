#pragma once

#include <cstddef>
#include <string>
#include <string_view>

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
    //! Encrypt the whole session and check the server's certificate: against the system's
    //! trusted CAs (or caFile) and the host name typed (or hostNameInCertificate).
    bool encrypt = false;
    //! Encrypt the whole session without checking the certificate at all.
    bool trustServerCertificate = false;
    //! A PEM file of the CAs to trust instead of the system's; only with encrypt.
    std::string caFile;
    //! The name the certificate must be issued for, when not the host typed; only with encrypt.
    std::string hostNameInCertificate;
    //! The Kerberos service principal to ask for, when not the driver's MSSQLSvc/host:port.
    std::string serverSpn;
};

//! How a user asks for a connection to be secured, the same for both tools' command lines.
struct ConnectionSecurity {
    bool encrypt = false;
    bool trustServerCertificate = false;
    std::string caFile;
    std::string hostNameInCertificate;
    std::string serverSpn;

    //! Sets the matching members of `request`.
    void ApplyTo(ConnectionRequest& request) const {
        request.encrypt = encrypt;
        request.trustServerCertificate = trustServerCertificate;
        request.caFile = caFile;
        request.hostNameInCertificate = hostNameInCertificate;
        request.serverSpn = serverSpn;
    }
};

//! The longest login name and password that SQL Server takes, in UTF-16 code units; the drivers
//! would cut a longer one without a word.
inline constexpr std::size_t kMaxLoginValueLength = 128;

//! True when `request` goes through FreeTDS to a server with its certificate checked: FreeTDS
//! checks one only for a connection made from a freetds.conf section that names a CA file, so
//! such a request needs the section FreeTdsSection writes, named in BuildConnectionString.
bool NeedsFreeTdsSection(const ConnectionRequest& request);

//! The freetds.conf section `name` for `request` (NeedsFreeTdsSection): host, port or instance,
//! TDS version, "encryption = require", "ca file" (the file given, else "system"), "check
//! certificate hostname = yes", the service principal, and `dumpFile` (with error lines only)
//! when not empty, so that the cause of a refused certificate can be read back. FreeTDS reads
//! each line to the first ";" or "#", folds runs of blanks and cuts lines at 255 characters, so
//! a value holding those (or a control character, or blanks at its ends) is refused with
//! platform::Error (errors::kBadConnectionText) naming the value. Throws the same for a
//! hostNameInCertificate other than the host: FreeTDS checks the certificate against the host
//! it connects to, and has no setting for another name.
std::string FreeTdsSection(const ConnectionRequest& request, std::string_view name,
                           std::string_view dumpFile = {});

//! The ODBC connection string for `request`.
//! - A server: "Driver" and "Server"; Microsoft's drivers get the server as
//!   "host[\instance][,port]", FreeTDS gets "Server" and "Port" as its own keywords, with SQL
//!   Server's port 1433 when the text names neither a port nor an instance (FreeTDS has no usable
//!   default), "host\instance" when it names only an instance, and TDS_Version=7.4 and
//!   ClientCharset=UTF-8. A data source: "DSN" only, its own settings doing the rest.
//! - "Database" when one is asked for.
//! - Integrated security: Trusted_Connection=Yes for Microsoft's drivers, no login at all for
//!   FreeTDS, which then uses Kerberos; a data source keeps its own login. Otherwise UID and PWD.
//! - Encryption: Microsoft's Encrypt=yes when asked (encrypt or trustServerCertificate), else
//!   Encrypt=Optional for Driver 18, whose default would refuse a server without a certificate
//!   it trusts; TrustServerCertificate=yes when asked, HostNameInCertificate and ServerCertificate
//!   (Driver 18's CA file) when given. FreeTDS: Encryption=require for trustServerCertificate;
//!   for encrypt, the string names `freeTdsServername` (Servername=, which must then be given:
//!   the section of FreeTdsSection carries the server and the checks) instead of Server and Port.
//! - ServerSPN when a service principal is given.
//! Every value is quoted so that both the driver manager and the driver read back exactly that
//! value. unixODBC and Microsoft's drivers read ODBC's rule: a braced value ends at the first
//! "}" that is not doubled. FreeTDS reads the string again by its own rule: a braced value ends
//! at the first "};" and "}}" stays as it is; a bare value runs to the next ";". So for FreeTDS
//! a value without "}" is braced as it is, and one with "}" is written bare, which both read
//! alike. A value that cannot be carried (a NUL for any driver; for FreeTDS a "}" together with a
//! ";" or a leading "{"), and an empty login without integrated security (the drivers would use
//! the caller's own identity), are refused with platform::Error (errors::kBadConnectionText)
//! whose message names which value it is, and never shows a password. So are a login name or a
//! password longer than kMaxLoginValueLength, and a login name of the form DOMAIN\name, which
//! FreeTDS would send as a Windows (NTLM) login instead of the SQL Server login asked for.
SecretText BuildConnectionString(const ConnectionRequest& request,
                                 std::string_view freeTdsServername = {});

//! The same string with the password left out, for messages and logs: PWD reads "****".
std::string ShownConnectionString(const ConnectionRequest& request,
                                  std::string_view freeTdsServername = {});

}  // namespace platform::sqlserver
