/*
 * Runs a small TDS endpoint on the loopback that reads a client up to its LOGIN7 message, keeps
 * the decoded login and answers with a login failure. The constructor opens the listening sockets
 * and a wake pipe before it starts the one thread, which runs Run; Run polls them all and passes
 * each accepted connection to Serve. Serve frames messages through Channel, parses them with
 * DecodeLogin7 and builds the answer with LoginFailedReply. The thread shares its records with
 * callers under mutex_ and signals arrived_ for each login. Descriptors are closed by callers only
 * after the thread has been joined.
 */
#include "tests/support/TdsLoginListener.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <stdexcept>
#include <string_view>
#include <system_error>

#include "platform/Unicode.h"

namespace platform::odbc::testing {
namespace {

using Clock = std::chrono::steady_clock;
using Bytes = std::vector<std::uint8_t>;

constexpr std::uint8_t kPacketReply = 0x04;
constexpr std::uint8_t kPacketLogin7 = 0x10;
constexpr std::uint8_t kPacketPrelogin = 0x12;
constexpr std::uint8_t kStatusEndOfMessage = 0x01;
constexpr std::size_t kHeaderSize = 8;
// Far above any login a driver sends; it only stops a broken client from filling memory.
constexpr std::size_t kMaxMessage = 1 << 20;

constexpr std::uint8_t kPreloginVersion = 0x00;
constexpr std::uint8_t kPreloginEncryption = 0x01;
constexpr std::uint8_t kPreloginTerminator = 0xFF;
constexpr std::uint8_t kEncryptNotSupported = 0x02;

constexpr std::uint8_t kTokenError = 0xAA;
constexpr std::uint8_t kTokenDone = 0xFD;
constexpr std::uint16_t kDoneError = 0x0002;
constexpr std::uint8_t kLoginFailedState = 1;
constexpr std::uint8_t kLoginFailedClass = 14;

constexpr std::uint8_t kIntegratedSecurity = 0x80;  // OptionFlags2.fIntSecurity
// From this version on, LOGIN7 can hold the new-password pair, and ERROR and DONE have wider
// fields. Plain comparison works because the major version is in the top byte: 0x71000001 <
// 0x72000000 < 0x74000004.
constexpr std::uint32_t kTds72 = 0x72000000;

// Reads errno at the call, so use it directly after the failing system call, before anything else
// can change errno.
std::system_error SystemError(const char* what) {
    return std::system_error(errno, std::generic_category(), what);
}

// Resetting the caller's variable to -1 makes a second close do nothing. Run and the destructor
// both go over sockets_, and a stale number could by then belong to another open file.
void CloseFd(int& fd) noexcept {
    if (fd >= 0) {
        ::close(fd);
        fd = -1;
    }
}

// Closes a descriptor however its scope is left.
class FdGuard {
public:
    explicit FdGuard(int fd) : fd_(fd) {}
    // A copy would close the same descriptor a second time.
    FdGuard(const FdGuard&) = delete;
    FdGuard& operator=(const FdGuard&) = delete;
    ~FdGuard() { CloseFd(fd_); }
    int Get() const noexcept { return fd_; }

private:
    int fd_;
};

// Neither getter checks bounds: the caller must know that the last byte read lies inside `data`.
std::uint16_t Get16Le(const Bytes& data, std::size_t pos) {
    return static_cast<std::uint16_t>(data[pos] | (data[pos + 1] << 8));
}

std::uint32_t Get32Le(const Bytes& data, std::size_t pos) {
    // The casts come before the shifts because a byte promotes to signed int, where shifting 0x80
    // or more by 24 reaches the sign bit. Bytes 04 00 00 74 give 0x74000004.
    return static_cast<std::uint32_t>(data[pos]) | static_cast<std::uint32_t>(data[pos + 1]) << 8 |
           static_cast<std::uint32_t>(data[pos + 2]) << 16 |
           static_cast<std::uint32_t>(data[pos + 3]) << 24;
}

void Put16Le(Bytes& out, std::uint16_t value) {
    out.push_back(static_cast<std::uint8_t>(value & 0xFF));
    out.push_back(static_cast<std::uint8_t>(value >> 8));
}

// Packet lengths and PRELOGIN option offsets are big-endian, unlike LOGIN7 fields and reply
// tokens, which use the Le helpers.
void Put16Be(Bytes& out, std::uint16_t value) {
    out.push_back(static_cast<std::uint8_t>(value >> 8));
    out.push_back(static_cast<std::uint8_t>(value & 0xFF));
}

void Put32Le(Bytes& out, std::uint32_t value) {
    // Low byte first: 18456 is 0x4818 and goes out as 18 48 00 00.
    for (int shift = 0; shift < 32; shift += 8) {
        out.push_back(static_cast<std::uint8_t>((value >> shift) & 0xFF));
    }
}

void PutUtf16(Bytes& out, const std::u16string& text) {
    for (const char16_t unit : text) {
        Put16Le(out, static_cast<std::uint16_t>(unit));
    }
}

// TDS obfuscation swaps each byte's nibbles and XORs it with 0xA5; this is its inverse.
std::uint8_t Deobfuscate(std::uint8_t byte) {
    // The XOR was applied last, so it is undone first. 'p' (0x70) travels as 0xA2; 0xA2 ^ 0xA5 is
    // 0x07, and swapping the nibbles gives 0x70 again.
    const auto x = static_cast<std::uint8_t>(byte ^ 0xA5);
    return static_cast<std::uint8_t>((x << 4) | (x >> 4));
}

// One accepted connection, every read and write of which is bounded by the timeout.
class Channel {
public:
    // Borrows the descriptor, which Serve's FdGuard closes. The timeout applies to each wait for
    // readiness, not to a whole message.
    Channel(int fd, std::chrono::milliseconds timeout) : fd_(fd), timeout_(timeout) {}

