#pragma once

#include <chrono>
#include <memory>
#include <string>

#include "platform/SecretText.h"

namespace varnel::live {

//! How a live catalogue reaches its server, beyond the server text that Connect is given.
struct LiveOptions {
    //! A SQL Server login; when empty the connection uses the identity of the user who runs the
    //! program (Kerberos through the driver).
    std::string user;
    //! The login's password; used only together with `user`. Shared by the runs of one program,
    //! wiped when the last of them lets go; never logged or shown.
    std::shared_ptr<const platform::SecretText> password;
    //! Asks the driver to encrypt the connection.
    bool encrypt = false;
    //! Accepts the server's certificate without validating it (drivers that support it).
    bool trustServerCertificate = false;
    //! The ODBC driver to use; empty picks the first installed of the preferred drivers.
    std::string driver;
    //! The time one statement may run before it is cancelled (0: no limit).
    std::chrono::seconds queryTimeout{30};
};

}  // namespace varnel::live
