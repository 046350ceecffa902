#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "generator/live/Session.h"

namespace platform::odbc {
class Connection;
}

namespace varnel::live {

//! A Session on one ODBC connection. The database is switched through the connection attribute
//! SQL_ATTR_CURRENT_CATALOG, which the driver quotes itself, and counted as one statement.
class OdbcSession : public Session {
public:
    //! Opens a connection with `connectionString`. Throws platform::Error from the driver or
    //! server.
    explicit OdbcSession(std::string_view connectionString);
    ~OdbcSession() override;

    //! Throws the unknown-database error for the empty name without sending anything.
    void UseDatabase(const std::string& database) override;
    std::vector<Row> Query(const std::string& sql) override;
    void Execute(const std::string& sql) override;
    std::uint64_t StatementCount() const override;

private:
    std::unique_ptr<platform::odbc::Connection> connection_;
    std::string database_;
    std::uint64_t switches_ = 0;
};

}  // namespace varnel::live
