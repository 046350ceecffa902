/*
 * Turns a driver's connection failure into an error that names the server, a likely cause and the
 * driver's own text. Both DescribeConnectFailure overloads go through Describe, which picks the
 * opening words and asks Cause for the reason. Cause looks first at what the failure itself says
 * of the login, then opens a fresh TCP connection with ProbeTcp. When that connection succeeds,
 * ReachedButRefused turns to the certificate trace and the Kerberos ticket. The last two functions
 * deal with connections that were open and then went away.
 */
#include "platform/sqlserver/ConnectFailure.h"

#include <fcntl.h>
#include <netdb.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <charconv>
#include <memory>

#include "platform/Errors.h"
#include "platform/UniqueFd.h"
#include "platform/odbc/OdbcError.h"
#include "platform/sqlserver/KerberosTicket.h"
#include "platform/sqlserver/SqlServerDriver.h"

namespace platform::sqlserver {
namespace {

using Clock = std::chrono::steady_clock;

// Lets a unique_ptr own what getaddrinfo returns: the whole linked list is released by one
// freeaddrinfo on its head, so entries must not be used after that.
struct AddressListDeleter {
    void operator()(addrinfo* list) const noexcept { freeaddrinfo(list); }
};

// One address: a non-blocking connect, waited for until `deadline`.
Reachability ProbeAddress(const addrinfo& address, Clock::time_point deadline) {
    // Non-blocking, so that connect returns at once and the wait happens in poll, where the
    // deadline can be kept; a blocking connect would wait as long as the kernel likes.
    const platform::UniqueFd socket(::socket(address.ai_family,
                                             address.ai_socktype | SOCK_NONBLOCK | SOCK_CLOEXEC,
                                             address.ai_protocol));
    if (socket.Get() < 0) {
        return Reachability::Unreachable;
    }
    if (::connect(socket.Get(), address.ai_addr, address.ai_addrlen) == 0) {
        return Reachability::Reachable;
    }
    if (errno == ECONNREFUSED) {
        return Reachability::Refused;
    }
    // EINPROGRESS means that the attempt goes on in the background; any other error here is final
    // for this address.
    if (errno != EINPROGRESS) {
        return Reachability::Unreachable;
    }
    pollfd wait{socket.Get(), POLLOUT, 0};
    // The time left is worked out anew on each pass, so a signal does not lengthen the wait: with
    // 5000 ms allowed and an interruption after 2000 ms, the next poll gets 3000 ms.
    for (;;) {
        const auto left =
            std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now());
        // Less than a whole millisecond counts as nothing left. The check also keeps a negative
        // number from poll, which would take it as a wait without end.
        if (left.count() <= 0) {
            return Reachability::NoAnswer;
        }
        const int ready = ::poll(&wait, 1, static_cast<int>(left.count()));
        if (ready < 0 && errno == EINTR) {
            continue;
        }
        if (ready <= 0) {
            return Reachability::NoAnswer;
        }
        break;
    }
    // The socket becomes writable when the attempt ends, whether it worked or not, so SO_ERROR has
    // to be read to learn which; zero means connected.
    int error = 0;
    socklen_t length = sizeof error;
    if (::getsockopt(socket.Get(), SOL_SOCKET, SO_ERROR, &error, &length) != 0) {
        return Reachability::Unreachable;
    }
    if (error == 0) {
        return Reachability::Reachable;
    }
    return error == ECONNREFUSED ? Reachability::Refused : Reachability::Unreachable;
}

// Either sign is enough: the prefix test takes all of SQLSTATE class 28, and the native number
// catches a refused login reported under another state.
bool IsLoginFailure(const platform::odbc::OdbcError& failure) {
    // 28000 is the SQLSTATE of a refused login; 18456 SQL Server's "Login failed for user".
    return failure.SqlState().rfind("28", 0) == 0 || failure.NativeError() == 18456;
}

bool IsTimeout(const platform::odbc::OdbcError& failure) {
    // HYT00 is ODBC's timeout; 20003 FreeTDS's "Adaptive Server connection timed out".
    return failure.SqlState() == "HYT00" || failure.NativeError() == 20003;
}

std::string Seconds(std::chrono::seconds timeout) {
    return std::to_string(timeout.count()) + (timeout.count() == 1 ? " second" : " seconds");
}

// Babelfish refuses a Kerberos principal that has no login with PostgreSQL's words.
bool IsUnknownPrincipal(const platform::odbc::OdbcError& failure) {
    // Only the wording tells this case apart, so both fragments must be present. Callers ask this
    // only for Kerberos connections, where the role named is the principal.
    const std::string& text = failure.Description();
    return text.find("role \"") != std::string::npos &&
           text.find("does not exist") != std::string::npos;
}

// What the connection asked for beyond the target, where it changes the cause found.
struct Asked {
    // Null when only a target is known, which switches off the Kerberos and certificate causes.
    // The request and the trace are borrowed, so both must outlive this object.
    const ConnectionRequest* request = nullptr;
    std::string principal;
    std::string_view trace;
};

// Used once a probe has shown that the port takes connections and the failure is no timeout, so
// the cause must lie in what follows the TCP connection. The certificate is looked at before the
// Kerberos ticket.
std::string ReachedButRefused(const ServerTarget& target, const Asked& asked) {
    if (asked.request != nullptr) {
        const ConnectionRequest& request = *asked.request;
        // CertificateCause is first asked without a certificate, just to see whether the trace
        // tells of one. Only then is the extra connection made, for at most the 5 seconds given;
        // if it brings nothing, the text does without the issuer and names.
        if (NeedsFreeTdsSection(request) && !CertificateCause(request, asked.trace).empty()) {
            // Read again, unchecked and without a login, for what it says of itself.
            const auto certificate = ServerCertificate::Fetch(
                target.host, target.TcpPort().value_or(ServerTarget::kDefaultPort),
                std::chrono::seconds(5));
            return CertificateCause(request, asked.trace, certificate ? &*certificate : nullptr) +
                   "; nothing was sent to log in";
        }
        if (request.integratedSecurity && !target.IsDataSource()) {
            const std::string spn = AskedServicePrincipal(request);
            // An empty answer means that no problem was found with this service principal, and the
            // general text below is used.
            if (const std::string problem = KerberosTicket::ServicePrincipalProblem(spn);
                !problem.empty()) {
                return "Kerberos has no ticket for the service principal " + spn +
                       " that was asked for (" + problem +
                       "); connect by the server's own name, or name its service principal "
                       "(--server-spn)";
            }
        }
    }
    return "the server did not complete the login";
}

std::string Cause(const ServerTarget& target, const platform::odbc::OdbcError& failure,
                  std::chrono::seconds loginTimeout, const Asked& asked) {
    const bool kerberos = asked.request != nullptr && asked.request->integratedSecurity;
    // Must come before the general login check: a failure that matches both would otherwise be
    // told as a plain failed login, without saying that the principal has no login.
    if (kerberos && IsUnknownPrincipal(failure)) {
        return "the login failed: the Kerberos principal " +
               (asked.principal.empty() ? std::string("of your ticket") : asked.principal) +
               " has no login on the server";
    }
    if (IsLoginFailure(failure)) {
        return kerberos && !asked.principal.empty()
                   ? "the login failed for the Kerberos principal " + asked.principal
                   : "the login failed";
    }
    // For a data source nothing is probed; the cause rests on the driver's failure alone.
    if (target.IsDataSource()) {
        return IsTimeout(failure) ? "no answer within " + Seconds(loginTimeout)
                                  : "the driver could not connect";
    }
    const auto port = target.TcpPort();
    // Without a port (a named instance), only the name can be checked here; the port comes from
    // the server's browser service.
    const auto probeTimeout = std::min<std::chrono::milliseconds>(
        std::chrono::seconds(5), std::max(loginTimeout, std::chrono::seconds(1)));
    // The probe gets the login timeout held between 1 and 5 seconds: 0 becomes 1, 3 stays 3 and 15
    // becomes 5.
    const Reachability reach =
        ProbeTcp(target.host, port.value_or(ServerTarget::kDefaultPort), probeTimeout);
    if (reach == Reachability::NameDoesNotResolve) {
        return "the name \"" + target.host + "\" does not resolve";
    }
    // Without a port the probe went to the default one, so apart from the name check its result
    // says nothing of the instance and is dropped. Past this point port has a value, which the
    // switch relies on.
    if (!port) {
        return IsTimeout(failure)
                   ? "no answer within " + Seconds(loginTimeout)
                   : "the instance's port could not be found (is its browser service, UDP port "
                     "1434, reachable?)";
    }
    switch (reach) {
        case Reachability::Refused:
            return "the connection was refused (nothing listens on port " + std::to_string(*port) +
                   ")";
        case Reachability::NoAnswer:
            return "no answer within " + Seconds(loginTimeout);
        case Reachability::Reachable:
            // The probe got through although the driver failed, so a timeout here means a server
            // that accepts connections but stays silent.
            return IsTimeout(failure)
                       ? "the server took the connection but gave no answer within " +
                             Seconds(loginTimeout)
                       : ReachedButRefused(target, asked);
        default:
            return "the network could not reach it";
    }
}

}  // namespace

