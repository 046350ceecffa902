/*
 * Lists data sources and drivers through an ODBC environment made for each call, and opens
 * sessions that carry the connector's query timeout.
 */
#include "generator/live/OdbcConnector.h"

#include "generator/live/OdbcSession.h"
#include "platform/odbc/Environment.h"

namespace varnel::live {

std::vector<Connector::DataSource> OdbcConnector::DataSources() {
    std::vector<DataSource> sources;
    for (auto& source : platform::odbc::Environment().DataSources()) {
        sources.push_back({std::move(source.name), std::move(source.driver)});
    }
    return sources;
}

std::vector<std::string> OdbcConnector::Drivers() {
    return platform::odbc::Environment().Drivers();
}

std::shared_ptr<Session> OdbcConnector::Open(
    const platform::sqlserver::ConnectionRequest& request) {
    auto session = std::make_shared<OdbcSession>(request);
    // Set once the connection is open, so it limits the session's later statements and not the
    // connecting.
    session->SetQueryTimeout(queryTimeout_);
    return session;
}

}  // namespace varnel::live
