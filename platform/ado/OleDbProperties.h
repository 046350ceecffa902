#pragma once

#include <string>

#include "platform/SecretText.h"
#include "platform/sqlserver/ConnectionString.h"

namespace platform::ado {

//! What an ADO-style connection is opened with: the values of a SQL Server OLE DB connection
//! string, typed. The run hands them over as they are, so no value is ever written into a
//! connection string and read back out of it; each reaches the driver as one value of its own.
struct OleDbProperties {
    //! Data Source: the server as typed (host, host,port, host\instance, or a data source name).
    std::string dataSource;
    //! Initial Catalog; empty for a connection to the server itself.
    std::string database;
    //! User Id.
    std::string userId;
    //! Password; points at the caller's secret, so the properties must not outlive it. None
    //! counts as empty.
    const SecretText* password = nullptr;

    //! The OLE DB connection string that these values stand for, without its Password piece:
    //! "Provider=SQLOLEDB;Data Source=<dataSource>[;Initial Catalog=<database>];User Id=<userId>",
    //! each value inserted unchanged. What a step or a record may show; never read back.
    std::string Shown() const;
};

//! The request that reaches what `properties` names through `driver`: the Data Source read as
//! server text (platform::sqlserver::ServerTarget::Parse; never as an ODBC data source, since an
//! OLE DB Data Source is a server), the Initial Catalog as the database, and the SQL Server
//! login. The request points at `properties`' password, so it must not outlive it. Throws
//! platform::Error for server text that ServerTarget refuses.
//! With `dataSource` given (a name of odbc.ini that the Data Source names, for the command
//! line's users), the request reaches that data source instead.
platform::sqlserver::ConnectionRequest ToConnectionRequest(const OleDbProperties& properties,
                                                           std::string driver,
                                                           const std::string& dataSource = {});

}  // namespace platform::ado
