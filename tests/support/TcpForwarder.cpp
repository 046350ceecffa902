/*
 * Relays TCP connections between a tool and a real server, and can break them on demand. One
 * thread accepts clients and gives each a carrier thread, which waits while the forwarder is held,
 * connects onward and copies bytes both ways until one end stops. The mutex guards held_, cut_ and
 * open_, and the condition variable wakes waiting carriers on Release or Cut. A carrier takes its
 * sockets off open_ before closing them, so Cut can reach them by number from another thread.
 */
#include "tests/support/TcpForwarder.h"

#include <arpa/inet.h>
#include <netdb.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>

#include <algorithm>
#include <cerrno>
#include <memory>
#include <stdexcept>

namespace testsupport {
namespace {

struct AddressListDeleter {
    void operator()(addrinfo* list) const noexcept { freeaddrinfo(list); }
};

// A blocking connection to `host`:`port`, or -1.
int ConnectTo(const std::string& host, std::uint16_t port) {
    // The zeroed family asks for IPv4 and IPv6 alike; the addresses are tried in turn until one
    // connects.
    addrinfo hints{};
    hints.ai_socktype = SOCK_STREAM;
    addrinfo* raw = nullptr;
    if (::getaddrinfo(host.c_str(), std::to_string(port).c_str(), &hints, &raw) != 0) {
        return -1;
    }
    const std::unique_ptr<addrinfo, AddressListDeleter> list(raw);
    for (const addrinfo* address = list.get(); address != nullptr; address = address->ai_next) {
        const int fd =
            ::socket(address->ai_family, address->ai_socktype | SOCK_CLOEXEC, address->ai_protocol);
        if (fd < 0) {
            continue;
        }
        if (::connect(fd, address->ai_addr, address->ai_addrlen) == 0) {
            return fd;
        }
        ::close(fd);
    }
    return -1;
}

// Sends all of `data`; false when the other side is gone.
bool SendAll(int fd, const char* data, std::size_t size) {
    while (size > 0) {
        // Without MSG_NOSIGNAL, writing to a connection the peer has closed would raise SIGPIPE
        // and by default end the whole test program.
        const ssize_t sent = ::send(fd, data, size, MSG_NOSIGNAL);
        if (sent < 0 && errno == EINTR) {
            continue;
        }
        if (sent <= 0) {
            return false;
        }
        // send may take only a part: of 65536 bytes with 40000 sent, 25536 remain for the next
        // round.
        data += sent;
        size -= static_cast<std::size_t>(sent);
    }
    return true;
}

}  // namespace

TcpForwarder::TcpForwarder(std::string host, std::uint16_t port, bool held)
    : host_(std::move(host)), target_(port), held_(held) {
    listener_.Reset(::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0));
    if (listener_.Get() < 0) {
        throw std::runtime_error("the forwarder has no socket");
    }
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    address.sin_port = 0;  // any free port
    socklen_t length = sizeof address;
    // getsockname overwrites `address` with the port the system picked. A throw here leaves no
    // thread to join, since the listener's thread starts only afterwards.
    if (::bind(listener_.Get(), reinterpret_cast<const sockaddr*>(&address), sizeof address) != 0 ||
        ::listen(listener_.Get(), 64) != 0 ||
        ::getsockname(listener_.Get(), reinterpret_cast<sockaddr*>(&address), &length) != 0) {
        throw std::runtime_error("the forwarder cannot listen");
    }
    port_ = ntohs(address.sin_port);
    listening_ = std::thread([this] { Listen(); });
}

TcpForwarder::~TcpForwarder() {
    // Cut comes first because it wakes accept, poll and the held wait; the joins could otherwise
    // block for ever.
    Cut();
    listening_.join();
    // The listener's thread has ended, so no carrier is added any more.
    for (std::thread& carrier : carriers_) {
        carrier.join();
    }
}

std::string TcpForwarder::ServerText() const {
    return "127.0.0.1," + std::to_string(port_);
}

