/*
 * Reads a server's certificate by starting a TDS connection and carrying it just far enough for a
 * TLS handshake. Fetch drives the steps in order: Connect gives the socket, PreLogin settles
 * encryption, GnuTLS runs the handshake through Transport's Push and Pull, and Read copies the
 * names, issuer and expiry out of the session. The Transport borrows the socket, applies one
 * deadline to its waits and keeps the unread rest of a packet between calls. A step that fails
 * makes Fetch return nullopt.
 */
#include "platform/sqlserver/ServerCertificate.h"

#include <gnutls/gnutls.h>
#include <gnutls/x509.h>
#include <netdb.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/time.h>
#include <unistd.h>

#include <array>
#include <cerrno>
#include <cstring>
#include <ctime>
#include <memory>

#include "platform/UniqueFd.h"

namespace platform::sqlserver {
namespace {

using Clock = std::chrono::steady_clock;

constexpr std::uint8_t kPreLogin = 0x12;
constexpr std::size_t kHeader = 8;

struct AddressListDeleter {
    void operator()(addrinfo* list) const noexcept { freeaddrinfo(list); }
};

// Connects `socket` to the first address of `host` that takes the connection within `timeout`;
// false when none does.
bool Connect(const std::string& host, std::uint16_t port, std::chrono::milliseconds timeout,
             platform::UniqueFd& socket) {
    // The address family stays unspecified, so IPv6 and IPv4 addresses are both tried, in the
    // resolver's order. After a false result `socket` may still hold the descriptor of the last
    // attempt; only the result tells whether it is connected.
    addrinfo hints{};
    hints.ai_socktype = SOCK_STREAM;
    addrinfo* raw = nullptr;
    if (::getaddrinfo(host.c_str(), std::to_string(port).c_str(), &hints, &raw) != 0) {
        return false;
    }
    const std::unique_ptr<addrinfo, AddressListDeleter> list(raw);
    for (const addrinfo* address = list.get(); address != nullptr; address = address->ai_next) {
        socket.Reset(::socket(address->ai_family, address->ai_socktype | SOCK_CLOEXEC,
                              address->ai_protocol));
        // Linux bounds a blocking connect by the send timeout.
        const timeval limit{static_cast<time_t>(timeout.count() / 1000),
                            static_cast<suseconds_t>(timeout.count() % 1000 * 1000)};
        // A timeout of 1500 ms becomes 1 s and 500000 µs. The option has to be set before
        // connect() to bound it. If one of the three calls fails, the next address is tried.
        if (socket.Get() >= 0 &&
            ::setsockopt(socket.Get(), SOL_SOCKET, SO_SNDTIMEO, &limit, sizeof limit) == 0 &&
            ::connect(socket.Get(), address->ai_addr, address->ai_addrlen) == 0) {
            return true;
        }
    }
    return false;
}

// The socket of a probe with its deadline; TLS records travel inside pre-login packets until
// the handshake is done, as TDS 7 wants them.
class Transport {
public:
    Transport(int socket, Clock::time_point deadline) : socket_(socket), deadline_(deadline) {}

    // Waits until the socket is ready or the deadline passes. The time left is worked out again
    // after an interrupting signal, so signals do not extend the wait. Less than one whole
    // millisecond is cut to 0 and counts as expired.
    bool Wait(short events) const {
        for (;;) {
            const auto left =
                std::chrono::duration_cast<std::chrono::milliseconds>(deadline_ - Clock::now());
            if (left.count() <= 0) {
                return false;
            }
            pollfd wait{socket_, events, 0};
            const int ready = ::poll(&wait, 1, static_cast<int>(left.count()));
            if (ready < 0 && errno == EINTR) {
                continue;
            }
            return ready > 0;
        }
    }

    // send() may take fewer bytes than offered, so the loop resumes at `done`. MSG_NOSIGNAL turns
    // a connection closed by the peer into an error here instead of a SIGPIPE, which by default
    // ends the process.
    bool SendAll(const std::uint8_t* data, std::size_t size) const {
        for (std::size_t done = 0; done < size;) {
            if (!Wait(POLLOUT)) {
                return false;
            }
            const ssize_t sent = ::send(socket_, data + done, size - done, MSG_NOSIGNAL);
            if (sent <= 0) {
                return false;
            }
            done += static_cast<std::size_t>(sent);
        }
        return true;
    }

    // Gathers exactly `size` bytes, however the stream splits them. A recv() of 0 means the server
    // closed the connection, which is a failure. A `size` of 0 succeeds at once, as ReceivePacket
    // needs for an empty payload.
    bool ReceiveAll(std::uint8_t* data, std::size_t size) const {
        for (std::size_t done = 0; done < size;) {
            if (!Wait(POLLIN)) {
                return false;
            }
            const ssize_t got = ::recv(socket_, data + done, size - done, 0);
            if (got <= 0) {
                return false;
            }
            done += static_cast<std::size_t>(got);
        }
        return true;
    }

