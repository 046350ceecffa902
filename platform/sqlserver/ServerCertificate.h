#pragma once

#include <chrono>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace platform::sqlserver {

//! What a server's TLS certificate says of itself, for the message of a refused one.
struct ServerCertificate {
    //! The DNS names of its subject alternative names, else its subject's common name.
    std::vector<std::string> names;
    //! The issuer's distinguished name, e.g. "CN=Babelfish-krb Test CA".
    std::string issuer;
    //! The end of its validity.
    std::chrono::system_clock::time_point notAfter;

    //! Fetches the certificate that the server at `host`:`port` shows in the TLS handshake of
    //! TDS's pre-login, within `timeout`, without checking it; the connection is closed right
    //! after the handshake, so no login is ever sent. nullopt when it cannot be had (no TLS,
    //! no answer, a handshake that fails).
    static std::optional<ServerCertificate> Fetch(const std::string& host, std::uint16_t port,
                                                  std::chrono::milliseconds timeout);
    //! The names joined with ", ", for messages.
    std::string NamesShown() const;
    //! notAfter as "YYYY-MM-DD" (UTC).
    std::string NotAfterShown() const;
};

}  // namespace platform::sqlserver
