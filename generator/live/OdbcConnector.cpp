#include "generator/live/OdbcConnector.h"

#include <sql.h>
#include <sqlext.h>

#include "generator/live/OdbcSession.h"
#include "platform/Unicode.h"
#include "platform/odbc/Diagnostics.h"
#include "platform/odbc/Environment.h"

namespace varnel::live {

std::vector<Connector::DataSource> OdbcConnector::DataSources() {
    platform::odbc::Environment environment;
    std::vector<DataSource> sources;
    SQLUSMALLINT direction = SQL_FETCH_FIRST;
    for (;;) {
        SQLWCHAR name[SQL_MAX_DSN_LENGTH + 1] = {};
        SQLWCHAR driver[512] = {};
        SQLSMALLINT nameLength = 0;
        SQLSMALLINT driverLength = 0;
        const SQLRETURN rc = platform::odbc::Check(
            SQLDataSourcesW(environment.Get(), direction, name, SQL_MAX_DSN_LENGTH + 1, &nameLength,
                            driver, 512, &driverLength),
            SQL_HANDLE_ENV, environment.Get(), "SQLDataSourcesW");
        if (rc == SQL_NO_DATA) {
            break;
        }
        auto text = [](const SQLWCHAR* chars) {
            std::u16string utf16;
            for (; *chars; ++chars) {
                utf16 += static_cast<char16_t>(*chars);
            }
            return platform::Utf16ToUtf8(utf16);
        };
        sources.push_back({text(name), text(driver)});
        direction = SQL_FETCH_NEXT;
    }
    return sources;
}

std::vector<std::string> OdbcConnector::Drivers() {
    return platform::odbc::Environment().Drivers();
}

std::shared_ptr<Session> OdbcConnector::Open(const std::string& connectionString) {
    return std::make_shared<OdbcSession>(connectionString);
}

}  // namespace varnel::live
