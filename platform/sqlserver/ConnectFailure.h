#pragma once

#include <chrono>
#include <cstdint>
#include <string>
#include <string_view>

#include "platform/Error.h"
#include "platform/sqlserver/ServerTarget.h"

namespace platform::odbc {
class OdbcError;
}

namespace platform::sqlserver {

//! What a TCP connection attempt to a server found.
enum class Reachability {
    //! The host name has no address.
    NameDoesNotResolve,
    //! Every address refused the connection: nothing listens on the port.
    Refused,
    //! No address answered within the time given.
    NoAnswer,
    //! A connection was made (and closed again at once).
    Reachable,
    //! Some other network failure.
    Unreachable,
};

//! Tries a TCP connection to `host`:`port`, each address in turn, for at most `timeout` in all,
//! and closes it again at once; sends nothing.
Reachability ProbeTcp(const std::string& host, std::uint16_t port,
                      std::chrono::milliseconds timeout);

//! The error for a connection to `target` that the driver refused with `failure`: the same
//! number, and a description that names the server with its port or instance, then the cause
//! (the name does not resolve, the connection was refused, no answer within the login timeout,
//! the login failed), then the driver's own text. The cause of a network failure is found with
//! ProbeTcp where a port is known.
platform::Error DescribeConnectFailure(const ServerTarget& target,
                                       const platform::odbc::OdbcError& failure,
                                       std::chrono::seconds loginTimeout);

//! True when `failure` of a statement on an open connection means that the connection is gone:
//! its SQLSTATE is one of class 08 that tells of the link (08S01 communication link failure,
//! 08003 connection not open, 08007 connection failure during a transaction), or
//! `connectionDead` says that the driver reports the connection dead. FreeTDS answers the first
//! statement after the server closed the socket with "Unknown error" (HY000), and only its state
//! of the connection tells that error apart; and it gives 08004 for a database that does not
//! exist (911) on a connection that stays up, which is no lost connection.
bool MeansConnectionLost(const platform::odbc::OdbcError& failure, bool connectionDead);

//! The error for a connection to `server` (as ServerTarget::Shown names it) that was lost:
//! errors::kConnectionLost, "The connection to SERVER was lost. " and the driver's own text.
platform::Error DescribeLostConnection(std::string_view server,
                                       const platform::odbc::OdbcError& failure);

}  // namespace platform::sqlserver
