#include "window/ProgramRunFactory.h"

#include "generator/GenerateScripts.h"
#include "platform/Error.h"

namespace window {

std::shared_ptr<varnel::GenerateScripts> ProgramRunFactory::NewRun(
    varnel::WindowServices& /*services*/) {
    // TODO(live catalogue): make the run over the live server catalogue once it is built.
    throw platform::Error(91, "This build of Varnel has no SQL Server catalogue.");
}

}  // namespace window