// The addresses share one deadline, and the first that connects ends the search. Otherwise the
// most telling result is kept.
Reachability ProbeTcp(const std::string& host, std::uint16_t port,
                      std::chrono::milliseconds timeout) {
    addrinfo hints{};
    hints.ai_socktype = SOCK_STREAM;
    hints.ai_family = AF_UNSPEC;
    addrinfo* raw = nullptr;
    const std::string service = std::to_string(port);
    const int rc = ::getaddrinfo(host.c_str(), service.c_str(), &hints, &raw);
    const std::unique_ptr<addrinfo, AddressListDeleter> list(raw);
    if (rc != 0) {
        // A temporary resolver failure (EAI_AGAIN) is also told as a name that does not resolve.
        return rc == EAI_NONAME || rc == EAI_NODATA || rc == EAI_FAIL || rc == EAI_AGAIN
                   ? Reachability::NameDoesNotResolve
                   : Reachability::Unreachable;
    }
    const auto deadline = Clock::now() + timeout;
    // The weakest result, so whatever an address finds may replace it. Refused then silent gives
    // NoAnswer, silent then refused stays NoAnswer, and refused then unreachable stays Refused.
    Reachability best = Reachability::Unreachable;
    for (const addrinfo* address = list.get(); address != nullptr; address = address->ai_next) {
        const Reachability reach = ProbeAddress(*address, deadline);
        if (reach == Reachability::Reachable) {
            return reach;
        }
        // "Refused" says more than "unreachable"; a silent address more than both.
        if (reach == Reachability::NoAnswer || best == Reachability::Unreachable) {
            best = reach;
        }
    }
    return best;
}

