/*
 * Turns a typed server name into a host with an optional instance and port, or a data source name
 * into a target that holds that name alone, and words targets for messages. Parse peels its text
 * from the outside in: spaces, a "tcp:" prefix, the port after the last comma, the instance after
 * the backslash; what is left is the host. Text that breaks a rule throws, so no half-filled
 * target is returned.
 */
#include "platform/sqlserver/ServerTarget.h"

#include <algorithm>
#include <cctype>
#include <charconv>

#include "platform/AsciiCase.h"
#include "platform/Error.h"
#include "platform/Errors.h"

namespace platform::sqlserver {
namespace {

[[noreturn]] void Refuse(std::string_view text, const std::string& why) {
    throw platform::Error(errors::kBadConnectionText,
                          "The server name \"" + std::string(text) + "\" " + why);
}

// Returns a view into the caller's text, not a copy. The casts are needed because std::isspace is
// undefined for negative values.
std::string_view Trim(std::string_view text) {
    while (!text.empty() && std::isspace(static_cast<unsigned char>(text.front()))) {
        text.remove_prefix(1);
    }
    while (!text.empty() && std::isspace(static_cast<unsigned char>(text.back()))) {
        text.remove_suffix(1);
    }
    return text;
}

// No host, instance or data source name holds these, and a driver's connection-string parser
// could read them as the end of the value or as keywords of their own.
void CheckCharacters(std::string_view whole, std::string_view part) {
    for (const char c : part) {
        // Without the cast, a byte of 0x80 or more, as in a UTF-8 name, would be negative where
        // char is signed and be refused as a control character.
        const auto u = static_cast<unsigned char>(c);
        if (u < 0x20 || u == 0x7f || c == '{' || c == '}' || c == ';' || c == '=') {
            Refuse(whole,
                   "holds a character that no server name holds (a brace, semicolon, equals sign "
                   "or control character).");
        }
    }
}

// SQL Server's names for this machine; the drivers on Linux know only "localhost".
std::string LocalHost(std::string_view host) {
    if (host == "." || platform::EqualsIgnoringAsciiCase(host, "(local)")) {
        return "localhost";
    }
    return std::string(host);
}

}  // namespace

ServerTarget ServerTarget::Parse(std::string_view typed) {
    std::string_view text = Trim(typed);
    if (text.empty()) {
        throw platform::Error(errors::kBadConnectionText, "The server name is empty.");
    }
    CheckCharacters(typed, text);
    if (text.size() > 4 && platform::EqualsIgnoringAsciiCase(text.substr(0, 4), "tcp:")) {
        text = Trim(text.substr(4));  // TCP is the only protocol there is on Linux
    }

    ServerTarget target;
    std::string_view hostPart = text;
    if (const auto comma = text.rfind(','); comma != std::string_view::npos) {
        const std::string_view port = Trim(text.substr(comma + 1));
        unsigned number = 0;
        // from_chars accepts no plus sign and stops at the first non-digit, so "14x" fails the
        // test of `end`; a number too large for unsigned sets `error`. "db1,1433\SALES" is refused
        // here as well, because the instance has to come before the comma.
        const auto [end, error] = std::from_chars(port.data(), port.data() + port.size(), number);
        if (port.empty() || error != std::errc() || end != port.data() + port.size() ||
            number == 0 || number > 65535) {
            Refuse(typed, "has a port that is not a number from 1 to 65535.");
        }
        target.port = static_cast<std::uint16_t>(number);
        hostPart = Trim(text.substr(0, comma));
        // The drivers would take the last port and read the rest as the host's name.
        if (hostPart.find(',') != std::string_view::npos) {
            Refuse(typed, "has more than one port; give one port after one comma.");
        }
    }
    // Splits at the first backslash, so a second one ends up in the instance and is refused.
    // ".\SALES" leaves "." as the host, which LocalHost turns into "localhost".
    if (const auto slash = hostPart.find('\\'); slash != std::string_view::npos) {
        const std::string_view instance = Trim(hostPart.substr(slash + 1));
        if (instance.empty() || instance.find('\\') != std::string_view::npos) {
            Refuse(typed, "has no instance name after its backslash.");
        }
        target.instance = std::string(instance);
        hostPart = Trim(hostPart.substr(0, slash));
    }
    if (hostPart.empty()) {
        Refuse(typed, "has no host.");
    }
    target.host = LocalHost(hostPart);
    return target;
}

ServerTarget ServerTarget::DataSource(std::string_view name) {
    const std::string_view text = Trim(name);
    if (text.empty()) {
        throw platform::Error(errors::kBadConnectionText, "The data source name is empty.");
    }
    CheckCharacters(name, text);
    // Host, instance and port stay unset. A comma or backslash in the name is kept as part of it,
    // not parsed.
    ServerTarget target;
    target.dataSource = std::string(text);
    return target;
}

bool ServerTarget::NamesDataSource(std::string_view text, std::string_view dataSource) {
    return !dataSource.empty() && platform::EqualsIgnoringAsciiCase(Trim(text), dataSource);
}

// The order matters: a given port wins even when an instance is named, and the default applies
// only when neither is there.
std::optional<std::uint16_t> ServerTarget::TcpPort() const {
    if (IsDataSource()) {
        return std::nullopt;
    }
    if (port) {
        return port;
    }
    if (instance.empty()) {
        return kDefaultPort;
    }
    return std::nullopt;
}

std::string ServerTarget::Shown() const {
    if (IsDataSource()) {
        return "data source " + dataSource;
    }
    std::string text = host;
    if (!instance.empty()) {
        text += "\\" + instance;
    }
    if (const auto tcpPort = TcpPort()) {
        text += ", port " + std::to_string(*tcpPort);
    }
    return text;
}

}  // namespace platform::sqlserver
