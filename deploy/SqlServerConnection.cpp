#include <memory>

#include "deploy/DeploymentRun.h"
#include "platform/Error.h"
#include "platform/ado/Connection.h"

namespace brindle {

// Until the ODBC connection is part of the build, the real run fails at its first server
// with a description that says why.
ConnectionFactory SqlServerConnectionFactory() {
    return []() -> std::unique_ptr<platform::ado::Connection> {
        throw platform::Error(-2147467259, "No SQL Server connection is available in this build");
    };
}

}  // namespace brindle
