#pragma once

#include <string>

namespace varnel::live {

//! How a live catalogue reaches its server, beyond the server text that Connect is given.
struct LiveOptions {
    //! A SQL Server login; when empty the connection uses the identity of the user who runs the
    //! program (Kerberos through the driver).
    std::string user;
    //! The login's password; used only together with `user`. Never logged or shown.
    std::string password;
    //! Asks the driver to encrypt the connection.
    bool encrypt = false;
    //! Accepts the server's certificate without validating it (drivers that support it).
    bool trustServerCertificate = false;
    //! The ODBC driver to use; empty picks the first installed of the preferred drivers.
    std::string driver;
};

}  // namespace varnel::live
