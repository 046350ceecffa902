#pragma once

#include <string>
#include <vector>

#include "platform/odbc/Handle.h"

namespace platform::odbc {

//! An ODBC environment set to ODBC 3 behaviour. Every Connection owns one.
class Environment {
public:
    //! Allocates the environment. Throws OdbcError when the driver manager refuses.
    Environment();

    //! The names of the installed ODBC drivers, as the driver manager lists them
    //! ("ODBC Driver 18 for SQL Server", "FreeTDS", "PostgreSQL Unicode", ...).
    std::vector<std::string> Drivers() const;

    //! The raw environment handle.
    SQLHENV Get() const noexcept { return handle_.Get(); }

private:
    EnvironmentHandle handle_;
};

}  // namespace platform::odbc
