#include "platform/sqlserver/ConnectionString.h"

#include <string_view>

#include "platform/AsciiCase.h"
#include "platform/Error.h"
#include "platform/Errors.h"
#include "platform/Unicode.h"
#include "platform/sqlserver/SqlServerDriver.h"

namespace platform::sqlserver {
namespace {

constexpr std::string_view kDriver18 = "ODBC Driver 18 for SQL Server";

// Appends "key={value};" in the form the driver reads back as exactly `value`. `what` names the
// value in a refusal; `shown` says whether the value may appear in that message.
class KeywordWriter {
public:
    KeywordWriter(DriverKind kind, SecretText& text) : kind_(kind), text_(text) {}

    void Add(std::string_view key, std::string_view value, std::string_view what,
             bool shown = true) {
        Check(value, what, shown);
        text_.Append(key);
        text_.Append("=");
        if (kind_ == DriverKind::FreeTds && value.find('}') != std::string_view::npos) {
            // Check let it through bare: FreeTDS and the driver manager both read it to the ";".
            text_.Append(value);
            text_.Append(";");
            return;
        }
        text_.Append("{");
        if (kind_ == DriverKind::FreeTds) {
            text_.Append(value);
        } else {
            for (std::size_t start = 0; start < value.size();) {
                const std::size_t brace = value.find('}', start);
                const std::size_t end = brace == std::string_view::npos ? value.size() : brace + 1;
                text_.Append(value.substr(start, end - start));
                if (brace != std::string_view::npos) {
                    text_.Append("}");
                }
                start = end;
            }
        }
        text_.Append("};");
    }

private:
    void Check(std::string_view value, std::string_view what, bool shown) const {
        const auto refuse = [&](const std::string& why) {
            std::string message = "The " + std::string(what);
            if (shown) {
                message += " \"" + std::string(value) + "\"";
            }
            throw platform::Error(errors::kBadConnectionText,
                                  message + " cannot be given to the " +
                                      (kind_ == DriverKind::FreeTds ? "FreeTDS" : "ODBC") +
                                      " driver: " + why);
        };
        if (value.find('\0') != std::string_view::npos) {
            refuse("it holds a NUL character.");
        }
        // The driver manager reads the string first, by ODBC's rule ("}}" inside braces is one
        // "}"); FreeTDS reads it again by its own (a braced value ends at the first "};", and
        // "}}" stays as it is). No braced form means the same to both once the value holds a
        // "}", and a bare value ends at the first ";" and must not look braced.
        if (kind_ == DriverKind::FreeTds && value.find('}') != std::string_view::npos &&
            (value.find(';') != std::string_view::npos || value.front() == '{')) {
            refuse(
                "it holds \"}\" together with \";\" or a leading \"{\", which that driver "
                "cannot be given unchanged.");
        }
    }

