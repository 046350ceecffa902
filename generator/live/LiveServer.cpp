#include "generator/live/LiveServer.h"

#include <optional>
#include <utility>

#include "generator/live/Connector.h"
#include "generator/live/LiveDatabase.h"
#include "generator/live/OdbcConnector.h"
#include "generator/live/Session.h"
#include "platform/Error.h"
#include "platform/Errors.h"
#include "platform/sqlserver/ApplicationLock.h"
#include "platform/sqlserver/ServerTarget.h"
#include "platform/sqlserver/SqlServerDriver.h"

namespace varnel::live {

LiveServer::LiveServer(LiveOptions options, std::shared_ptr<Connector> connector)
    : options_(std::move(options)),
      connector_(connector ? std::move(connector)
                           : std::make_shared<OdbcConnector>(options_.queryTimeout)) {}

LiveServer::~LiveServer() = default;

std::function<std::shared_ptr<SQLServer>()> LiveServer::Factory(LiveOptions options) {
    return [options = std::move(options)]() -> std::shared_ptr<SQLServer> {
        return std::make_shared<LiveServer>(options);
    };
}

void LiveServer::Connect(const std::string& serverName, const std::string& login,
                         const std::string& password) {
    if (session_) {
        throw platform::Error(platform::errors::kNotConnected, "The server is connected already.");
    }
    platform::sqlserver::ConnectionRequest request;
    options_.security.ApplyTo(request);
    // A password given to Connect lives only for this call.
    std::optional<platform::SecretText> givenPassword;
    if (!loginSecure_ && !login.empty()) {
        request.user = login;
        givenPassword.emplace(std::string(password));
        request.password = &*givenPassword;
    } else if (!options_.user.empty()) {
        request.user = options_.user;
        request.password = options_.password.get();
    } else {
        request.integratedSecurity = true;
    }

    // Data source names are matched as the driver manager reads odbc.ini: regardless of case.
    for (const auto& source : connector_->DataSources()) {
        if (platform::sqlserver::ServerTarget::NamesDataSource(serverName, source.name)) {
            request.target = platform::sqlserver::ServerTarget::DataSource(source.name);
            request.driver = source.driver;
            break;
        }
    }
    if (!request.target.IsDataSource()) {
        request.target = platform::sqlserver::ServerTarget::Parse(serverName);
        request.driver = options_.driver.empty()
                             ? platform::sqlserver::ChooseDriver(connector_->Drivers())
                             : options_.driver;
    }
    session_ = connector_->Open(request);
    serverName_ = serverName;
    // A password given to Connect is gone after it: such a login waits without asking.
    if (!givenPassword) {
        probeRequest_ = request;
    }
}

Session& LiveServer::RequireSession() const {
    if (!session_) {
        throw platform::Error(platform::errors::kNotConnected,
                              "The server is not connected; call Connect first.");
    }
    return *session_;
}

std::shared_ptr<LiveDatabase> LiveServer::Database(const std::string& name) {
    Session& session = RequireSession();
    // The empty name is no database; Load says so without a statement.
    if (options_.lockTimeout && !name.empty()) {
        // The lock lives in the database it guards; Load's own switch then sends nothing more.
        session.UseDatabase(name);
        platform::sqlserver::ApplicationLock::Wait wait;
        wait.timeout = *options_.lockTimeout;
        wait.waiting = [this, &name] {
            if (options_.waitingForLock) {
                options_.waitingForLock(name);
            }
        };
        wait.keepWaiting = keepWaiting_;
        if (probeRequest_) {
            // Each question on a connection of its own, in the database of the lock.
            wait.freeNow = [this, &name] {
                platform::sqlserver::ConnectionRequest request = *probeRequest_;
                request.database = name;
                return platform::sqlserver::ApplicationLock::FirstValue(
                           connector_->Open(request)->Query(
                               platform::sqlserver::ApplicationLock::TestBatch(kProcedureLock))) ==
                       "1";
            };
        }
        platform::sqlserver::ApplicationLock::Acquire(
            [&session](const std::string& batch) {
                return platform::sqlserver::ApplicationLock::FirstValue(session.Query(batch));
            },
            kProcedureLock,
            "Another run holds the procedure lock of database " + name + " on server " +
                serverName_ + ", and it was not let go of within " +
                std::to_string(options_.lockTimeout->count()) + " s",
            wait);
        lockedDatabase_ = name;
    }
    auto database = LiveDatabase::Load(session_, name);
    if (probeRequest_) {
        // The save connections reach the server as this one did, through the one connection path.
        database->SetSessionOpener(
            [connector = connector_, request = *probeRequest_, password = options_.password, name] {
                platform::sqlserver::ConnectionRequest inDatabase = request;
                inDatabase.database = name;
                return connector->Open(inDatabase);
            });
    }
    return database;
}

void LiveServer::EndRun() noexcept {
    if (lockedDatabase_.empty() || !session_) {
        return;
    }
    try {
        session_->UseDatabase(lockedDatabase_);
        session_->Execute(platform::sqlserver::ApplicationLock::ReleaseBatch(kProcedureLock));
    } catch (...) {
        // A connection that cannot say so any more has ended, and its lock with it.
    }
    lockedDatabase_.clear();
}

std::shared_ptr<varnel::Database> LiveServer::Item(const std::string& name) {
    return Database(name);
}

std::uint64_t LiveServer::StatementCount() const {
    return session_ ? session_->StatementCount() : 0;
}

}  // namespace varnel::live
