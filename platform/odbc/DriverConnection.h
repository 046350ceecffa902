#pragma once

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/odbc/Environment.h"
#include "platform/odbc/Handle.h"

namespace platform::odbc {

class Statement;

//! Text parameters for the `?` markers of a statement, in order; std::nullopt sends NULL.
using Parameters = std::vector<std::optional<std::string>>;

//! One ODBC connection with its own environment. Connect, use, Disconnect, and Connect again.
//! Neither copyable nor movable: the statements made on it keep a pointer to it, and it frees
//! their handles when it disconnects, so a statement can never outlive its connection's handle.
//! Every failure throws OdbcError (a platform::Error) with the driver's or server's message.
class DriverConnection {
public:
    //! The login timeout used unless set otherwise.
    static constexpr std::chrono::seconds kDefaultLoginTimeout{15};
    //! The query timeout used unless set otherwise.
    static constexpr std::chrono::seconds kDefaultQueryTimeout{30};

    //! Allocates the environment; not connected yet.
    DriverConnection();
    DriverConnection(const DriverConnection&) = delete;
    DriverConnection& operator=(const DriverConnection&) = delete;
    //! Disconnects if connected; never throws.
    ~DriverConnection();

    //! Connects with a complete ODBC connection string (SQLDriverConnectW, no prompt), waiting at
    //! most LoginTimeout() for the server. Throws OdbcError when the driver or server refuses, and
    //! platform::Error (errors::kObjectOpen) when already connected. The string is not kept, and
    //! the layer's own copies of it are cleared once the driver has it.
    void Connect(std::string_view connectionString);
    //! Frees the handles of every statement made on this connection (those statements then throw
    //! errors::kObjectClosed), then disconnects. Does nothing when not connected. Never throws: a
    //! failed disconnect still leaves the handle freed.
    void Disconnect() noexcept;
    //! True between a successful Connect and the next Disconnect.
    bool IsConnected() const noexcept { return connected_; }
    //! True when the driver reports the connection to its server gone (SQL_ATTR_CONNECTION_DEAD),
    //! as it does after a failed statement on a socket that the server or the network closed.
    //! False when not connected, or when the driver cannot tell.
    bool IsDead() const noexcept;

    //! The time Connect waits for the server (0: no limit). Takes effect at the next Connect.
    //! A negative timeout counts as 0.
    void SetLoginTimeout(std::chrono::seconds timeout) noexcept {
        loginTimeout_ = std::max(timeout, std::chrono::seconds(0));
    }
    std::chrono::seconds LoginTimeout() const noexcept { return loginTimeout_; }
    //! The time one statement may run before the driver cancels it with an error (0: no limit);
    //! applies to statements executed from now on.
    void SetQueryTimeout(std::chrono::seconds timeout) noexcept {
        queryTimeout_ = std::max(timeout, std::chrono::seconds(0));
    }
    std::chrono::seconds QueryTimeout() const noexcept { return queryTimeout_; }

    //! The number of statements this connection has sent to its server (each Execute counts one,
    //! whether it succeeded or not), since it was constructed.
    std::uint64_t StatementCount() const noexcept { return statementCount_; }
    //! The number of statements all connections of the process have sent.
    static std::uint64_t TotalStatementCount() noexcept;

    //! Runs `sql` with `parameters` and returns the statement, positioned before the first row
    //! of its first result. Shorthand for a Statement made on this connection and executed.
    Statement Execute(std::string_view sql, const Parameters& parameters = {});

    //! The name of the driver in use (SQL_DRIVER_NAME, e.g. "libtdsodbc.so"); throws when not
    //! connected.
    std::string DriverName() const;

    //! Makes `database` the current database (SQL_ATTR_CURRENT_CATALOG): the driver sends the
    //! switch itself, with the name quoted as an identifier. Throws OdbcError from the server
    //! for an unknown or refused database, and platform::Error (errors::kObjectClosed) when not
    //! connected.
    void SetCurrentCatalog(const std::string& database);

private:
    friend class Statement;
    //! The raw handle, for the layer's statements only; null when not connected.
    SQLHDBC Handle() const noexcept { return handle_.Get(); }
    void Attach(Statement* statement);
    void Detach(Statement* statement) noexcept;
    void Replace(Statement* from, Statement* to) noexcept;
    void CountStatement() noexcept;

    Environment environment_;
    ConnectionHandle handle_;
    bool connected_ = false;
    std::chrono::seconds loginTimeout_ = kDefaultLoginTimeout;
    std::chrono::seconds queryTimeout_ = kDefaultQueryTimeout;
    std::uint64_t statementCount_ = 0;
    std::vector<Statement*> statements_;
};

}  // namespace platform::odbc
