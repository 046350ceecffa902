/*
 * Turns a driver-neutral SQL Server target into an ODBC connection string, with the differences
 * between drivers kept inside this code. A caller first picks a driver name with
 * ChooseSqlServerDriver and passes that same name to BuildSqlServerConnectionString, which
 * compares it by exact text to decide how the server is written. FreeTDS gets the server taken
 * apart and checked here, while other drivers get it whole and judge it themselves. Bad input ends
 * in a thrown platform::Error, so no partly built string is returned.
 */
#include "platform/odbc/SqlServerTarget.h"

#include <algorithm>
#include <cctype>
#include <charconv>

#include "platform/Error.h"
#include "platform/odbc/ConnectionString.h"
#include "platform/odbc/OdbcError.h"

namespace platform::odbc {
namespace {

[[noreturn]] void Invalid(const std::string& why) {
    throw platform::Error(errors::kInvalidArgument, why);
}

// Removes spaces only, not tabs or line ends. The result is a view into the caller's text and
// lives no longer than that text.
std::string_view Trim(std::string_view text) {
    while (!text.empty() && text.front() == ' ') {
        text.remove_prefix(1);
    }
    while (!text.empty() && text.back() == ' ') {
        text.remove_suffix(1);
    }
    return text;
}

bool StartsWithNoCase(std::string_view text, std::string_view prefix) {
    return text.size() >= prefix.size() &&
           std::equal(prefix.begin(), prefix.end(), text.begin(), [](char a, char b) {
               return std::tolower(static_cast<unsigned char>(a)) ==
                      std::tolower(static_cast<unsigned char>(b));
           });
}

// "(local)" and "." are SQL Server's names for this machine; FreeTDS knows neither.
std::string_view LocalHost(std::string_view host) {
    // The length test turns the prefix match into a full match: "(LOCAL)" qualifies, but
    // "(local)\sales" passed whole does not.
    if (host == "." || (host.size() == 7 && StartsWithNoCase(host, "(local)"))) {
        return "localhost";
    }
    return host;
}

// FreeTDS wants the host, and either a port or an instance name, as separate keys.
void AddFreeTdsServer(ConnectionStringBuilder& builder, std::string_view dataSource) {
    if (StartsWithNoCase(dataSource, "tcp:")) {
        dataSource.remove_prefix(4);
    }
    // A comma is looked for before a backslash, so a name with both takes the port path.
    // "tcp:db1\sales, 1444" loses "tcp:", splits into "db1\sales" and "1444", and ends as Server
    // db1 with Port 1444.
    const auto comma = dataSource.find(',');
    const auto backslash = dataSource.find('\\');
    if (comma != std::string_view::npos) {
        std::string_view host = Trim(dataSource.substr(0, comma));
        const std::string_view port = Trim(dataSource.substr(comma + 1));
        // "host\instance,port": the port decides, the instance name is only a label then.
        if (const auto slash = host.find('\\'); slash != std::string_view::npos) {
            host = host.substr(0, slash);
        }
        unsigned number = 0;
        const auto [end, error] = std::from_chars(port.data(), port.data() + port.size(), number);
        // from_chars stops at the first character that is no digit, so "1433x" is caught only by
        // comparing end with the end of the text. "70000" parses and fails the range test.
        if (port.empty() || error != std::errc() || end != port.data() + port.size() ||
            number == 0 || number > 65535) {
            Invalid("The port in the server name is not a number from 1 to 65535.");
        }
        // Tested after the instance name is cut off, so "\sales,1433" is refused as well as
        // ",1433".
        if (host.empty()) {
            Invalid("The server name has no host.");
        }
        builder.Add("Server", LocalHost(host)).Add("Port", std::to_string(number));
    } else if (backslash != std::string_view::npos) {
        const std::string_view host = Trim(dataSource.substr(0, backslash));
        const std::string_view instance = Trim(dataSource.substr(backslash + 1));
        if (host.empty() || instance.empty()) {
            Invalid("The server name has no host or no instance name.");
        }
        // FreeTDS resolves "host\instance" through the SQL Server Browser itself.
        builder.Add("Server", std::string(LocalHost(host)) + "\\" + std::string(instance));
    } else {
        builder.Add("Server", LocalHost(dataSource)).Add("Port", "1433");
    }
}

}  // namespace

// The outer loop runs over the preferences, so the order of installedDrivers has no effect: with
// FreeTDS listed before ODBC Driver 17, Driver 17 is still chosen. Names must match exactly,
// including case.
std::string ChooseSqlServerDriver(const std::vector<std::string>& installedDrivers) {
    for (const char* preferred : kSqlServerDrivers) {
        if (std::find(installedDrivers.begin(), installedDrivers.end(), preferred) !=
            installedDrivers.end()) {
            return preferred;
        }
    }
    throw platform::Error(errors::kNoDriver,
                          "No ODBC driver for SQL Server is installed (looked for ODBC Driver 18 "
                          "for SQL Server, ODBC Driver 17 for SQL Server and FreeTDS).");
}

std::string BuildSqlServerConnectionString(const SqlServerTarget& target, std::string_view driver) {
    const std::string_view dataSource = Trim(target.dataSource);
    if (dataSource.empty()) {
        Invalid("The server name is empty.");
    }
    ConnectionStringBuilder builder;
    builder.Add("Driver", driver);
    const bool freeTds = driver == "FreeTDS";
    if (freeTds) {
        AddFreeTdsServer(builder, dataSource);
        builder.Add("TDS_Version", "7.4").Add("ClientCharset", "UTF-8");
    } else {
        builder.Add("Server", dataSource);
        if (driver == "ODBC Driver 18 for SQL Server") {
            builder.Add("Encrypt", "Optional");
        }
    }
    // The key is left out rather than sent empty, so the login's default database applies.
    if (!target.database.empty()) {
        builder.Add("Database", target.database);
    }
    if (target.trustedConnection) {
        builder.Add("Trusted_Connection", "yes");
    } else {
        builder.Add("UID", target.userId).Add("PWD", target.password);
    }
    return builder.Text();
}

}  // namespace platform::odbc
