#include <memory>

#include "deploy/DeploymentRun.h"
#include "platform/ado/OdbcConnection.h"

namespace brindle {

ConnectionFactory SqlServerConnectionFactory() {
    return []() -> std::unique_ptr<platform::ado::Connection> {
        return std::make_unique<platform::ado::OdbcConnection>();
    };
}

}  // namespace brindle
