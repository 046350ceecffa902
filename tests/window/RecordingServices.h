#pragma once

#include <QCoreApplication>
#include <functional>
#include <string>
#include <utility>
#include <vector>

#include "generator/WindowServices.h"
#include "platform/Error.h"

namespace window_test {

//! Window services that never block: they record every call, and each event pump can run a
//! scripted action before and after it handles the waiting events.
class RecordingServices : public varnel::WindowServices {
public:
    struct Message {
        std::string text;
        std::string caption;
    };

    //! Called with the pump's number (1 for the first pump since the last Reset) before the
    //! waiting events are handled: where the test plays the user's input.
    std::function<void(int)> beforePump;
    //! Called with the pump's number after the waiting events were handled.
    std::function<void(int)> afterPump;
    //! When set, ShowMessage throws this error for messages with this caption.
    std::string failMessagesCaptioned;
    //! When set, the pump with this number throws instead of handling events.
    int failPump = 0;

    std::vector<std::string> calls;
    std::vector<Message> messages;
    int pumps = 0;
    int beeps = 0;

    //! Forgets the recorded calls and the scripted actions.
    void Reset() { *this = RecordingServices(); }

    void ShowBusyCursor() override { calls.emplace_back("ShowBusyCursor"); }
    void RestoreCursor() override { calls.emplace_back("RestoreCursor"); }
    void DoEvents() override {
        const int pump = ++pumps;
        calls.emplace_back("DoEvents");
        if (pump == failPump) {
            throw platform::Error(7, "The event pump failed.");
        }
        if (beforePump) {
            beforePump(pump);
        }
        QCoreApplication::processEvents();
        if (afterPump) {
            afterPump(pump);
        }
    }
    void ShowMessage(const std::string& text, const std::string& caption) override {
        calls.push_back("ShowMessage " + caption);
        messages.push_back({text, caption});
        if (!failMessagesCaptioned.empty() && caption == failMessagesCaptioned) {
            throw platform::Error(9, "The message box could not be shown.");
        }
    }
    void Beep() override {
        calls.emplace_back("Beep");
        ++beeps;
    }
};

}  // namespace window_test
