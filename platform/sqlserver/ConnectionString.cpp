#include "platform/sqlserver/ConnectionString.h"

#include <string_view>

#include "platform/Error.h"
#include "platform/Errors.h"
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

SecretText Build(const ConnectionRequest& request, const SecretText* password) {
    const ServerTarget& target = request.target;
    const DriverKind kind = KindOfDriver(request.driver);
    SecretText text;
    text.Reserve(256);
    KeywordWriter writer(kind, text);

    if (target.IsDataSource()) {
        writer.Add("DSN", target.dataSource, "data source name");
    } else {
        writer.Add("Driver", request.driver, "driver name");
        if (kind == DriverKind::FreeTds) {
            if (target.port || target.instance.empty()) {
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
        if (request.encrypt) {
            writer.Add("Encryption", "require", "encryption");
        }
    } else {
        if (request.encrypt) {
            writer.Add("Encrypt", "yes", "encryption");
        } else if (!target.IsDataSource() && request.driver == kDriver18) {
            // Encrypted when the server asks for it, as SQLOLEDB and Driver 17 do, without
            // switching certificate checks off.
            writer.Add("Encrypt", "Optional", "encryption");
        }
        if (request.trustServerCertificate) {
            writer.Add("TrustServerCertificate", "yes", "certificate option");
        }
    }
    return text;
}

}  // namespace

SecretText BuildConnectionString(const ConnectionRequest& request) {
    return Build(request, request.password);
}

std::string ShownConnectionString(const ConnectionRequest& request) {
    const SecretText mask(std::string("****"));
    return Build(request, &mask).Reveal();
}

}  // namespace platform::sqlserver
