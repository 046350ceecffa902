#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <utility>

#include "generator/catalogue/Databases.h"
#include "generator/catalogue/SQLServer.h"
#include "generator/live/LiveOptions.h"
#include "platform/sqlserver/ConnectionString.h"

namespace varnel::live {

class Connector;
class LiveDatabase;
class Session;

//! The schema catalogue of a live SQL Server, reached through ODBC. With LoginSecure the
//! connection runs under the identity of the user who runs the program (Kerberos through the
//! driver) unless the options name a SQL Server login. The server text is used as typed, or,
//! when it names an ODBC data source, that data source with its own settings. The connection
//! closes when this object and every database and procedure object it handed out are released.
class LiveServer : public SQLServer, private Databases {
public:
    //! A server object for `options`, reaching the server through `connector` (the ODBC driver
    //! manager when null).
    explicit LiveServer(LiveOptions options = {}, std::shared_ptr<Connector> connector = nullptr);
    ~LiveServer() override;

    //! A catalogue factory (GenerateScripts::CatalogueFactory) that makes live servers with
    //! `options`.
    static std::function<std::shared_ptr<SQLServer>()> Factory(LiveOptions options);

    void SetLoginSecure(bool secure) override { loginSecure_ = secure; }
    bool LoginSecure() const override { return loginSecure_; }
    //! Connects to `serverName`. With LoginSecure the options' login is used when they name one,
    //! the user's own identity otherwise; without it, `login` and `password`. The driver is the
    //! options' one, else the first installed of "ODBC Driver 18 for SQL Server",
    //! "ODBC Driver 17 for SQL Server" and "FreeTDS". Throws platform::Error with the server's
    //! number and message (18456 for a refused login), or for a second Connect.
    void Connect(const std::string& serverName, const std::string& login = "",
                 const std::string& password = "") override;
    varnel::Databases& Databases() override { return *this; }
    void SetKeepWaiting(std::function<bool()> keepWaiting) override {
        keepWaiting_ = std::move(keepWaiting);
    }
    //! Lets go of the procedure lock that Database took, if any; a connection that fails
    //! meanwhile takes it with it.
    void EndRun() noexcept override;

    //! The live database named `name`, its catalogue read with a fixed number of queries; with
    //! the options' lockTimeout, once the database's procedure lock is held (which the server
    //! lets go of when the connection ends). Throws platform::Error with the server's message
    //! for an unknown database, and kLockNotGranted or kWaitStopped when the lock is not had.
    std::shared_ptr<LiveDatabase> Database(const std::string& name);

    //! The statements sent on the connection so far; 0 before Connect.
    std::uint64_t StatementCount() const;

private:
    std::shared_ptr<varnel::Database> Item(const std::string& name) override;
    Session& RequireSession() const;

    LiveOptions options_;
    std::shared_ptr<Connector> connector_;
    bool loginSecure_ = false;
    std::shared_ptr<Session> session_;
    //! The database whose procedure lock this connection holds; empty for none.
    std::string lockedDatabase_;
    //! The server as Connect was given it, for messages.
    std::string serverName_;
    std::function<bool()> keepWaiting_;
    //! How Connect reached the server, for the connections that ask whether a lock is free;
    //! unset when its password lived for Connect only.
    std::optional<platform::sqlserver::ConnectionRequest> probeRequest_;
};

}  // namespace varnel::live
