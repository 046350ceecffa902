#pragma once

#include <chrono>
#include <cstdint>
#include <string>
#include <string_view>

#include "platform/Error.h"
#include "platform/sqlserver/ConnectionString.h"
#include "platform/sqlserver/ServerCertificate.h"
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

//! The same for a connection made as `request` asked, where the driver's own text hides the
//! cause: with Kerberos (`principal` the client's, from KerberosTicket), a principal that has no
//! login on the server, and a service principal that the realm does not know (the one asked
//! for is named); with the certificate checked through FreeTDS, what `trace` (FreeTDS's error
//! lines of the attempt) says of the certificate: an untrusted issuer, another name, expired.
platform::Error DescribeConnectFailure(const ConnectionRequest& request,
                                       const platform::odbc::OdbcError& failure,
                                       std::chrono::seconds loginTimeout,
                                       const std::string& principal, std::string_view trace);

//! The service principal that FreeTDS asks for to reach `request`'s server: its serverSpn, else
//! "MSSQLSvc/host:port" (the instance in place of the port when only that is known).
std::string AskedServicePrincipal(const ConnectionRequest& request);

//! What FreeTDS's error lines `trace` say of a refused certificate, as the end of a sentence
//! ("the server's certificate is not issued for the name \"127.0.0.1\""); empty when they say
//! nothing of one. `request` gives the name and the CAs that were checked against;
//! `certificate`, when the server's could be fetched, the names it is issued for, its issuer and
//! the day it expired.
std::string CertificateCause(const ConnectionRequest& request, std::string_view trace,
                             const ServerCertificate* certificate = nullptr);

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
