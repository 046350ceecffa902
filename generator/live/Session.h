#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "platform/sqlserver/ServerProduct.h"

namespace varnel::live {

//! One open server connection as the live catalogue uses it: switch the current database, run a
//! query whose values come back as text, run a batch. Shared by the server object and every
//! catalogue object that may still send a statement; the connection closes with the last owner.
//! Every failure throws platform::Error carrying the server's number and message.
class Session {
public:
    //! One row of a result: each value as text (UTF-8), or nullopt for NULL.
    using Row = std::vector<std::optional<std::string>>;

    virtual ~Session() = default;
    //! Makes `database` the connection's current database; does nothing when it already is.
    //! Throws with the server's message when the server has no such database or refuses it, and
    //! platform::errors::UnknownDatabase for the empty name, which names no database.
    virtual void UseDatabase(const std::string& database) = 0;
    //! Runs `sql` in the current database and returns every row of its first result.
    virtual std::vector<Row> Query(const std::string& sql) = 0;
    //! Runs `sql` as a batch of its own in the current database.
    virtual void Execute(const std::string& sql) = 0;
    //! How many statements this connection has sent since it opened (catalogue switches included).
    virtual std::uint64_t StatementCount() const = 0;
    //! The product behind the connection, asked once per connection by the shared SQL Server
    //! path.
    virtual platform::sqlserver::ServerProduct Product() = 0;
};

}  // namespace varnel::live
