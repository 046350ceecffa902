/*
 * Supplies factories for ODBC connections, with default or with given settings; each call of a
 * returned factory makes a new connection object.
 */
#include <memory>

#include "deploy/DeploymentRun.h"
#include "platform/ado/OdbcConnection.h"
#include "platform/sqlserver/PrivateFreeTdsConf.h"

namespace brindle {

ConnectionFactory SqlServerConnectionFactory() {
    return []() -> std::unique_ptr<platform::ado::Connection> {
        return std::make_unique<platform::ado::OdbcConnection>();
    };
}

ConnectionFactory SqlServerConnectionFactory(
    const platform::ado::OdbcConnection::Settings& settings) {
    // Done while the factory is being built, before it can make a connection, and skipped unless
    // encryption is on with the certificate not simply trusted.
    if (settings.security.encrypt && !settings.security.trustServerCertificate) {
        platform::sqlserver::PrivateFreeTdsConf::Instance();
    }
    return [settings]() -> std::unique_ptr<platform::ado::Connection> {
        return std::make_unique<platform::ado::OdbcConnection>(settings);
    };
}

}  // namespace brindle