    // One whole message: its type and its payloads joined. std::nullopt when the peer closed the
    // connection before the first byte of it.
    std::optional<std::pair<std::uint8_t, Bytes>> ReadMessage() {
        Bytes payload;
        std::optional<std::uint8_t> type;
        for (;;) {
            std::uint8_t header[kHeaderSize];
            // A close is a clean end only while no packet of this message has been read; once
            // `type` is set, ReadExactly throws instead.
            if (!ReadExactly(header, kHeaderSize, !type.has_value())) {
                return std::nullopt;
            }
            // The length counts the header too: bytes 01 00 mean 256, so 248 payload bytes follow.
            const std::size_t length = static_cast<std::size_t>(header[2] << 8 | header[3]);
            // Must precede the subtractions below: they are unsigned, so a length of 4 would wrap
            // round to a huge size.
            if (length < kHeaderSize) {
                throw std::runtime_error("packet length " + std::to_string(length) +
                                         " is shorter than its header");
            }
            if (type && *type != header[0]) {
                throw std::runtime_error("packet type changed within one message");
            }
            type = header[0];
            const std::size_t start = payload.size();
            // Checked before the resize, so an oversized message is refused without allocating for
            // it.
            if (start + length - kHeaderSize > kMaxMessage) {
                throw std::runtime_error("message longer than " + std::to_string(kMaxMessage));
            }
            payload.resize(start + length - kHeaderSize);
            // A packet may be a bare header; it adds no payload but can still carry the
            // end-of-message bit.
            if (length > kHeaderSize) {
                // The result can be ignored: with a clean end not allowed, this either fills the
                // whole range or throws.
                ReadExactly(payload.data() + start, length - kHeaderSize, false);
            }
            if ((header[1] & kStatusEndOfMessage) != 0) {
                return std::make_pair(*type, std::move(payload));
            }
        }
    }

