#pragma once

#include <iosfwd>
#include <string>

namespace brindle {
class DeploymentArguments;
}

namespace brindle::cli {

//! One deployment through the Brindle component, as an outside client makes it: creates
//! Brindle.GenerateObjects by its ProgID through the COM layer and calls ProcessXMLObjects with
//! the servers and the login of `arguments`. The component reads its own fixed description
//! file. When the class is not registered yet, the component library is registered first.
//! Returns the call's result text; throws platform::Error when the component cannot be created
//! or called.
std::string ProcessThroughComponent(const DeploymentArguments& arguments);

//! brindle-cli's plain mode: the fixed description file goes through the component
//! (ProcessThroughComponent), any other file through the run in this process, as the component
//! can read only its own. A component that cannot be created or called gives its failure's
//! description as the result.
std::string RunPlainThroughComponent(const std::string& file, const DeploymentArguments& arguments);

//! brindle-cli --register / --unregister: records the component library in the class registry
//! (or removes it) through its DllRegisterServer / DllUnregisterServer. Returns the exit code.
int RegisterComponent(bool registering, std::ostream& out, std::ostream& err);

//! The component library that brindle-cli registers: the installed one beside an installed
//! brindle-cli, else the one in the build tree.
std::string ComponentLibraryPath();

}  // namespace brindle::cli
