/*
 * Binds the command line to the process's streams, the SQL Server connection factories, the
 * password reader and the component client, then hands them to RunBrindleCli, whose return value
 * becomes the exit status.
 */
#include <iostream>

#include "cli/brindle/BrindleCli.h"
#include "cli/brindle/BrindleComponentClient.h"
#include "deploy/DeploymentRun.h"

int main(int argc, char** argv) {
    const brindle::cli::BrindleCliEnvironment environment{
        brindle::SqlServerConnectionFactory(),
        brindle::cli::ReadPassword,
        std::cout,
        std::cerr,
        brindle::cli::RunPlainThroughComponent,
        [](bool registering) {
            return brindle::cli::RegisterComponent(registering, std::cout, std::cerr);
        },
        [](const platform::ado::OdbcConnection::Settings& settings) {
            return brindle::SqlServerConnectionFactory(settings);
        }};
    return brindle::cli::RunBrindleCli(argc, argv, environment);
}