    // Sends `payload` as one message of `type` in a single packet (the answers are small).
    void WriteMessage(std::uint8_t type, const Bytes& payload) {
        Bytes packet;
        packet.push_back(type);
        packet.push_back(kStatusEndOfMessage);
        // The length includes the header: the 18-byte PRELOGIN answer is sent as 26, bytes 00 1A.
        Put16Be(packet, static_cast<std::uint16_t>(kHeaderSize + payload.size()));
        Put16Be(packet, 0);   // SPID
        packet.push_back(1);  // packet id
        packet.push_back(0);  // window
        packet.insert(packet.end(), payload.begin(), payload.end());
        std::size_t done = 0;
        while (done < packet.size()) {
            Wait(POLLOUT);
            // send may take only part of the packet, so `done` marks where the next round goes on.
            // MSG_NOSIGNAL turns a vanished client into an error return rather than a SIGPIPE that
            // would end the test process.
            const ssize_t n = ::send(fd_, packet.data() + done, packet.size() - done, MSG_NOSIGNAL);
            if (n < 0) {
                if (errno == EINTR || errno == EAGAIN) {
                    continue;
                }
                throw SystemError("send");
            }
            done += static_cast<std::size_t>(n);
        }
    }

private:
    // False only when `cleanEndAllowed` and the peer closed before the first byte.
    bool ReadExactly(std::uint8_t* out, std::size_t size, bool cleanEndAllowed) {
        // TCP keeps no packet boundaries, so one recv may return less than asked; the loop
        // collects pieces until `size` bytes are there.
        std::size_t done = 0;
        while (done < size) {
            Wait(POLLIN);
            const ssize_t n = ::recv(fd_, out + done, size - done, 0);
            if (n < 0) {
                if (errno == EINTR || errno == EAGAIN) {
                    continue;
                }
                // A reset before the first byte is treated like an orderly close.
                if (errno == ECONNRESET && cleanEndAllowed && done == 0) {
                    return false;
                }
                throw SystemError("recv");
            }
            if (n == 0) {
                if (cleanEndAllowed && done == 0) {
                    return false;
                }
                throw std::runtime_error("connection closed within a packet");
            }
            done += static_cast<std::size_t>(n);
        }
        return true;
    }

    // Returns on any event, including a hang-up or socket error, and leaves it to the following
    // recv or send to report which it was. An interrupted poll starts again with the full timeout.
    void Wait(short events) {
        pollfd entry{fd_, events, 0};
        for (;;) {
            const int rc = ::poll(&entry, 1, static_cast<int>(timeout_.count()));
            if (rc > 0) {
                return;
            }
            if (rc == 0) {
                throw std::runtime_error("no data from the client within " +
                                         std::to_string(timeout_.count()) + " ms");
            }
            if (errno != EINTR) {
                throw SystemError("poll");
            }
        }
    }

