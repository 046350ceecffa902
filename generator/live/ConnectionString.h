#pragma once

#include <string>
#include <string_view>

namespace varnel::live {

struct LiveOptions;

//! The drivers whose connection keywords differ; everything else is treated as Microsoft's.
enum class DriverKind { Microsoft, FreeTds };

//! What the connection string is built from.
struct ConnectionTarget {
    //! The server text as typed: host, host\instance, host,port, or a data source name.
    std::string server;
    //! True when `server` names an ODBC data source, whose own settings are then used.
    bool isDataSource = false;
    //! The driver for a connection without data source (and the data source's driver otherwise,
    //! when known); decides the keywords.
    std::string driver;
};

//! The kind of driver named `driver` (a driver or data-source driver description).
DriverKind KindOfDriver(std::string_view driver);

//! The ODBC connection string for `target` with `options`, every value in braces. Microsoft's
//! drivers take the server text whole; for FreeTDS "host,port" (also with a "tcp:" prefix) becomes
//! Server and Port, with TDS version 7.4 and UTF-8 client text. A secure login (empty user) adds
//! Trusted_Connection=Yes for Microsoft's drivers and no login at all for FreeTDS, which then
//! uses Kerberos; a data source keeps its own login unless a user is given. Throws
//! platform::Error for a server, data source or driver text that holds characters no such name
//! can hold (braces, semicolons, equals signs, control characters), and for a login or password
//! that the driver's parser cannot read back unambiguously (a NUL; for FreeTDS also a "}"), and
//! for a FreeTDS port that is not a number from 1 to 65535.
std::string BuildConnectionString(const ConnectionTarget& target, const LiveOptions& options);

}  // namespace varnel::live
