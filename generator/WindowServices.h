#pragma once

#include <string>

namespace varnel {

//! The window-system services that a run and the window call. The window, the command line and
//! the tests each supply their own, so nothing here ever blocks a test.
class WindowServices {
public:
    virtual ~WindowServices() = default;
    //! Shows the application-wide busy cursor.
    virtual void ShowBusyCursor() = 0;
    //! Restores the default cursor.
    virtual void RestoreCursor() = 0;
    //! Lets the window handle every event that is waiting, once.
    virtual void DoEvents() = 0;
    //! Shows a modal message box with the critical icon and a single OK button.
    virtual void ShowMessage(const std::string& text, const std::string& caption) = 0;
    //! Sounds the system's default beep.
    virtual void Beep() = 0;
};

}  // namespace varnel
