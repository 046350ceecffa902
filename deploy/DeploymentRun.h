#pragma once

#include <string>

namespace brindle {

class DeploymentArguments;

//! The description file's fixed path, chosen when the project is configured.
std::string DescriptionFilePath();

//! One deployment call over the description file at `descriptionPath`, against the real servers.
//! Returns "Success", "" when the file is unusable, or the first failure's description.
//! Never throws platform::Error: every failure becomes the result text.
std::string RunDeployment(const std::string& descriptionPath, const DeploymentArguments& arguments);

}  // namespace brindle
