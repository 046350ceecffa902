#include "generator/live/OdbcSession.h"

#include "platform/Errors.h"
#include "platform/sqlserver/SqlServerConnection.h"

namespace varnel::live {

OdbcSession::OdbcSession(const platform::sqlserver::ConnectionRequest& request)
    : connection_(std::make_unique<platform::sqlserver::SqlServerConnection>(request)) {}

OdbcSession::OdbcSession(std::unique_ptr<platform::sqlserver::SqlServerConnection> connection)
    : connection_(std::move(connection)) {}

OdbcSession::~OdbcSession() = default;

void OdbcSession::UseDatabase(const std::string& database) {
    // No database has the empty name; the connection would otherwise go on in the login's
    // default database, which is none that was asked for.
    if (database.empty()) {
        throw platform::errors::UnknownDatabase(database);
    }
    if (database_ && *database_ == database) {
        return;
    }
    connection_->UseDatabase(database);
    database_ = database;
}

std::vector<Session::Row> OdbcSession::Query(const std::string& sql) {
    return connection_->Query(sql);
}

void OdbcSession::Execute(const std::string& sql) {
    connection_->Execute(sql);
}

std::uint64_t OdbcSession::StatementCount() const {
    return connection_->StatementCount();
}

platform::sqlserver::ServerProduct OdbcSession::Product() {
    return connection_->Product();
}

void OdbcSession::SetQueryTimeout(std::chrono::seconds timeout) {
    connection_->SetQueryTimeout(timeout);
}

}  // namespace varnel::live
