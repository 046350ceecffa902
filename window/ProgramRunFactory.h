#pragma once

#include "window/RunFactory.h"

namespace window {

//! The program's runs: each one connects to a live SQL Server through the server catalogue.
class ProgramRunFactory : public RunFactory {
public:
    std::shared_ptr<varnel::GenerateScripts> NewRun(varnel::WindowServices& services) override;
};

}  // namespace window