    int fd_;
    std::chrono::milliseconds timeout_;
};

Bytes PreloginResponse() {
    // Two options and the terminator: 5 bytes per option header, then their data.
    constexpr std::uint16_t kDataStart = 2 * 5 + 1;
    constexpr std::uint16_t kVersionLength = 6;
    Bytes out;
    out.push_back(kPreloginVersion);
    Put16Be(out, kDataStart);
    Put16Be(out, kVersionLength);
    out.push_back(kPreloginEncryption);
    // Offsets count from the start of the payload: the version data is at 11, so the encryption
    // byte is at 11 + 6 = 17. The data must be appended in that same order.
    Put16Be(out, kDataStart + kVersionLength);
    Put16Be(out, 1);
    out.push_back(kPreloginTerminator);
    // Version 15.0.2000, subbuild 0: what SQL Server 2019 says.
    for (const std::uint8_t byte : {0x0F, 0x00, 0x07, 0xD0, 0x00, 0x00}) {
        out.push_back(byte);
    }
    out.push_back(kEncryptNotSupported);
    return out;
}

Login DecodeLogin7(const Bytes& data, std::uint16_t port) {
    // The fixed part up to and including the attach-file pair.
    constexpr std::size_t kFixedBase = 86;
    constexpr std::size_t kFixed72 = 94;
    // Covers every fixed read up to the attach-file pair at 82 to 85, so those need no check of
    // their own.
    if (data.size() < kFixedBase) {
        throw std::runtime_error("LOGIN7 of " + std::to_string(data.size()) +
                                 " bytes is shorter than its fixed part");
    }
    const std::uint32_t declared = Get32Le(data, 0);
    // Bytes after the declared length are tolerated, but fields are held to `declared`, which from
    // here on never exceeds the real size.
    if (declared > data.size()) {
        throw std::runtime_error("LOGIN7 says " + std::to_string(declared) + " bytes but holds " +
                                 std::to_string(data.size()));
    }
    Login login;
    login.port = port;
    login.tdsVersion = Get32Le(data, 4);
    // Six 4-byte fields come before the flag bytes, so the first flag byte is at 24 and the second
    // at 25.
    login.integratedSecurity = (data[25] & kIntegratedSecurity) != 0;

    // Reads the offset/length pair at `pairAt` and decodes the text it points to. Offset 94 with 4
    // units covers bytes 94 to 101.
    const auto text = [&](std::size_t pairAt, bool obfuscated) {
        const std::size_t offset = Get16Le(data, pairAt);
        const std::size_t units = Get16Le(data, pairAt + 2);
        // Returns before the range check, so the offset of an empty field is never looked at.
        if (units == 0) {
            return std::string();
        }
        if (offset + units * 2 > declared) {
            throw std::runtime_error("LOGIN7 field at " + std::to_string(pairAt) +
                                     " runs past the end");
        }
        std::u16string utf16;
        for (std::size_t i = 0; i < units; ++i) {
            std::uint8_t low = data[offset + 2 * i];
            std::uint8_t high = data[offset + 2 * i + 1];
            if (obfuscated) {
                low = Deobfuscate(low);
                high = Deobfuscate(high);
            }
            utf16.push_back(static_cast<char16_t>(low | high << 8));
        }
        return platform::Utf16ToUtf8(utf16);
    };

    login.hostName = text(36, false);
    login.userName = text(40, false);
    login.password = text(44, true);
    login.appName = text(48, false);
    login.serverName = text(52, false);
    // 56: the extension block, counted in bytes; not needed here.
    login.libraryName = text(60, false);
    login.language = text(64, false);
    login.database = text(68, false);
    // 72: the client id (6 bytes); 78: the SSPI pair, counted in bytes.
    login.sspiLength = Get16Le(data, 80);
    login.attachDbFile = text(82, false);
    // The first field's offset tells where the fixed part ends.
    if (login.tdsVersion >= kTds72 && data.size() >= kFixed72 && Get16Le(data, 36) >= kFixed72) {
        // This pair takes bytes 86 to 89 and the long SSPI length 90 to 93, which is why the fixed
        // part must reach 94.
        login.newPassword = text(86, true);
        const std::uint32_t sspiLong = Get32Le(data, 90);
        // Zero leaves the 16-bit length read above in force.
        if (sspiLong != 0) {
            login.sspiLength = sspiLong;
        }
    }
    return login;
}

Bytes LoginFailedReply(const std::string& userName, std::uint32_t tdsVersion) {
    const std::u16string message =
        platform::Utf8ToUtf16Replacing(TdsLoginListener::LoginFailedText(userName));
    const std::u16string server = platform::Utf8ToUtf16(TdsLoginListener::kServerName);
    const bool tds72 = tdsVersion >= kTds72;

    // The token body is built on its own first, because its byte length has to be written ahead of
    // it.
    Bytes error;
    Put32Le(error, static_cast<std::uint32_t>(TdsLoginListener::kLoginFailedNumber));
    error.push_back(kLoginFailedState);
    error.push_back(kLoginFailedClass);
    // Counts UTF-16 units, not bytes; the server name below has a one-byte count, 16 for
    // "TdsLoginListener".
    Put16Le(error, static_cast<std::uint16_t>(message.size()));
    PutUtf16(error, message);
    error.push_back(static_cast<std::uint8_t>(server.size()));
    PutUtf16(error, server);
    error.push_back(0);  // no procedure name
    // The line number is 4 bytes from TDS 7.2 on and 2 before; a wrong width would shift
    // everything the client reads after it.
    if (tds72) {
        Put32Le(error, 1);
    } else {
        Put16Le(error, 1);
    }

    Bytes out;
    out.push_back(kTokenError);
    Put16Le(out, static_cast<std::uint16_t>(error.size()));
    out.insert(out.end(), error.begin(), error.end());
    out.push_back(kTokenDone);
    Put16Le(out, kDoneError);
    Put16Le(out, 0);  // current command
    Put32Le(out, 0);  // row count
    // The row count is 8 bytes from TDS 7.2 on, making DONE 13 bytes long instead of 9.
    if (tds72) {
        Put32Le(out, 0);  // its high half
    }
    return out;
}

}  // namespace

TdsLoginListener::TdsLoginListener(std::size_t portCount, std::chrono::milliseconds lifetime,
                                   std::chrono::milliseconds ioTimeout)
    : ioTimeout_(ioTimeout) {
    if (portCount == 0) {
        throw std::invalid_argument("TdsLoginListener needs at least one port");
    }
    try {
        for (std::size_t i = 0; i < portCount; ++i) {
            const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
            if (fd < 0) {
                throw SystemError("socket");
            }
            // Stored before bind and listen, so the handler below closes this socket if either of
            // them fails.
            sockets_.push_back(fd);
            sockaddr_in address{};
            address.sin_family = AF_INET;
            address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
            address.sin_port = 0;  // the kernel picks a free port
            if (::bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof(address)) != 0) {
                throw SystemError("bind");
            }
            // Connections are served in turn; the backlog holds clients that arrive meanwhile.
            if (::listen(fd, 8) != 0) {
                throw SystemError("listen");
            }
            // Only now can the chosen port be asked for. ports_[i] belongs to sockets_[i], a
            // pairing Run depends on.
            socklen_t length = sizeof(address);
            if (::getsockname(fd, reinterpret_cast<sockaddr*>(&address), &length) != 0) {
                throw SystemError("getsockname");
            }
            ports_.push_back(ntohs(address.sin_port));
        }
        int wake[2];
        if (::pipe2(wake, O_CLOEXEC) != 0) {
            throw SystemError("pipe2");
        }
        wakeRead_ = wake[0];
        wakeWrite_ = wake[1];
        // Comes last, since Run uses the sockets, ports and pipe at once. If the thread cannot
        // start, there is none to join, and the handler only has descriptors to close.
        thread_ = std::thread(&TdsLoginListener::Run, this, Clock::now() + lifetime);
    } catch (...) {
        // The destructor does not run for an object whose constructor threw, so everything opened
        // so far is released here.
        for (int& fd : sockets_) {
            CloseFd(fd);
        }
        CloseFd(wakeRead_);
        CloseFd(wakeWrite_);
        throw;
    }
}

