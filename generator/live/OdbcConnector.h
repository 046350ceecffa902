#pragma once

#include <chrono>
#include <memory>
#include <string>
#include <vector>

#include "generator/live/Connector.h"

namespace varnel::live {

//! The Connector of the ODBC driver manager: its data sources and drivers, and connections
//! through the shared SQL Server path with its login timeout of 15 seconds.
class OdbcConnector : public Connector {
public:
    //! Connections whose statements may run for `queryTimeout` (0: no limit).
    explicit OdbcConnector(std::chrono::seconds queryTimeout = std::chrono::seconds(30))
        : queryTimeout_(queryTimeout) {}

    std::vector<DataSource> DataSources() override;
    std::vector<std::string> Drivers() override;
    std::shared_ptr<Session> Open(const platform::sqlserver::ConnectionRequest& request) override;

private:
    std::chrono::seconds queryTimeout_;
};

}  // namespace varnel::live