void TcpForwarder::Release() {
    {
        // Changed under the mutex, so that a carrier cannot see the old value, miss the
        // notification and sleep on.
        const std::lock_guard held(mutex_);
        held_ = false;
    }
    released_.notify_all();
}

void TcpForwarder::Cut() {
    {
        const std::lock_guard held(mutex_);
        // A second call does nothing, as when the destructor follows a test's own Cut.
        if (cut_) {
            return;
        }
        cut_ = true;
        // Shut down, not closed: each descriptor is closed by the thread that owns it, so that
        // none is closed twice or after its number was given out again.
        for (const int fd : open_) {
            ::shutdown(fd, SHUT_RDWR);
        }
        ::shutdown(listener_.Get(), SHUT_RDWR);  // ends the listener's accept
    }
    released_.notify_all();
}

bool TcpForwarder::Track(int fd) {
    const std::lock_guard held(mutex_);
    // Cut sweeps open_ under the same mutex, so a socket is either listed in time for the sweep or
    // refused here.
    if (cut_) {
        return false;
    }
    open_.push_back(fd);
    return true;
}

void TcpForwarder::Untrack(int fd) {
    const std::lock_guard held(mutex_);
    open_.erase(std::remove(open_.begin(), open_.end(), fd), open_.end());
}

void TcpForwarder::Listen() {
    for (;;) {
        const int client = ::accept4(listener_.Get(), nullptr, nullptr, SOCK_CLOEXEC);
        if (client < 0) {
            // An interrupted call, or a client that gave up while queued, does not stop the loop;
            // other failures do, such as the one after Cut's shutdown.
            if (errno == EINTR || errno == ECONNABORTED) {
                continue;
            }
            break;
        }
        {
            const std::lock_guard held(mutex_);
            // Catches a client accepted just as Cut ran, which gets no thread.
            if (cut_) {
                ::close(client);
                break;
            }
        }
        ++connections_;
        carriers_.emplace_back([this, client] { Carry(client); });
    }
    // Cut uses the listener's number under this mutex, so closing it needs the mutex too.
    const std::lock_guard held(mutex_);
    listener_.Reset(-1);
}

void TcpForwarder::Carry(int clientFd) {
    const platform::UniqueFd client(clientFd);
    if (!Track(client.Get())) {
        return;
    }
    {
        std::unique_lock held(mutex_);
        // When Cut ends the wait, Track refuses the server's socket below and nothing is
        // forwarded.
        released_.wait(held, [this] { return !held_ || cut_; });
    }
    const platform::UniqueFd server(ConnectTo(host_, target_));
    if (server.Get() >= 0 && Track(server.Get())) {
        pollfd ends[2] = {{client.Get(), POLLIN, 0}, {server.Get(), POLLIN, 0}};
        char buffer[65536];
        for (bool open = true; open;) {
            if (::poll(ends, 2, -1) < 0) {
                open = errno == EINTR;
                continue;
            }
            for (int from = 0; from < 2 && open; ++from) {
                // A hang-up or error sets revents although only POLLIN was asked for; recv then
                // gives what is left, or 0 or -1, which ends the loop.
                if (ends[from].revents == 0) {
                    continue;
                }
                const ssize_t got = ::recv(ends[from].fd, buffer, sizeof buffer, 0);
                // `1 - from` is the opposite end: 0 carries client to server, 1 server to client.
                open = got > 0 && SendAll(ends[1 - from].fd, buffer, static_cast<std::size_t>(got));
            }
        }
        Untrack(server.Get());
    }
    // Must come before `client` is closed on return, since the number could then belong to another
    // socket that Cut would shut down.
    Untrack(client.Get());
    // Either side's end is the other's too.
    ::shutdown(client.Get(), SHUT_RDWR);
    if (server.Get() >= 0) {
        ::shutdown(server.Get(), SHUT_RDWR);
    }
}

}  // namespace testsupport
