#pragma once

#include <string>

#include "generator/WindowServices.h"

class QWidget;

namespace window {

//! The window services of the desktop program, on Qt: override cursor, event pump, critical
//! message box, beep.
class QtWindowServices : public varnel::WindowServices {
public:
    //! Message boxes are modal to `owner` (may be null until the window exists).
    void SetOwner(QWidget* owner) noexcept { owner_ = owner; }

    //! Pushes the wait cursor once; a second call while it shows adds nothing.
    void ShowBusyCursor() override;
    //! Pops the wait cursor that ShowBusyCursor pushed; does nothing when none is shown.
    void RestoreCursor() override;
    //! QCoreApplication::processEvents, once.
    void DoEvents() override;
    //! A modal critical box with one OK button; returns when the user dismisses it.
    void ShowMessage(const std::string& text, const std::string& caption) override;
    void Beep() override;

private:
    QWidget* owner_ = nullptr;
    bool busy_ = false;
};

}  // namespace window
