/*
 * Carries out a run's cursor, event-pump, message and beep requests through Qt; busy_ records
 * whether this object's wait cursor is up.
 */
#include "window/QtWindowServices.h"

#include <QApplication>
#include <QCursor>
#include <QMessageBox>
#include <QString>

namespace window {

void QtWindowServices::ShowBusyCursor() {
    // Qt stacks override cursors, so a second push would outlast a single restore.
    if (busy_) {
        return;
    }
    QApplication::setOverrideCursor(QCursor(Qt::WaitCursor));
    busy_ = true;
}

void QtWindowServices::RestoreCursor() {
    // The run's error path restores the cursor even when the connect already did.
    if (!busy_) {
        return;
    }
    QApplication::restoreOverrideCursor();
    busy_ = false;
}

void QtWindowServices::DoEvents() {
    QCoreApplication::processEvents();
}

void QtWindowServices::ShowMessage(const std::string& text, const std::string& caption) {
    QMessageBox box(QMessageBox::Critical, QString::fromStdString(caption),
                    QString::fromStdString(text), QMessageBox::Ok, owner_);
    // Under Qt's default auto-detection, text resembling markup would be rendered as rich text.
    box.setTextFormat(Qt::PlainText);
    box.exec();
}

void QtWindowServices::Beep() {
    QApplication::beep();
}

}  // namespace window
