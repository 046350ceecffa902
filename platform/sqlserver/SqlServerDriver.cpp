/*
 * Sorts a driver into one of two kinds by the text of its name, and picks the first preferred
 * driver that is installed. The two functions share no state, and a name that ChooseDriver returns
 * can be given to KindOfDriver.
 */
#include "platform/sqlserver/SqlServerDriver.h"

#include <algorithm>

#include "platform/AsciiCase.h"
#include "platform/Error.h"
#include "platform/Errors.h"

namespace platform::sqlserver {
namespace {

bool ContainsNoCase(std::string_view text, std::string_view part) {
    const auto it =
        std::search(text.begin(), text.end(), part.begin(), part.end(),
                    [](char a, char b) { return platform::EqualsIgnoringAsciiCase(a, b); });
    return it != text.end();
}

}  // namespace

DriverKind KindOfDriver(std::string_view driver) {
    // Either word may stand anywhere in the text and in any case, so "FreeTDS" and a path ending
    // in "libtdsodbc.so" both match. Everything else, even an empty text, counts as Microsoft.
    if (ContainsNoCase(driver, "freetds") || ContainsNoCase(driver, "tdsodbc")) {
        return DriverKind::FreeTds;
    }
    return DriverKind::Microsoft;
}

std::string ChooseDriver(const std::vector<std::string>& installedDrivers) {
    for (const char* preferred : kPreferredDrivers) {
        if (std::find(installedDrivers.begin(), installedDrivers.end(), preferred) !=
            installedDrivers.end()) {
            return preferred;
        }
    }
    throw platform::Error(errors::kNoDriver,
                          "No ODBC driver for SQL Server is installed (looked for ODBC Driver 18 "
                          "for SQL Server, ODBC Driver 17 for SQL Server and FreeTDS).");
}

}  // namespace platform::sqlserver
