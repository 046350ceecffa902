#include "generator/live/OdbcSession.h"

#include <sqlext.h>

#include "generator/live/CatalogueError.h"
#include "platform/Error.h"
#include "platform/Unicode.h"
#include "platform/odbc/Connection.h"
#include "platform/odbc/Diagnostics.h"
#include "platform/odbc/Statement.h"

namespace varnel::live {

OdbcSession::OdbcSession(std::string_view connectionString)
    : connection_(std::make_unique<platform::odbc::Connection>()) {
    connection_->Connect(connectionString);
}

OdbcSession::~OdbcSession() = default;

void OdbcSession::UseDatabase(const std::string& database) {
    // No database has the empty name; the connection would otherwise go on in the login's
    // default database, which is none that was asked for.
    if (database.empty()) {
        throw CatalogueError::UnknownDatabase(database);
    }
    if (database == database_) {
        return;
    }
    const std::u16string name = platform::Utf8ToUtf16(database);
    ++switches_;
    // The driver sends the USE itself, with the name quoted as an identifier.
    platform::odbc::Check(
        SQLSetConnectAttrW(connection_->Get(), SQL_ATTR_CURRENT_CATALOG,
                           const_cast<char16_t*>(name.c_str()),
                           static_cast<SQLINTEGER>(name.size() * sizeof(char16_t))),
        SQL_HANDLE_DBC, connection_->Get(), "SQLSetConnectAttrW");
    database_ = database;
}

std::vector<Session::Row> OdbcSession::Query(const std::string& sql) {
    platform::odbc::Statement statement = connection_->Execute(sql);
    std::vector<Row> rows;
    const int columns = statement.ColumnCount();
    while (statement.Fetch()) {
        Row row;
        row.reserve(static_cast<std::size_t>(columns));
        for (int i = 0; i < columns; ++i) {
            row.push_back(statement.Text(i));
        }
        rows.push_back(std::move(row));
    }
    return rows;
}

void OdbcSession::Execute(const std::string& sql) {
    platform::odbc::Statement statement = connection_->Execute(sql);
    // Errors of a batch may come after its first result; reading every result brings them out.
    while (statement.NextResult()) {
    }
}

std::uint64_t OdbcSession::StatementCount() const {
    return connection_->StatementCount() + switches_;
}

}  // namespace varnel::live
