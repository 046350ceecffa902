#include "generator/live/ConnectionString.h"

#include <algorithm>
#include <cctype>
#include <charconv>
#include <cstddef>

#include "generator/live/CatalogueError.h"
#include "generator/live/LiveOptions.h"
#include "platform/Error.h"
#include "platform/odbc/ConnectionString.h"

namespace varnel::live {

namespace {

using platform::odbc::QuoteValue;

bool ContainsNoCase(std::string_view text, std::string_view part) {
    auto it = std::search(text.begin(), text.end(), part.begin(), part.end(), [](char a, char b) {
        return std::tolower(static_cast<unsigned char>(a)) ==
               std::tolower(static_cast<unsigned char>(b));
    });
    return it != text.end();
}

// Driver managers and drivers disagree on how a braced value ends ("}" or "};", with or without
// "}}" escapes), so a name that holds any of these characters could be read as more attributes.
// No host, instance, port, data source or driver name holds them.
void CheckName(std::string_view what, std::string_view name) {
    if (name.empty()) {
        throw platform::Error(CatalogueError::kBadConnectionText, std::string(what) + " is empty.");
    }
    for (char c : name) {
        const auto u = static_cast<unsigned char>(c);
        if (u < 0x20 || u == 0x7f || c == '{' || c == '}' || c == ';' || c == '=') {
            throw platform::Error(CatalogueError::kBadConnectionText,
                                  std::string(what) +
                                      " holds a character that no such name can hold "
                                      "(a brace, semicolon, equals sign or control character).");
        }
    }
}

// FreeTDS ends a braced value at the first "};" and does not undo "}}", so a "}" in a login or
// password could end the value early there; Microsoft's drivers read "}}" back as "}".
void CheckSecret(std::string_view what, std::string_view value, DriverKind kind) {
    if (value.find('\0') != std::string_view::npos) {
        throw platform::Error(CatalogueError::kBadConnectionText,
                              std::string(what) + " holds a NUL character.");
    }
    if (kind == DriverKind::FreeTds && value.find('}') != std::string_view::npos) {
        throw platform::Error(CatalogueError::kBadConnectionText,
                              std::string(what) +
                                  " holds a \"}\", which the FreeTDS driver cannot read back; use "
                                  "Microsoft's ODBC driver or a data source.");
    }
}

// FreeTDS reads neither a "tcp:" prefix nor a ",port" suffix in Server, so they become its own
// keywords; an instance name (host\instance) it resolves itself.
std::string FreeTdsServer(std::string_view server) {
    if (server.size() > 4 && ContainsNoCase(server.substr(0, 4), "tcp:")) {
        server.remove_prefix(4);
    }
    const std::size_t comma = server.rfind(',');
    if (comma == std::string_view::npos) {
        return "Server=" + QuoteValue(server) + ";";
    }
    const std::string_view host = server.substr(0, comma);
    const std::string_view port = server.substr(comma + 1);
    int number = 0;
    const auto [end, error] = std::from_chars(port.data(), port.data() + port.size(), number);
    if (host.empty() || error != std::errc() || end != port.data() + port.size() || number < 1 ||
        number > 65535) {
        throw platform::Error(CatalogueError::kBadConnectionText,
                              "The server name's port is not a number from 1 to 65535.");
    }
    return "Server=" + QuoteValue(host) + ";Port=" + QuoteValue(port) + ";";
}

}  // namespace

DriverKind KindOfDriver(std::string_view driver) {
    if (ContainsNoCase(driver, "freetds") || ContainsNoCase(driver, "tdsodbc")) {
        return DriverKind::FreeTds;
    }
    return DriverKind::Microsoft;
}

std::string BuildConnectionString(const ConnectionTarget& target, const LiveOptions& options) {
    const DriverKind kind = KindOfDriver(target.driver);
    std::string text;
    if (target.isDataSource) {
        CheckName("The data source name", target.server);
        text = "DSN=" + QuoteValue(target.server) + ";";
    } else {
        CheckName("The driver name", target.driver);
        CheckName("The server name", target.server);
        text = "Driver=" + QuoteValue(target.driver) + ";";
        if (kind == DriverKind::FreeTds) {
            text += FreeTdsServer(target.server) + "TDS_Version=7.4;ClientCharset=UTF-8;";
        } else {
            text += "Server=" + QuoteValue(target.server) + ";";
        }
    }

    if (!options.user.empty()) {
        CheckSecret("The login", options.user, kind);
        CheckSecret("The password", options.password, kind);
        text += "UID=" + QuoteValue(options.user) + ";PWD=" + QuoteValue(options.password) + ";";
    } else if (!target.isDataSource && kind == DriverKind::Microsoft) {
        text += "Trusted_Connection=Yes;";
    }
    // FreeTDS without UID and PWD logs in through Kerberos; a data source keeps its own login.

    if (options.encrypt) {
        text += kind == DriverKind::FreeTds ? "Encryption=require;" : "Encrypt=yes;";
    }
    if (options.trustServerCertificate && kind == DriverKind::Microsoft) {
        // FreeTDS has no such keyword: it checks a certificate only when given a CA file.
        text += "TrustServerCertificate=yes;";
    }
    return text;
}

}  // namespace varnel::live
