#pragma once

#include <chrono>
#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "platform/SecretText.h"
#include "platform/sqlserver/ConnectionString.h"

namespace varnel::live {

//! How a live catalogue reaches its server, beyond the server text that Connect is given.
struct LiveOptions {
    //! A SQL Server login; when empty the connection uses the identity of the user who runs the
    //! program (Kerberos through the driver).
    std::string user;
    //! The login's password; used only together with `user`. Shared by the runs of one program,
    //! wiped when the last of them lets go; never logged or shown.
    std::shared_ptr<const platform::SecretText> password;
    //! Encryption, the certificate check and the service principal of every connection.
    platform::sqlserver::ConnectionSecurity security;
    //! The ODBC driver to use; empty picks the first installed of the preferred drivers.
    std::string driver;
    //! The time one statement may run before it is cancelled (0: no limit).
    std::chrono::seconds queryTimeout{30};
    //! Set: a database's run holds the database's procedure lock from before its catalogue is
    //! read until the connection ends, so that runs on one database take turns; this long at
    //! most is waited for it, zero meaning not at all. Unset (a run that saves nothing): no lock.
    std::optional<std::chrono::seconds> lockTimeout = std::chrono::seconds(120);
    //! Told the database's name when another run holds its lock and the wait begins; may be
    //! empty.
    std::function<void(const std::string& database)> waitingForLock;
};

//! What the procedure lock is called in every database.
inline constexpr const char* kProcedureLock = "Varnel: generated procedures of the database";

}  // namespace varnel::live
