#pragma once

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "platform/UniqueFd.h"

namespace testsupport {

//! A server that can be made to go away, for the tests of a tool whose server is lost in the
//! middle of a run: a listener on a loopback port of its own that forwards every connection to
//! `host`:`port` (the real server) and back. Cut closes every connection it carries, both ways,
//! and the listener, as a server that is killed or a network that fails would; the real server
//! itself goes on. A tool reaches it as a user types it, with ServerText.
class TcpForwarder {
public:
    //! Listens on 127.0.0.1 on a free port. When `held`, connections are taken but not forwarded
    //! until Release: the tool waits in its login meanwhile.
    TcpForwarder(std::string host, std::uint16_t port, bool held = false);
    //! Cuts, and waits for its threads.
    ~TcpForwarder();
    TcpForwarder(const TcpForwarder&) = delete;
    TcpForwarder& operator=(const TcpForwarder&) = delete;

    //! The server text that reaches the real server through it: "127.0.0.1,<port>".
    std::string ServerText() const;
    //! Its loopback port.
    std::uint16_t Port() const noexcept { return port_; }
    //! Forwards the connections held since it was made, and every later one.
    void Release();
    //! Closes every connection, and the listener: a new connection is refused.
    void Cut();
    //! The connections it has taken so far.
    std::size_t Connections() const noexcept { return connections_.load(); }

private:
    void Listen();
    //! Forwards the connection of `client` (taken over) until either side or Cut ends it.
    void Carry(int client);
    //! Adds `fd` to open_, or returns false when the forwarder has been cut.
    bool Track(int fd);
    void Untrack(int fd);

    std::string host_;
    std::uint16_t target_;
    std::uint16_t port_ = 0;
    platform::UniqueFd listener_;
    std::mutex mutex_;
    std::condition_variable released_;
    bool held_;
    bool cut_ = false;
    //! Every socket open now, client's and server's, so that Cut can close them.
    std::vector<int> open_;
    std::atomic<std::size_t> connections_{0};
    //! The connections' threads; only the listener's thread adds to it.
    std::vector<std::thread> carriers_;
    std::thread listening_;
};

}  // namespace testsupport
