#pragma once

#include <chrono>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "generator/live/Session.h"
#include "platform/sqlserver/ConnectionString.h"

namespace platform::sqlserver {
class SqlServerConnection;
}

namespace varnel::live {

//! A Session on one connection of the shared SQL Server path. The database is switched through
//! the driver (SQL_ATTR_CURRENT_CATALOG), which quotes the name itself, and counted as one
//! statement.
class OdbcSession : public Session {
public:
    //! Opens a connection as `request` says. Throws platform::Error from the driver or server.
    explicit OdbcSession(const platform::sqlserver::ConnectionRequest& request);
    //! A session on a connection that is open already.
    explicit OdbcSession(std::unique_ptr<platform::sqlserver::SqlServerConnection> connection);
    ~OdbcSession() override;

    //! Throws the unknown-database error for the empty name without sending anything.
    void UseDatabase(const std::string& database) override;
    std::vector<Row> Query(const std::string& sql) override;
    void Execute(const std::string& sql) override;
    std::uint64_t StatementCount() const override;
    platform::sqlserver::ServerProduct Product() override;

    //! The time one statement may run from now on (0: no limit).
    void SetQueryTimeout(std::chrono::seconds timeout);

private:
    std::unique_ptr<platform::sqlserver::SqlServerConnection> connection_;
    std::optional<std::string> database_;
};

}  // namespace varnel::live
