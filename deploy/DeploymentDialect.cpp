#include "deploy/DeploymentDialect.h"

#include <utility>

namespace brindle {

DeploymentDialect::DeploymentDialect(std::string databaseQuery, std::string objectQueryStart,
                             std::string objectQueryEnd, bool tablesOnOwnCatalogue)
    : databaseQuery_(std::move(databaseQuery)),
      objectQueryStart_(std::move(objectQueryStart)),
      objectQueryEnd_(std::move(objectQueryEnd)),
      tablesOnOwnCatalogue_(tablesOnOwnCatalogue) {}

const DeploymentDialect& DeploymentDialect::For(platform::ado::ServerProduct product) {
    static const DeploymentDialect sqlServer("SELECT * FROM Master.DBO.sysDatabases WHERE Name=?",
                                         "SELECT * FROM ", ".DBO.sysObjects WHERE Name=?", false);
    // sys.databases and <db>.sys.objects answer from any database there; both sides are lowered
    // because Babelfish matches names without regard to case everywhere else (OBJECT_ID, DDL).
    static const DeploymentDialect babelfish("SELECT * FROM sys.databases WHERE LOWER(name)=LOWER(?)",
                                         "SELECT * FROM ",
                                         ".sys.objects WHERE LOWER(name)=LOWER(?)", true);
    return product == platform::ado::ServerProduct::Babelfish ? babelfish : sqlServer;
}

}  // namespace brindle