namespace {

platform::Error Describe(const ServerTarget& target, const platform::odbc::OdbcError& failure,
                         std::chrono::seconds loginTimeout, const Asked& asked) {
    const bool kerberos = asked.request != nullptr && asked.request->integratedSecurity;
    // These are the same tests that choose the login causes in Cause; keep the two in step, or the
    // opening words and the cause will contradict each other.
    const std::string verb = IsLoginFailure(failure) || (kerberos && IsUnknownPrincipal(failure))
                                 ? "Cannot log in to "
                                 : "Cannot connect to ";
    return platform::Error(failure.Number(), verb + target.Shown() + ": " +
                                                 Cause(target, failure, loginTimeout, asked) +
                                                 ". " + failure.Description());
}

bool HasLine(std::string_view trace, std::string_view text) {
    return trace.find(text) != std::string_view::npos;
}

}  // namespace

platform::Error DescribeConnectFailure(const ServerTarget& target,
                                       const platform::odbc::OdbcError& failure,
                                       std::chrono::seconds loginTimeout) {
    return Describe(target, failure, loginTimeout, Asked{});
}

platform::Error DescribeConnectFailure(const ConnectionRequest& request,
                                       const platform::odbc::OdbcError& failure,
                                       std::chrono::seconds loginTimeout,
                                       const std::string& principal, std::string_view trace) {
    return Describe(request.target, failure, loginTimeout, Asked{&request, principal, trace});
}