    // The 16-bit length counts the header too, so at most 65527 bytes of payload fit; more is
    // refused, not split.
    bool SendPacket(std::uint8_t type, const std::uint8_t* payload, std::size_t size) const {
        if (size + kHeader > 0xffff) {
            return false;
        }
        const auto length = static_cast<std::uint16_t>(size + kHeader);
        // Status 0x01 marks the last packet of a message. The length is big-endian: 18 bytes of
        // payload give 26, sent as 0x00, 0x1a.
        const std::array<std::uint8_t, kHeader> header{type,
                                                       0x01,
                                                       static_cast<std::uint8_t>(length >> 8),
                                                       static_cast<std::uint8_t>(length & 0xff),
                                                       0,
                                                       0,
                                                       1,
                                                       0};
        return SendAll(header.data(), header.size()) && SendAll(payload, size);
    }

    // One packet's payload; false at a failure or the deadline.
    bool ReceivePacket(std::vector<std::uint8_t>& payload) const {
        std::array<std::uint8_t, kHeader> header{};
        if (!ReceiveAll(header.data(), header.size())) {
            return false;
        }
        const std::size_t length = (static_cast<std::size_t>(header[2]) << 8) | header[3];
        // A smaller length would make the subtraction below wrap round to a huge size.
        if (length < kHeader) {
            return false;
        }
        payload.resize(length - kHeader);
        return ReceiveAll(payload.data(), payload.size());
    }

