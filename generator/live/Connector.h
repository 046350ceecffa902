#pragma once

#include <memory>
#include <string>
#include <vector>

#include "platform/sqlserver/ConnectionString.h"

namespace varnel::live {

class Session;

//! What the live server object needs from the ODBC driver manager: the configured data sources,
//! the installed drivers, and a way to open a connection. OdbcConnector is the real one; tests
//! give their own.
class Connector {
public:
    //! A configured ODBC data source: its name and the description of its driver.
    struct DataSource {
        std::string name;
        std::string driver;
    };

    virtual ~Connector() = default;
    //! The data sources of the user and of the system.
    virtual std::vector<DataSource> DataSources() = 0;
    //! The names of the installed drivers.
    virtual std::vector<std::string> Drivers() = 0;
    //! Opens a connection as `request` says. Throws platform::Error with the server's number and
    //! a message that names the server and the cause when the driver or the server refuses.
    virtual std::shared_ptr<Session> Open(
        const platform::sqlserver::ConnectionRequest& request) = 0;
};

}  // namespace varnel::live
