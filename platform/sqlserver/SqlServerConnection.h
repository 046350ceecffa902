#pragma once

#include <chrono>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/sqlserver/ConnectionString.h"
#include "platform/sqlserver/ServerProduct.h"

namespace platform::odbc {
class DriverConnection;
class OdbcError;
}  // namespace platform::odbc

namespace platform::sqlserver {

//! One open connection to a SQL Server, as both tools use it: made from what the user typed
//! (a ConnectionRequest), with connection failures that say what happened, the product asked
//! once, and statements whose timeouts name themselves. Every failure throws platform::Error:
//! the driver's or server's number, with a description that never holds the password. A
//! statement or switch that finds the connection gone throws errors::kConnectionLost, naming the
//! server (DescribeLostConnection).
class SqlServerConnection {
public:
    //! One row of a result: each value as text (UTF-8), or nullopt for NULL.
    using Row = std::vector<std::optional<std::string>>;
    //! Text parameters for the `?` markers of a statement, in order; nullopt sends NULL.
    using Parameters = std::vector<std::optional<std::string>>;

    //! The time the login may take unless set otherwise.
    static constexpr std::chrono::seconds kDefaultLoginTimeout{15};
    //! The time one statement may run unless set otherwise.
    static constexpr std::chrono::seconds kDefaultQueryTimeout{30};

    //! Connects as `request` says, waiting at most `loginTimeout` for the server. A refused
    //! connection throws DescribeConnectFailure's error (server, port or instance, cause, the
    //! driver's text); a request the driver cannot carry throws before anything is sent, and so
    //! does a Kerberos login (integratedSecurity, to a server) without a ticket. A certificate
    //! checked through FreeTDS is checked through a section of PrivateFreeTdsConf. Asked for no
    //! encryption, a server that refuses a session that is not encrypted whole is tried once
    //! more with the whole session encrypted (the certificate unchecked, as for the login).
    explicit SqlServerConnection(const ConnectionRequest& request,
                                 std::chrono::seconds loginTimeout = kDefaultLoginTimeout);
    //! Connects with a complete ODBC connection string of any driver, for the tests of other
    //! drivers' servers; failures carry the driver's own text only.
    static std::unique_ptr<SqlServerConnection> OpenOdbc(
        std::string_view connectionString,
        std::chrono::seconds loginTimeout = kDefaultLoginTimeout);
    ~SqlServerConnection();
    SqlServerConnection(const SqlServerConnection&) = delete;
    SqlServerConnection& operator=(const SqlServerConnection&) = delete;

    //! The product behind the connection, asked with kProductQuery the first time and kept.
    ServerProduct Product();

    //! Runs `sql` and returns every row of its first result with columns; later results are
    //! read too, so that an error in a later statement of a batch is thrown, not lost.
    std::vector<Row> Query(std::string_view sql, const Parameters& parameters = {});
    //! Runs `sql` and tells whether its first result with columns had a row, reading the rest.
    bool HasRow(std::string_view sql, const Parameters& parameters = {});
    //! Runs `sql` as a batch and reads every result.
    void Execute(std::string_view sql, const Parameters& parameters = {});
    //! Makes `database` the current database through the driver (SQL_ATTR_CURRENT_CATALOG,
    //! which quotes the name itself). Counts as one statement. Throws with the server's message
    //! for an unknown or refused database.
    void UseDatabase(const std::string& database);

    //! The time one statement may run from now on (0: no limit).
    void SetQueryTimeout(std::chrono::seconds timeout);
    std::chrono::seconds QueryTimeout() const noexcept;
    //! The statements sent since the connection was made, database switches included.
    std::uint64_t StatementCount() const noexcept;

private:
    SqlServerConnection();
    void Open(const ConnectionRequest& request, std::chrono::seconds loginTimeout);
    template <typename Work>
    auto Run(std::string_view sql, const Parameters& parameters, Work work);
    //! Throws DescribeLostConnection's error when `error` of a statement means that the
    //! connection is gone; else returns, for `error` to be thrown as it is.
    void ThrowIfLost(const platform::odbc::OdbcError& error) const;

    std::unique_ptr<platform::odbc::DriverConnection> connection_;
    std::optional<ServerProduct> product_;
    //! The server as messages and the statement log name it (ServerTarget::Shown); empty for a
    //! connection opened from a connection string.
    std::string server_;
    std::uint64_t switches_ = 0;
};

}  // namespace platform::sqlserver
