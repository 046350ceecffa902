/*
 * Sets up the ODBC environment that connections are allocated from, and lists the installed
 * drivers and configured data sources. The constructor allocates the handle and declares the ODBC
 * version; both listings then step through the driver manager's entries on that handle until Check
 * hands back SQL_NO_DATA.
 */
#include "platform/odbc/Environment.h"

#include <sqlext.h>

#include "platform/odbc/Diagnostics.h"
#include "platform/odbc/Wide.h"

namespace platform::odbc {

Environment::Environment() {
    SQLHANDLE raw = SQL_NULL_HANDLE;
    // No handle exists yet to read diagnostics from, so a refusal has only the call's name.
    Check(SQLAllocHandle(SQL_HANDLE_ENV, SQL_NULL_HANDLE, &raw), SQL_HANDLE_ENV, SQL_NULL_HANDLE,
          "SQLAllocHandle(SQL_HANDLE_ENV)");
    // Stored before the next call: if that one throws, the finished member is still destroyed and
    // its handle freed with it.
    handle_ = EnvironmentHandle(raw);
    // ODBC demands the version before a connection handle can be allocated from this environment.
    // The number travels in the pointer argument itself.
    Check(SQLSetEnvAttr(handle_.Get(), SQL_ATTR_ODBC_VERSION,
                        reinterpret_cast<SQLPOINTER>(static_cast<std::intptr_t>(SQL_OV_ODBC3)), 0),
          SQL_HANDLE_ENV, handle_.Get(), "SQLSetEnvAttr(SQL_ATTR_ODBC_VERSION)");
}

std::vector<std::string> Environment::Drivers() const {
    std::vector<std::string> drivers;
    std::vector<SQLWCHAR> name(256);
    std::vector<SQLWCHAR> attributes(2048);
    // The driver manager keeps the position on the environment handle, so starting with
    // SQL_FETCH_FIRST makes each call list from the beginning, wherever an earlier one stopped.
    SQLUSMALLINT direction = SQL_FETCH_FIRST;
    for (;;) {
        SQLSMALLINT nameLength = 0;
        SQLSMALLINT attributesLength = 0;
        const SQLRETURN rc =
            Check(SQLDriversW(handle_.Get(), direction, name.data(),
                              static_cast<SQLSMALLINT>(name.size()), &nameLength, attributes.data(),
                              static_cast<SQLSMALLINT>(attributes.size()), &attributesLength),
                  SQL_HANDLE_ENV, handle_.Get(), "SQLDriversW");
        if (rc == SQL_NO_DATA) {
            break;
        }
        // A cut name comes back as SQL_SUCCESS_WITH_INFO, which Check lets through, with its full
        // length. A reported 300 is therefore capped at 255, the units before the NUL.
        const auto units =
            std::min<std::size_t>(static_cast<std::size_t>(nameLength), name.size() - 1);
        drivers.push_back(detail::FromWide(name.data(), units));
        // Without this switch the loop would fetch the first driver again and again.
        direction = SQL_FETCH_NEXT;
    }
    return drivers;
}

std::vector<Environment::DataSource> Environment::DataSources() const {
    std::vector<DataSource> sources;
    // One unit more than the longest data source name, for the NUL.
    std::vector<SQLWCHAR> name(SQL_MAX_DSN_LENGTH + 1);
    std::vector<SQLWCHAR> driver(512);
    // SQL_FETCH_FIRST covers user and system data sources alike.
    SQLUSMALLINT direction = SQL_FETCH_FIRST;
    for (;;) {
        SQLSMALLINT nameLength = 0;
        SQLSMALLINT driverLength = 0;
        const SQLRETURN rc =
            Check(SQLDataSourcesW(handle_.Get(), direction, name.data(),
                                  static_cast<SQLSMALLINT>(name.size()), &nameLength, driver.data(),
                                  static_cast<SQLSMALLINT>(driver.size()), &driverLength),
                  SQL_HANDLE_ENV, handle_.Get(), "SQLDataSourcesW");
        if (rc == SQL_NO_DATA) {
            break;
        }
        const auto nameUnits =
            std::min<std::size_t>(static_cast<std::size_t>(nameLength), name.size() - 1);
        // The same cap for the driver description: at most 511 units of the 512.
        const auto driverUnits =
            std::min<std::size_t>(static_cast<std::size_t>(driverLength), driver.size() - 1);
        sources.push_back({detail::FromWide(name.data(), nameUnits),
                           detail::FromWide(driver.data(), driverUnits)});
        direction = SQL_FETCH_NEXT;
    }
    return sources;
}

}  // namespace platform::odbc
