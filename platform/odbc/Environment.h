#pragma once

#include <string>
#include <vector>

#include "platform/odbc/Handle.h"

namespace platform::odbc {

//! An ODBC environment set to ODBC 3 behaviour. Every Connection owns one.
class Environment {
public:
    //! A configured data source: its name and the description of its driver.
    struct DataSource {
        std::string name;
        std::string driver;
    };

    //! Allocates the environment. Throws OdbcError when the driver manager refuses.
    Environment();

    //! The names of the installed ODBC drivers, as the driver manager lists them
    //! ("ODBC Driver 18 for SQL Server", "FreeTDS", "PostgreSQL Unicode", ...).
    std::vector<std::string> Drivers() const;
    //! The data sources of the user and of the system (odbc.ini), as SQLDataSources lists them.
    std::vector<DataSource> DataSources() const;

    //! The raw environment handle.
    SQLHENV Get() const noexcept { return handle_.Get(); }

private:
    EnvironmentHandle handle_;
};

}  // namespace platform::odbc
