#pragma once

#include <functional>
#include <memory>
#include <string>

#include "generator/catalogue/SQLServer.h"

namespace varnel::snapshot {

class SnapshotDatabases;

//! The server object of the in-memory catalogue. It works offline: Connect accepts any server
//! name and login, and Databases is the snapshot that the server was made over.
class SnapshotServer : public SQLServer {
public:
    explicit SnapshotServer(std::shared_ptr<SnapshotDatabases> databases);

    //! A factory that makes a new server over `databases` each time, for GenerateScripts.
    static std::function<std::shared_ptr<SQLServer>()> Factory(
        std::shared_ptr<SnapshotDatabases> databases);

    void SetLoginSecure(bool secure) override { loginSecure_ = secure; }
    bool LoginSecure() const override { return loginSecure_; }
    //! Always succeeds: there is no server to reach.
    void Connect(const std::string& serverName, const std::string& login = "",
                 const std::string& password = "") override;
    //! Throws platform::Error before Connect, as a server object that is not connected does.
    varnel::Databases& Databases() override;

    //! The server name that Connect was given; "" before Connect.
    const std::string& ServerName() const noexcept { return serverName_; }

private:
    std::shared_ptr<SnapshotDatabases> databases_;
    bool loginSecure_ = false;
    bool connected_ = false;
    std::string serverName_;
};

}  // namespace varnel::snapshot
