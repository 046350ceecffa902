#pragma once

#include <memory>
#include <string>
#include <vector>

#include "generator/live/Connector.h"

namespace varnel::live {

//! The Connector of the ODBC driver manager: its data sources (SQLDataSources) and drivers, and
//! connections with the layer's login timeout of 15 seconds.
class OdbcConnector : public Connector {
public:
    std::vector<DataSource> DataSources() override;
    std::vector<std::string> Drivers() override;
    std::shared_ptr<Session> Open(const std::string& connectionString) override;
};

}  // namespace varnel::live
