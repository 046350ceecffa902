/*
 * Hands a lone --register or --unregister to RegisterComponent, and any other command line to
 * RunBrindleCli, together with the connection factory, password reader, output streams and
 * component runner it is given to work with.
 */
#include <iostream>
#include <string_view>

#include "cli/BrindleCli.h"
#include "cli/BrindleComponentClient.h"
#include "deploy/DeploymentRun.h"

int main(int argc, char** argv) {
    if (argc == 2 && (std::string_view(argv[1]) == "--register" ||
                      std::string_view(argv[1]) == "--unregister")) {
        return brindle::cli::RegisterComponent(std::string_view(argv[1]) == "--register", std::cout,
                                               std::cerr);
    }
    const brindle::cli::BrindleCliEnvironment environment{
        brindle::SqlServerConnectionFactory(), brindle::cli::ReadPassword, std::cout, std::cerr,
        brindle::cli::RunPlainThroughComponent};
    return brindle::cli::RunBrindleCli(argc, argv, environment);
}
