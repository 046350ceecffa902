#include "window/ProgramRunFactory.h"

#include "generator/GenerateScripts.h"
#include "generator/live/LiveServer.h"

namespace window {

std::shared_ptr<varnel::GenerateScripts> ProgramRunFactory::NewRun(
    varnel::WindowServices& services) {
    // Default options: the connection runs under the identity of the user who runs the program.
    return varnel::GenerateScripts::Create(varnel::live::LiveServer::Factory({}), services);
}

}  // namespace window
