#pragma once

#include <memory>

namespace varnel {
class GenerateScripts;
class WindowServices;
}  // namespace varnel

namespace window {

//! Where the window's runs come from: the program makes them over the live server's catalogue,
//! the tests over an in-memory catalogue.
class RunFactory {
public:
    virtual ~RunFactory() = default;
    //! A new run, with an empty results table, that reports through `services` (which outlives
    //! it). May throw platform::Error when no run can be made.
    virtual std::shared_ptr<varnel::GenerateScripts> NewRun(varnel::WindowServices& services) = 0;
};

}  // namespace window
