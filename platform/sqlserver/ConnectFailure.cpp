#include "platform/sqlserver/ConnectFailure.h"

#include <fcntl.h>
#include <netdb.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <memory>

#include "platform/Errors.h"
#include "platform/UniqueFd.h"
#include "platform/odbc/OdbcError.h"

namespace platform::sqlserver {
namespace {

using Clock = std::chrono::steady_clock;

struct AddressListDeleter {
    void operator()(addrinfo* list) const noexcept { freeaddrinfo(list); }
};

// One address: a non-blocking connect, waited for until `deadline`.
Reachability ProbeAddress(const addrinfo& address, Clock::time_point deadline) {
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
    if (errno != EINPROGRESS) {
        return Reachability::Unreachable;
    }
    pollfd wait{socket.Get(), POLLOUT, 0};
    for (;;) {
        const auto left =
            std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now());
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

std::string Cause(const ServerTarget& target, const platform::odbc::OdbcError& failure,
                  std::chrono::seconds loginTimeout) {
    if (IsLoginFailure(failure)) {
        return "the login failed";
    }
    if (target.IsDataSource()) {
        return IsTimeout(failure) ? "no answer within " + Seconds(loginTimeout)
                                  : "the driver could not connect";
    }
    const auto port = target.TcpPort();
    // Without a port (a named instance), only the name can be checked here; the port comes from
    // the server's browser service.
    const auto probeTimeout = std::min<std::chrono::milliseconds>(
        std::chrono::seconds(5), std::max(loginTimeout, std::chrono::seconds(1)));
    const Reachability reach =
        ProbeTcp(target.host, port.value_or(ServerTarget::kDefaultPort), probeTimeout);
    if (reach == Reachability::NameDoesNotResolve) {
        return "the name \"" + target.host + "\" does not resolve";
    }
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
            return IsTimeout(failure)
                       ? "the server took the connection but gave no answer within " +
                             Seconds(loginTimeout)
                       : "the server did not complete the login";
        default:
            return "the network could not reach it";
    }
}

}  // namespace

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
        return rc == EAI_NONAME || rc == EAI_NODATA || rc == EAI_FAIL || rc == EAI_AGAIN
                   ? Reachability::NameDoesNotResolve
                   : Reachability::Unreachable;
    }
    const auto deadline = Clock::now() + timeout;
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

platform::Error DescribeConnectFailure(const ServerTarget& target,
                                       const platform::odbc::OdbcError& failure,
                                       std::chrono::seconds loginTimeout) {
    const std::string verb = IsLoginFailure(failure) ? "Cannot log in to " : "Cannot connect to ";
    return platform::Error(failure.Number(), verb + target.Shown() + ": " +
                                                 Cause(target, failure, loginTimeout) + ". " +
                                                 failure.Description());
}

bool MeansConnectionLost(const platform::odbc::OdbcError& failure, bool connectionDead) {
    const std::string& state = failure.SqlState();
    return state == "08S01" || state == "08003" || state == "08007" || connectionDead;
}

platform::Error DescribeLostConnection(std::string_view server,
                                       const platform::odbc::OdbcError& failure) {
    return platform::Error(errors::kConnectionLost, "The connection to " + std::string(server) +
                                                        " was lost. " + failure.Description());
}

}  // namespace platform::sqlserver
