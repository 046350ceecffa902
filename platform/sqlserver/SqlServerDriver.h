#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace platform::sqlserver {

//! The families of ODBC driver whose connection keywords and quoting differ.
enum class DriverKind {
    //! Microsoft's ODBC Driver 17 or 18 for SQL Server (and anything that reads as they do).
    Microsoft,
    //! FreeTDS's driver (Debian's tdsodbc).
    FreeTds,
};

//! The SQL Server drivers that are used, in order of preference.
inline constexpr const char* kPreferredDrivers[] = {
    "ODBC Driver 18 for SQL Server",
    "ODBC Driver 17 for SQL Server",
    "FreeTDS",
};

//! The kind of the driver named `driver`: a driver name as odbcinst.ini registers it, or a
//! data source's driver description or library path.
DriverKind KindOfDriver(std::string_view driver);

//! The first of kPreferredDrivers that is in `installedDrivers` (as the driver manager lists
//! them). Throws platform::Error (errors::kNoDriver) when none is installed.
std::string ChooseDriver(const std::vector<std::string>& installedDrivers);

}  // namespace platform::sqlserver