TdsLoginListener::~TdsLoginListener() {
    // The thread must be gone before its descriptors are closed, as it may still be polling them.
    Stop();
    for (int& fd : sockets_) {
        CloseFd(fd);
    }
    CloseFd(wakeRead_);
    CloseFd(wakeWrite_);
}

// Can be called again: the extra byte is harmless and a joined thread is skipped. A connection
// being served is finished first, so the join can last as long as that takes.
void TdsLoginListener::Stop() noexcept {
    if (wakeWrite_ >= 0) {
        const char byte = 0;
        // A full pipe already wakes the thread, so a failed write changes nothing.
        [[maybe_unused]] const ssize_t ignored = ::write(wakeWrite_, &byte, 1);
    }
    if (thread_.joinable()) {
        thread_.join();
    }
}

std::optional<Login> TdsLoginListener::WaitForLogin(std::chrono::milliseconds timeout) {
    std::unique_lock lock(mutex_);
    // The condition is tested before waiting and after each wake-up, so a login already queued
    // returns at once, even with a timeout of 0.
    if (!arrived_.wait_for(lock, timeout, [this] { return !logins_.empty(); })) {
        return std::nullopt;
    }
    Login login = std::move(logins_.front());
    logins_.pop_front();
    return login;
}

std::size_t TdsLoginListener::ConnectionCount() const {
    std::lock_guard lock(mutex_);
    return connections_;
}

std::size_t TdsLoginListener::PreloginCount() const {
    std::lock_guard lock(mutex_);
    return prelogins_;
}