    // For GnuTLS during the handshake: each record out in a pre-login packet, and the
    // payloads of the server's packets in as one stream.
    static ssize_t Push(gnutls_transport_ptr_t self, const void* data, std::size_t size) {
        auto* transport = static_cast<Transport*>(self);
        return transport->SendPacket(kPreLogin, static_cast<const std::uint8_t*>(data), size)
                   ? static_cast<ssize_t>(size)
                   : -1;
    }
    static ssize_t Pull(gnutls_transport_ptr_t self, void* data, std::size_t size) {
        auto* transport = static_cast<Transport*>(self);
        // The next packet is read only when the last one is used up. This is a loop because a
        // packet may have an empty payload, and returning 0 would tell GnuTLS that the stream has
        // ended.
        while (transport->offset_ == transport->pending_.size()) {
            transport->offset_ = 0;
            if (!transport->ReceivePacket(transport->pending_)) {
                transport->pending_.clear();
                return -1;
            }
        }
        // GnuTLS may ask for less than a packet holds: with 100 bytes pending and 5 wanted, 5 are
        // copied and the next call goes on at offset 5.
        const std::size_t n = std::min(size, transport->pending_.size() - transport->offset_);
        std::memcpy(data, transport->pending_.data() + transport->offset_, n);
        transport->offset_ += n;
        return static_cast<ssize_t>(n);
    }

private:
    int socket_;
    Clock::time_point deadline_;
    // The payload of the last packet received; the bytes from offset_ on have not been handed to
    // GnuTLS yet.
    std::vector<std::uint8_t> pending_;
    std::size_t offset_ = 0;
};

struct SessionDeleter {
    void operator()(gnutls_session_t session) const noexcept { gnutls_deinit(session); }
};
struct CredentialsDeleter {
    void operator()(gnutls_certificate_credentials_t credentials) const noexcept {
        gnutls_certificate_free_credentials(credentials);
    }
};
struct CertificateDeleter {
    void operator()(gnutls_x509_crt_t certificate) const noexcept {
        gnutls_x509_crt_deinit(certificate);
    }
};

// Asks for encryption in a pre-login packet; true when the server answers that it encrypts.
bool PreLogin(const Transport& transport) {
    // VERSION (6 bytes) and ENCRYPTION (1 byte: ENCRYPT_ON), after the option table.
    const std::array<std::uint8_t, 18> payload{0x00, 0,    11,   0, 6, 0x01, 0, 17, 0,
                                               1,    0xff, 0x09, 0, 0, 0,    0, 0,  0x01};
    std::vector<std::uint8_t> answer;
    if (!transport.SendPacket(kPreLogin, payload.data(), payload.size()) ||
        !transport.ReceivePacket(answer)) {
        return false;
    }
    // The answer opens with entries of 5 bytes: a token, then an offset and a length of 16 bits
    // each, big-endian, up to the terminator 0xff. In an answer laid out like the request, the
    // entry at 5 has token 0x01 and offset 17, so answer[17] decides.
    for (std::size_t at = 0; at + 5 <= answer.size() && answer[at] != 0xff; at += 5) {
        if (answer[at] == 0x01) {
            const std::size_t offset =
                (static_cast<std::size_t>(answer[at + 1]) << 8) | answer[at + 2];
            // 2: the server does not support encryption.
            return offset < answer.size() && answer[offset] != 0x02;
        }
    }
    // An answer without an ENCRYPTION entry counts as a refusal.
    return false;
}

// Needs a completed handshake, since the chain comes from it and belongs to the session. The
// result holds copies and outlives both.
std::optional<ServerCertificate> Read(gnutls_session_t session) {
    unsigned count = 0;
    const gnutls_datum_t* chain = gnutls_certificate_get_peers(session, &count);
    if (chain == nullptr || count == 0) {
        return std::nullopt;
    }
    gnutls_x509_crt_t raw = nullptr;
    if (gnutls_x509_crt_init(&raw) != GNUTLS_E_SUCCESS) {
        return std::nullopt;
    }
    const std::unique_ptr<gnutls_x509_crt_int, CertificateDeleter> certificate(raw);
    if (gnutls_x509_crt_import(certificate.get(), &chain[0], GNUTLS_X509_FMT_DER) !=
        GNUTLS_E_SUCCESS) {
        return std::nullopt;
    }
    ServerCertificate result;
    for (unsigned i = 0;; ++i) {
        std::array<char, 256> name{};
        // The call overwrites `size` with the name's length, so it starts at the full buffer for
        // each index. A name too long for the buffer gives an error code instead of a kind and is
        // passed over, as are IP addresses and other kinds.
        std::size_t size = name.size();
        const int kind =
            gnutls_x509_crt_get_subject_alt_name(certificate.get(), i, name.data(), &size, nullptr);
        if (kind == GNUTLS_E_REQUESTED_DATA_NOT_AVAILABLE) {
            break;
        }
        if (kind == GNUTLS_SAN_DNSNAME) {
            result.names.emplace_back(name.data(), size);
        }
    }
    if (result.names.empty()) {
        std::array<char, 256> name{};
        std::size_t size = name.size();
        if (gnutls_x509_crt_get_dn_by_oid(certificate.get(), GNUTLS_OID_X520_COMMON_NAME, 0, 0,
                                          name.data(), &size) == GNUTLS_E_SUCCESS) {
            result.names.emplace_back(name.data(), size);
        }
    }
    std::array<char, 512> issuer{};
    std::size_t size = issuer.size();
    // If the issuer cannot be read or does not fit, it stays empty and the rest is still returned.
    if (gnutls_x509_crt_get_issuer_dn(certificate.get(), issuer.data(), &size) ==
        GNUTLS_E_SUCCESS) {
        result.issuer.assign(issuer.data(), size);
    }
    result.notAfter = std::chrono::system_clock::from_time_t(
        gnutls_x509_crt_get_expiration_time(certificate.get()));
    return result;
}

}  // namespace

std::optional<ServerCertificate> ServerCertificate::Fetch(const std::string& host,
                                                          std::uint16_t port,
                                                          std::chrono::milliseconds timeout) {
    platform::UniqueFd socket;
    if (!Connect(host, port, timeout, socket)) {
        return std::nullopt;
    }
    Transport transport(socket.Get(), Clock::now() + timeout);
    if (!PreLogin(transport)) {
        return std::nullopt;
    }
    gnutls_certificate_credentials_t rawCredentials = nullptr;
    if (gnutls_certificate_allocate_credentials(&rawCredentials) != GNUTLS_E_SUCCESS) {
        return std::nullopt;
    }
    const std::unique_ptr<gnutls_certificate_credentials_st, CredentialsDeleter> credentials(
        rawCredentials);
    gnutls_session_t rawSession = nullptr;
    if (gnutls_init(&rawSession, GNUTLS_CLIENT) != GNUTLS_E_SUCCESS) {
        return std::nullopt;
    }
    // Declared after the transport and the credentials, and so destroyed before them: the session
    // points to both without owning them.
    const std::unique_ptr<gnutls_session_int, SessionDeleter> session(rawSession);
    // Nothing is checked here: the certificate is only read, for the message.
    if (gnutls_set_default_priority(session.get()) != GNUTLS_E_SUCCESS ||
        gnutls_credentials_set(session.get(), GNUTLS_CRD_CERTIFICATE, credentials.get()) !=
            GNUTLS_E_SUCCESS) {
        return std::nullopt;
    }
    gnutls_transport_set_ptr(session.get(), &transport);
    gnutls_transport_set_push_function(session.get(), &Transport::Push);
    gnutls_transport_set_pull_function(session.get(), &Transport::Pull);
    int rc = 0;
    // A code that is not fatal, such as a warning alert, calls for another try; a fatal one ends
    // the loop with rc below 0.
    do {
        rc = gnutls_handshake(session.get());
    } while (rc < 0 && gnutls_error_is_fatal(rc) == 0);
    if (rc < 0) {
        return std::nullopt;
    }
    return Read(session.get());
}

// The separator goes in once there is text before it: "db1" and "db2" give "db1, db2", and no
// names give an empty text.
std::string ServerCertificate::NamesShown() const {
    std::string text;
    for (const std::string& name : names) {
        text += (text.empty() ? "" : ", ") + name;
    }
    return text;
}

std::string ServerCertificate::NotAfterShown() const {
    const std::time_t when = std::chrono::system_clock::to_time_t(notAfter);
    std::tm utc{};
    ::gmtime_r(&when, &utc);
    std::array<char, 16> text{};
    std::strftime(text.data(), text.size(), "%Y-%m-%d", &utc);
    return text.data();
}

}  // namespace platform::sqlserver
