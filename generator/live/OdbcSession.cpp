#include "generator/live/OdbcSession.h"

#include "platform/sqlserver/SqlServerConnection.h"

namespace varnel::live {

OdbcSession::OdbcSession(const platform::sqlserver::ConnectionRequest& request)
    : connection_(std::make_unique<platform::sqlserver::SqlServerConnection>(request)) {}

OdbcSession::~OdbcSession() = default;

void OdbcSession::UseDatabase(const std::string& database) {
    // An empty name is switched to as well, so that the server refuses it rather than the run
    // going on in the login's default database.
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
