/*
 * Chooses the description file's path at compile time: the macro, when defined, replaces the call
 * to DescriptionFilePath.
 */
#include "deploy/component/ComponentDescriptionPath.h"

#include "deploy/DeploymentRun.h"

namespace brindle::component {

std::string ComponentDescriptionPath() {
#ifdef BRINDLE_COMPONENT_DESCRIPTION_FILE
    return BRINDLE_COMPONENT_DESCRIPTION_FILE;
#else
    return DescriptionFilePath();
#endif
}

}  // namespace brindle::component
