#pragma once

#include <string>

namespace brindle::component {

//! The description file that this copy of the component reads: brindle::DescriptionFilePath(),
//! except in a test copy built with its own fixed path.
std::string ComponentDescriptionPath();

}  // namespace brindle::component
