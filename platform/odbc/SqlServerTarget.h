#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace platform::odbc {

//! What a SQL Server connection names, independent of the driver that reaches it.
struct SqlServerTarget {
    //! The server as written by the user: "host", "host\instance", "host,port" or
    //! "tcp:host,port"; "(local)" and "." name this machine.
    std::string dataSource;
    //! The database to use on connecting; empty for the login's default database.
    std::string database;
    //! The SQL Server login; empty together with trustedConnection for the caller's own identity.
    std::string userId;
    //! The login's password.
    std::string password;
    //! Log in with the caller's own (Windows/Kerberos) identity instead of userId/password.
    bool trustedConnection = false;
};

//! The SQL Server drivers that are used, in order of preference.
inline constexpr const char* kSqlServerDrivers[] = {
    "ODBC Driver 18 for SQL Server",
    "ODBC Driver 17 for SQL Server",
    "FreeTDS",
};

//! The first of kSqlServerDrivers that is in `installedDrivers` (as Environment::Drivers lists
//! them). Throws platform::Error (errors::kNoDriver) when none is installed.
std::string ChooseSqlServerDriver(const std::vector<std::string>& installedDrivers);

//! The ODBC connection string that reaches `target` through `driver`, every value quoted.
//! For FreeTDS the data source is split into Server and Port (or Server and the instance name,
//! which FreeTDS resolves through the SQL Browser) with TDS_Version=7.4 and ClientCharset=UTF-8;
//! Microsoft's drivers take it whole as Server; for Driver 18, whose default would refuse a server
//! without a certificate it trusts, Encrypt=Optional keeps the behaviour of SQLOLEDB and Driver 17
//! (encrypted when the server asks for it) without switching certificate checks off.
//! Throws platform::Error (errors::kInvalidArgument) for an empty data source or a port that is
//! not a number from 1 to 65535.
std::string BuildSqlServerConnectionString(const SqlServerTarget& target, std::string_view driver);

}  // namespace platform::odbc