// A serverSpn is returned as it stands. Otherwise host db1 with port 1450 gives
// "MSSQLSvc/db1:1450", and with only the instance SALES known "MSSQLSvc/db1:SALES".
std::string AskedServicePrincipal(const ConnectionRequest& request) {
    if (!request.serverSpn.empty()) {
        return request.serverSpn;
    }
    const ServerTarget& target = request.target;
    const auto port = target.TcpPort();
    return "MSSQLSvc/" + target.host + ":" + (port ? std::to_string(*port) : target.instance);
}

std::string CertificateCause(const ConnectionRequest& request, std::string_view trace,
                             const ServerCertificate* certificate) {
    // GnuTLS's verification status bits, as FreeTDS traces them ("Certificate status: 66").
    constexpr unsigned kSignerNotFound = 1u << 6;
    constexpr unsigned kSignerNotCa = 1u << 7;
    constexpr unsigned kNotActivated = 1u << 9;
    constexpr unsigned kExpired = 1u << 10;
    constexpr unsigned kUnexpectedOwner = 1u << 14;
    const std::string name =
        request.hostNameInCertificate.empty() ? request.target.host : request.hostNameInCertificate;
    // Built ahead because two findings lead to it: the trace's own line about the host name and
    // the status bit for an unexpected owner.
    const std::string notForName = certificate != nullptr && !certificate->names.empty()
                                       ? "the server's certificate is issued for " +
                                             certificate->NamesShown() + ", not for the name \"" +
                                             name + "\" (connect by the name it is issued for)"
                                       : "the server's certificate is not issued for the name \"" +
                                             name + "\" (connect by the name it is issued for)";
    if (HasLine(trace, "Certificate hostname does not match")) {
        return notForName;
    }
    constexpr std::string_view kStatus = "Certificate status: ";
    const auto at = trace.find(kStatus);
    // Without a status the trace may still tell of a failed handshake. The empty string otherwise
    // tells ReachedButRefused to look for another cause.
    if (at == std::string_view::npos) {
        return HasLine(trace, "handshake failed") ? "the TLS handshake with the server failed"
                                                  : std::string();
    }
    unsigned status = 0;
    const char* begin = trace.data() + at + kStatus.size();
    // Reading stops at the first character that is no digit. If no number can be read, status
    // stays 0 and the last message below is used.
    std::from_chars(begin, trace.data() + trace.size(), status);
    const std::string trusted = request.caFile.empty() ? "the system's trusted CAs"
                                                       : "the CAs of the file " + request.caFile;
    // Several bits can be set, and the first match decides: 66 is 64 + 2, so the signer was not
    // found; 1090 is 1024 + 64 + 2, expired as well, yet the issuer is named.
    if ((status & (kSignerNotFound | kSignerNotCa)) != 0) {
        const std::string checked = " (checked against " + trusted + ")";
        if (certificate != nullptr && !certificate->issuer.empty()) {
            return "the server's certificate is issued by " + certificate->issuer +
                   ", which is not a CA that is trusted" + checked;
        }
        return "the server's certificate is not issued by a CA that is trusted" + checked;
    }
    if ((status & kExpired) != 0) {
        return certificate != nullptr
                   ? "the server's certificate expired on " + certificate->NotAfterShown()
                   : "the server's certificate has expired";
    }
    if ((status & kNotActivated) != 0) {
        return "the server's certificate is not valid yet";
    }
    if ((status & kUnexpectedOwner) != 0) {
        return notForName;
    }
    // Reached when none of the bits above is set, as with 258 (256 + 2); the number is shown so
    // that it can be looked up.
    return "the server's certificate was refused (GnuTLS status " + std::to_string(status) + ")";
}

// The states are compared whole, so another state of class 08 counts as a loss only when
// connectionDead is true.
bool MeansConnectionLost(const platform::odbc::OdbcError& failure, bool connectionDead) {
    const std::string& state = failure.SqlState();
    return state == "08S01" || state == "08003" || state == "08007" || connectionDead;
}

// Unlike Describe, this replaces the driver's error number with kConnectionLost, so callers can
// recognise a lost connection whatever the driver reported.
platform::Error DescribeLostConnection(std::string_view server,
                                       const platform::odbc::OdbcError& failure) {
    return platform::Error(errors::kConnectionLost, "The connection to " + std::string(server) +
                                                        " was lost. " + failure.Description());
}

}  // namespace platform::sqlserver
