#pragma once

#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <deque>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

// A stand-in SQL Server for tests: it takes a TDS client as far as its login packet, records what
// the client sent, and refuses the login. It shows what a real driver makes of a connection string.
//
// What it does on each connection, in order (MS-TDS packet layout: an 8-byte header of type,
// status, big-endian length including the header, SPID, packet id, window; a message is the
// payloads of its packets up to the one with the end-of-message status bit):
//  1. Reads one message. A PRELOGIN message (type 0x12) is answered with a PRELOGIN response
//     (type 0x04) holding VERSION and ENCRYPTION = ENCRYPT_NOT_SUP (2), so that the client sends
//     its login in the clear; then it reads the next message. A client that skips PRELOGIN and
//     sends LOGIN7 first is taken as it is.
//  2. Decodes the LOGIN7 message (type 0x10): the fixed part (length, TDS version, packet size,
//     client version, process id, connection id, four flag bytes, time zone, LCID), then the
//     table of offset/length pairs. Offsets count from the start of the LOGIN7 data and lengths
//     in UTF-16 code units, except the extension and SSPI lengths, which count bytes. The change
//     password pair and the long SSPI length follow the attach-file pair only for TDS 7.2 and
//     later, and only when the fixed part is long enough to hold them. The password and the new
//     password are undone from TDS obfuscation (each byte was nibble-swapped, then XORed with
//     0xA5). Every text is UTF-16LE and becomes UTF-8 (an unpaired surrogate becomes U+FFFD).
//  3. Answers with a reply (type 0x04) of one ERROR token (0xAA: number 18456, state 1, class 14,
//     "Login failed for user '<user>'.", this listener's server name, no procedure, line 1) and a
//     DONE token with the error bit, so the client fails at once with that message.
//
// A message that breaks the layout (a short packet, an offset past the end, an unknown message
// type) ends that connection and is recorded in Problems(); the listener goes on accepting.
//
// Every wait has a bound: the accepting thread stops by itself after its lifetime (and then closes
// its sockets, so later clients are refused at once), each read and
// write gives up after a per-connection timeout, and the destructor stops and joins the thread.
// Connections are served one at a time, which is all a test that connects in turn needs.
namespace platform::odbc::testing {

//! What one LOGIN7 message held, decoded to UTF-8.
struct Login {
    //! The local port of the listener the connection arrived on.
    std::uint16_t port = 0;
    //! The TDS version the client asked for, as sent (0x74000004 for TDS 7.4).
    std::uint32_t tdsVersion = 0;
    //! The client's host name (WSID).
    std::string hostName;
    //! The SQL Server login name; empty when the client uses integrated security.
    std::string userName;
    //! The password, de-obfuscated.
    std::string password;
    //! The application name (APP).
    std::string appName;
    //! The server name the client was given.
    std::string serverName;
    //! The client library's name.
    std::string libraryName;
    //! The language asked for.
    std::string language;
    //! The initial database.
    std::string database;
    //! The database file to attach (AttachDbFilename).
    std::string attachDbFile;
    //! The new password of a change-password login (TDS 7.2 and later), de-obfuscated.
    std::string newPassword;
    //! True when the client asked for integrated security (Kerberos, NTLM) rather than a SQL login.
    bool integratedSecurity = false;
    //! The length in bytes of the integrated-security data the client sent with the login.
    std::size_t sspiLength = 0;
};

//! Listens on the loopback for TDS clients, records their logins and refuses them (see above).
//! Neither copyable nor movable: its thread refers to it.
class TdsLoginListener {
public:
    //! The native number of the error the listener answers every login with.
    static constexpr std::int32_t kLoginFailedNumber = 18456;
    //! The server name the listener gives in its error token.
    static constexpr const char* kServerName = "TdsLoginListener";

    //! Binds `portCount` (at least 1) sockets on 127.0.0.1, each on a port the kernel picks, and
    //! starts accepting on a background thread that stops by itself after `lifetime`. Each read
    //! or write of a connection waits at most `ioTimeout`. Throws std::system_error when a socket
    //! cannot be made and std::invalid_argument when `portCount` is 0.
    explicit TdsLoginListener(std::size_t portCount = 1,
                              std::chrono::milliseconds lifetime = std::chrono::seconds(120),
                              std::chrono::milliseconds ioTimeout = std::chrono::seconds(10));
    TdsLoginListener(const TdsLoginListener&) = delete;
    TdsLoginListener& operator=(const TdsLoginListener&) = delete;
    //! Stops and joins the thread, closes the sockets; never throws.
    ~TdsLoginListener();

    //! The ports listened on, in the order bound; Ports()[0] is Port().
    const std::vector<std::uint16_t>& Ports() const noexcept { return ports_; }
    //! The first port listened on.
    std::uint16_t Port() const noexcept { return ports_.front(); }

    //! Takes the oldest login not yet taken, waiting at most `timeout` for one to arrive;
    //! std::nullopt when none came in time.
    std::optional<Login> WaitForLogin(std::chrono::milliseconds timeout);
    //! The number of connections accepted so far, whether or not they sent a login.
    std::size_t ConnectionCount() const;
    //! The number of PRELOGIN messages answered so far.
    std::size_t PreloginCount() const;
    //! What went wrong with connections so far (malformed or cut-off messages), one text each.
    std::vector<std::string> Problems() const;
    //! The text of the error the listener answers a login by `userName` with.
    static std::string LoginFailedText(const std::string& userName);

    //! Stops accepting, joins the thread and closes the listening sockets; the records stay
    //! readable. Never throws.
    void Stop() noexcept;

private:
    void Run(std::chrono::steady_clock::time_point deadline);
    void Serve(int socket, std::uint16_t port);
    void AddProblem(std::string text);

    std::chrono::milliseconds ioTimeout_;
    std::vector<int> sockets_;
    std::vector<std::uint16_t> ports_;
    int wakeRead_ = -1;
    int wakeWrite_ = -1;

    mutable std::mutex mutex_;
    std::condition_variable arrived_;
    std::deque<Login> logins_;
    std::vector<std::string> problems_;
    std::size_t connections_ = 0;
    std::size_t prelogins_ = 0;
    std::thread thread_;
};

}  // namespace platform::odbc::testing
