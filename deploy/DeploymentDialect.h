#pragma once

#include <string>

#include "platform/ado/Connection.h"

namespace brindle {

//! Everything the deployment run says or does differently for one kind of server; chosen for
//! each server when its connection first opens. SQL Server gets the run exactly as it always
//! was. Babelfish for PostgreSQL needs three changes: its sys views and sysobjects give names in
//! lower case (compared case-sensitively), it cannot read another database's sysobjects
//! ("Cross-DB system view query is not currently supported"), and it refuses DDL on another
//! database's objects even to a sysadmin ("permission denied for schema <db>_dbo").
class DeploymentDialect {
public:
    //! The dialect for `product`; lives for the whole program.
    static const DeploymentDialect& For(platform::ado::ServerProduct product);

    //! The query with a row when the database named by its one parameter (the plain name)
    //! exists. It may run on any connection of the server.
    const std::string& DatabaseQuery() const { return databaseQuery_; }
    //! The query with a row when an object of any kind named by its one parameter (the plain
    //! name) exists in `database`, given as written in a statement. It runs on the server
    //! connection or on any database's connection.
    std::string ObjectQuery(const std::string& database) const {
        return objectQueryStart_ + database + objectQueryEnd_;
    }
    //! True when a database's table statements must run on a connection whose catalogue is that
    //! database, so the connection moves to it before its tables rather than after them.
    bool TablesOnOwnCatalogue() const { return tablesOnOwnCatalogue_; }

private:
    DeploymentDialect(std::string databaseQuery, std::string objectQueryStart,
                  std::string objectQueryEnd, bool tablesOnOwnCatalogue);

    std::string databaseQuery_;
    std::string objectQueryStart_;
    std::string objectQueryEnd_;
    bool tablesOnOwnCatalogue_;
};

}  // namespace brindle
