#include <iostream>

#include "cli/BrindleCli.h"
#include "deploy/DeploymentRun.h"

int main(int argc, char** argv) {
    const brindle::cli::BrindleCliEnvironment environment{
        brindle::SqlServerConnectionFactory(), brindle::cli::ReadPassword, std::cout, std::cerr};
    return brindle::cli::RunBrindleCli(argc, argv, environment);
}
