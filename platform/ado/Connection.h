#pragma once

#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "platform/ado/OleDbProperties.h"
#include "platform/sqlserver/ServerProduct.h"

namespace platform::ado {

class Recordset;

//! The product behind a connection, as the shared SQL Server path tells it.
using ServerProduct = platform::sqlserver::ServerProduct;

//! An ADO-style database connection: opened with the values of an OLE DB connection string, used
//! for commands, closed, and opened again with other values. Every failure throws platform::Error
//! whose description is the driver's or server's message; it never holds the password.
class Connection {
public:
    virtual ~Connection() = default;
    //! Opens the connection that `properties` describe (server, catalogue, login, password).
    //! Neither they nor the password are kept after the call.
    virtual void Open(const OleDbProperties& properties) = 0;
    //! Sends `commandText` as one statement, with `parameters` bound as text to its `?` markers in
    //! order, and returns its result.
    virtual std::unique_ptr<Recordset> Execute(const std::string& commandText,
                                               const std::vector<std::string>& parameters = {}) = 0;
    //! One row of a query's result: each value as text, nullopt for NULL.
    using Row = std::vector<std::optional<std::string>>;
    //! Sends `commandText` as Execute does and returns every row of its first result. A
    //! connection that cannot read rows throws platform::Error.
    virtual std::vector<Row> Query(const std::string& commandText,
                                   const std::vector<std::string>& parameters = {});
    //! Closes the connection; it can be opened again.
    virtual void Close() = 0;
    //! True between a successful Open and the next Close.
    virtual bool IsOpen() const = 0;
    //! The product that the open connection reaches. May send one query the first time it is
    //! asked after an Open; throws platform::Error when not open or when that query fails. A
    //! connection that cannot tell products apart reaches SQL Server.
    virtual ServerProduct Product() { return ServerProduct::SqlServer; }
};

}  // namespace platform::ado
