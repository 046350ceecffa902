/*
 * Compiles the configured description path into the program; changing it takes a rebuild.
 */
#include "deploy/DeploymentRun.h"

namespace brindle {

std::string DescriptionFilePath() {
    return BRINDLE_DESCRIPTION_FILE;
}

}  // namespace brindle