    DriverKind kind_;
    SecretText& text_;
};

std::string MicrosoftServer(const ServerTarget& target) {
    std::string server = target.host;
    if (!target.instance.empty()) {
        server += "\\" + target.instance;
    }
    if (target.port) {
        server += "," + std::to_string(*target.port);
    }
    return server;
}

[[noreturn]] void Refuse(const std::string& message) {
    throw platform::Error(errors::kBadConnectionText, message);
}

// What the drivers would change without a word: a value cut at 128 characters, and a
// DOMAIN\name login that FreeTDS sends as NTLM, with no SQL Server login at all.
void CheckLogin(const ConnectionRequest& request, const SecretText* password) {
    if (request.integratedSecurity) {
        return;
    }
    const std::size_t userLength = platform::Utf8ToUtf16Replacing(request.user).size();
    if (userLength > kMaxLoginValueLength) {
        Refuse("The login name is longer than " + std::to_string(kMaxLoginValueLength) +
               " characters (it has " + std::to_string(userLength) +
               "), which SQL Server does not take.");
    }
    if (password != nullptr &&
        platform::Utf8ToUtf16Replacing(password->Reveal()).size() > kMaxLoginValueLength) {
        Refuse("The password is longer than " + std::to_string(kMaxLoginValueLength) +
               " characters, which SQL Server does not take.");
    }
    if (request.user.find('\\') != std::string::npos) {
        Refuse("The login name \"" + request.user +
               "\" has the form DOMAIN\\name, which would be sent as a Windows (NTLM) login, not "
               "as the SQL Server login asked for. To log in as a Windows account, get a Kerberos "
               "ticket with kinit and leave out the login name (--user).");
    }
}

SecretText Build(const ConnectionRequest& request, const SecretText* password,
                 std::string_view freeTdsServername) {
    const ServerTarget& target = request.target;
    const DriverKind kind = KindOfDriver(request.driver);
    CheckLogin(request, password);
    SecretText text;
    text.Reserve(256);
    KeywordWriter writer(kind, text);

    if (target.IsDataSource()) {
        writer.Add("DSN", target.dataSource, "data source name");
    } else {
        writer.Add("Driver", request.driver, "driver name");
        if (kind == DriverKind::FreeTds) {
            if (NeedsFreeTdsSection(request)) {
                if (freeTdsServername.empty()) {
                    Refuse("No freetds.conf section was written for the certificate check of " +
                           target.Shown() + ".");
                }
                // The section carries the server and the checks; FreeTDS reads it only this way.
                writer.Add("Servername", freeTdsServername, "freetds.conf section");
            } else if (target.port || target.instance.empty()) {
                writer.Add("Server", target.host, "server name");
                writer.Add("Port", std::to_string(*target.TcpPort()), "port");
            } else {
                // FreeTDS asks the server's browser service for the instance's port itself.
                writer.Add("Server", target.host + "\\" + target.instance, "server name");
            }
            writer.Add("TDS_Version", "7.4", "TDS version");
            writer.Add("ClientCharset", "UTF-8", "client character set");
        } else {
            writer.Add("Server", MicrosoftServer(target), "server name");
        }
    }
    if (!request.database.empty()) {
        writer.Add("Database", request.database, "database name");
    }

    if (!request.integratedSecurity) {
        // An empty login would make the drivers fall back on the caller's own identity.
        if (request.user.empty()) {
            throw platform::Error(errors::kBadConnectionText, "The login name is empty.");
        }
        writer.Add("UID", request.user, "login name");
        writer.Add("PWD", password != nullptr ? std::string_view(password->Reveal()) : "",
                   "password", false);
    } else if (!target.IsDataSource() && kind == DriverKind::Microsoft) {
        writer.Add("Trusted_Connection", "Yes", "login kind");
    }
    // FreeTDS without UID and PWD logs in through Kerberos; a data source keeps its own login.

    if (kind == DriverKind::FreeTds) {
        // A checked connection has encryption in its section; anything else asked encrypts here.
        if ((request.encrypt || request.trustServerCertificate) && !NeedsFreeTdsSection(request)) {
            writer.Add("Encryption", "require", "encryption");
        }
    } else {
        if (request.encrypt || request.trustServerCertificate) {
            writer.Add("Encrypt", "yes", "encryption");
        } else if (!target.IsDataSource() && request.driver == kDriver18) {
            // Encrypted when the server asks for it, as SQLOLEDB and Driver 17 do, without
            // switching certificate checks off.
            writer.Add("Encrypt", "Optional", "encryption");
        }
        if (request.trustServerCertificate) {
            writer.Add("TrustServerCertificate", "yes", "certificate option");
        }
        if (!request.caFile.empty()) {
            Refuse(
                "Microsoft's ODBC driver checks certificates against the system's trusted CAs "
                "only, so the CA file \"" +
                request.caFile +
                "\" cannot be given to it; add that CA to the system's (update-ca-certificates) "
                "instead.");
        }
        if (!request.hostNameInCertificate.empty()) {
            writer.Add("HostNameInCertificate", request.hostNameInCertificate,
                       "name in the certificate");
        }
    }
    if (!request.serverSpn.empty()) {
        writer.Add("ServerSPN", request.serverSpn, "service principal name");
    }
    return text;
}

// One line of a freetds.conf section, "\tkey = value\n". FreeTDS ends a value at ";" or "#",
// folds runs of blanks, and reads a line longer than its 256-byte buffer as two lines, the
// second of which would be a setting of its own; such values are refused, not changed.
void AddSetting(std::string& section, std::string_view key, std::string_view value,
                std::string_view what) {
    const auto refuse = [&](const std::string& why) {
        Refuse("The " + std::string(what) + " \"" + std::string(value) +
               "\" cannot be written to freetds.conf: " + why);
    };
    if (value.empty()) {
        refuse("it is empty.");
    }
    for (std::size_t i = 0; i < value.size(); ++i) {
        const auto c = static_cast<unsigned char>(value[i]);
        if (c < 0x20 || c == 0x7f) {
            refuse("it holds a control character.");
        }
        if (c == ';' || c == '#') {
            refuse("it holds \";\" or \"#\", where FreeTDS ends a value.");
        }
        if (c == ' ' && (i == 0 || i + 1 == value.size() || value[i + 1] == ' ')) {
            refuse("it has blanks at an end or two blanks together, which FreeTDS would change.");
        }
    }
    std::string line = "\t" + std::string(key) + " = " + std::string(value) + "\n";
    if (line.size() > 250) {
        refuse("it is longer than a line of that file may be.");
    }
    section += line;
}

}  // namespace

bool NeedsFreeTdsSection(const ConnectionRequest& request) {
    return request.encrypt && !request.trustServerCertificate && !request.target.IsDataSource() &&
           KindOfDriver(request.driver) == DriverKind::FreeTds;
}

std::string FreeTdsSection(const ConnectionRequest& request, std::string_view name,
                           std::string_view dumpFile) {
    const ServerTarget& target = request.target;
    if (!request.hostNameInCertificate.empty() &&
        !platform::EqualsIgnoringAsciiCase(request.hostNameInCertificate, target.host)) {
        Refuse(
            "The FreeTDS driver checks the server's certificate against the server name as "
            "typed (\"" +
            target.host + "\"), and cannot check it against \"" + request.hostNameInCertificate +
            "\"; connect by the name the certificate is issued for, or use Microsoft's ODBC "
            "Driver 18.");
    }
    std::string section = "[" + std::string(name) + "]\n";
    AddSetting(section, "host", target.host, "server name");
    if (target.port || target.instance.empty()) {
        AddSetting(section, "port", std::to_string(*target.TcpPort()), "port");
    } else {
        AddSetting(section, "instance", target.instance, "instance name");
    }
    AddSetting(section, "tds version", "7.4", "TDS version");
    AddSetting(section, "client charset", "UTF-8", "client character set");
    AddSetting(section, "encryption", "require", "encryption");
    // "system" is FreeTDS's word for the system's trusted CAs.
    AddSetting(section, "ca file", request.caFile.empty() ? "system" : request.caFile, "CA file");
    AddSetting(section, "check certificate hostname", "yes", "certificate check");
    if (!dumpFile.empty()) {
        AddSetting(section, "dump file", dumpFile, "trace file");
        // Errors only: the certificate's verdict, never packets or the login.
        AddSetting(section, "debug flags", "0x06", "trace level");
    }
    return section;
}

SecretText BuildConnectionString(const ConnectionRequest& request,
                                 std::string_view freeTdsServername) {
    return Build(request, request.password, freeTdsServername);
}

std::string ShownConnectionString(const ConnectionRequest& request,
                                  std::string_view freeTdsServername) {
    const SecretText mask(std::string("****"));
    return Build(request, &mask, freeTdsServername).Reveal();
}

}  // namespace platform::sqlserver
