#include "generator/live/LiveServer.h"

#include <utility>

#include "generator/live/CatalogueError.h"
#include "generator/live/Collation.h"
#include "generator/live/ConnectionString.h"
#include "generator/live/Connector.h"
#include "generator/live/LiveDatabase.h"
#include "generator/live/OdbcConnector.h"
#include "generator/live/Session.h"
#include "platform/Error.h"
#include "platform/odbc/SqlServerTarget.h"

namespace varnel::live {

LiveServer::LiveServer(LiveOptions options, std::shared_ptr<Connector> connector)
    : options_(std::move(options)),
      connector_(connector ? std::move(connector) : std::make_shared<OdbcConnector>()) {}

LiveServer::~LiveServer() = default;

std::function<std::shared_ptr<SQLServer>()> LiveServer::Factory(LiveOptions options) {
    return [options = std::move(options)]() -> std::shared_ptr<SQLServer> {
        return std::make_shared<LiveServer>(options);
    };
}

void LiveServer::Connect(const std::string& serverName, const std::string& login,
                         const std::string& password) {
    if (session_) {
        throw platform::Error(CatalogueError::kNotConnected, "The server is connected already.");
    }
    LiveOptions options = options_;
    if (!loginSecure_ && !login.empty()) {
        options.user = login;
        options.password = password;
    }

    ConnectionTarget target;
    target.server = serverName;
    // Data source names are matched as the driver manager reads odbc.ini: regardless of case.
    for (const auto& source : connector_->DataSources()) {
        if (SameName(source.name, serverName, false)) {
            target.isDataSource = true;
            target.server = source.name;
            target.driver = source.driver;
            break;
        }
    }
    if (!target.isDataSource) {
        target.driver = options.driver.empty()
                            ? platform::odbc::ChooseSqlServerDriver(connector_->Drivers())
                            : options.driver;
    }
    session_ = connector_->Open(BuildConnectionString(target, options));
}

Session& LiveServer::RequireSession() const {
    if (!session_) {
        throw platform::Error(CatalogueError::kNotConnected,
                              "The server is not connected; call Connect first.");
    }
    return *session_;
}

std::shared_ptr<LiveDatabase> LiveServer::Database(const std::string& name) {
    RequireSession();
    return LiveDatabase::Load(session_, name);
}

std::shared_ptr<varnel::Database> LiveServer::Item(const std::string& name) {
    return Database(name);
}

std::uint64_t LiveServer::StatementCount() const {
    return session_ ? session_->StatementCount() : 0;
}

}  // namespace varnel::live