std::vector<std::string> TdsLoginListener::Problems() const {
    std::lock_guard lock(mutex_);
    return problems_;
}

std::string TdsLoginListener::LoginFailedText(const std::string& userName) {
    return "Login failed for user '" + userName + "'.";
}

// Takes mutex_ itself, so it must not be called with the lock held: std::mutex is not recursive.
void TdsLoginListener::AddProblem(std::string text) {
    std::lock_guard lock(mutex_);
    problems_.push_back(std::move(text));
}

void TdsLoginListener::Run(Clock::time_point deadline) {
    // Once the thread ends, a client is refused at once rather than left waiting in the backlog.
    struct CloseOnExit {
        std::vector<int>& sockets;
        ~CloseOnExit() {
            for (int& fd : sockets) {
                CloseFd(fd);
            }
        }
    } closeOnExit{sockets_};
    // Slot 0 is the wake pipe, and slot i is sockets_[i - 1].
    std::vector<pollfd> entries;
    entries.push_back({wakeRead_, POLLIN, 0});
    for (const int fd : sockets_) {
        entries.push_back({fd, POLLIN, 0});
    }
    for (;;) {
        // Recomputed each round, so serving clients does not extend the lifetime. The cast
        // truncates: less than 1 ms left counts as expired.
        const auto left =
            std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now());
        if (left.count() <= 0) {
            return;
        }
        // poll may leave revents untouched when interrupted; without the reset, old events would
        // be taken for new ones.
        for (pollfd& entry : entries) {
            entry.revents = 0;
        }
        const int rc = ::poll(entries.data(), entries.size(), static_cast<int>(left.count()));
        if (rc < 0 && errno != EINTR) {
            AddProblem(std::string("poll: ") + std::strerror(errno));
            return;
        }
        // Looked at before the sockets, so a stop wins over waiting clients. The byte is never
        // read and the pipe stays readable.
        if (entries[0].revents != 0) {
            return;  // stopped
        }
        for (std::size_t i = 1; i < entries.size(); ++i) {
            if ((entries[i].revents & POLLIN) == 0) {
                continue;
            }
            const int client = ::accept4(entries[i].fd, nullptr, nullptr, SOCK_CLOEXEC);
            if (client < 0) {
                continue;  // the client gave up already
            }
            {
                std::lock_guard lock(mutex_);
                ++connections_;
            }
            Serve(client, ports_[i - 1]);
        }
    }
}

void TdsLoginListener::Serve(int socket, std::uint16_t port) {
    // Declared outside the try so that the connection closes only after the handler has recorded a
    // problem. A client that sees the close can then find the text in Problems().
    FdGuard guard(socket);
    const std::string where = "connection on port " + std::to_string(port) + ": ";
    try {
        Channel channel(socket, ioTimeout_);
        auto message = channel.ReadMessage();
        if (message && message->first == kPacketPrelogin) {
            channel.WriteMessage(kPacketReply, PreloginResponse());
            {
                std::lock_guard lock(mutex_);
                ++prelogins_;
            }
            message = channel.ReadMessage();
        }
        // Reached both when the client sent nothing at all and when it left after the PRELOGIN
        // answer.
        if (!message) {
            AddProblem(where + "closed before sending LOGIN7");
            return;
        }
        if (message->first != kPacketLogin7) {
            AddProblem(where + "message type " + std::to_string(message->first) +
                       " where LOGIN7 was expected");
            return;
        }
        Login login = DecodeLogin7(message->second, port);
        // Built before `login` is moved into the queue, while its user name is still there.
        const Bytes reply = LoginFailedReply(login.userName, login.tdsVersion);
        {
            std::lock_guard lock(mutex_);
            // Queued before the answer is sent, so a client that has received the refusal can
            // count on its login being recorded. It stays recorded even if sending then fails.
            logins_.push_back(std::move(login));
        }
        arrived_.notify_all();
        channel.WriteMessage(kPacketReply, reply);
    } catch (const std::exception& error) {
        // An exception leaving the thread function would terminate the process; caught here, it
        // ends just this connection.
        AddProblem(where + error.what());
    }
}

}  // namespace platform::odbc::testing
