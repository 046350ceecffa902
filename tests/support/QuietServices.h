#pragma once

#include <string>
#include <vector>

#include "generator/WindowServices.h"

namespace testsupport {

//! Window services that never block, for runs outside a window: the run's messages are kept for
//! the test to read.
class QuietServices : public varnel::WindowServices {
public:
    void ShowBusyCursor() override {}
    void RestoreCursor() override {}
    void DoEvents() override {}
    void ShowMessage(const std::string& text, const std::string&) override {
        messages.push_back(text);
    }
    void Beep() override {}

    std::vector<std::string> messages;
};

}  // namespace testsupport
