// The desktop program's window services on Qt.
#include <QApplication>
#include <QCursor>
#include <QDialog>
#include <QElapsedTimer>
#include <QMessageBox>
#include <QPushButton>
#include <QTest>
#include <QTimer>

#include "window/QtWindowServices.h"

class QtWindowServicesTest : public QObject {
    Q_OBJECT

private slots:
    void busyCursorIsPushedAndPoppedOnce() {
        window::QtWindowServices services;
        QVERIFY(!QApplication::overrideCursor());
        services.ShowBusyCursor();
        services.ShowBusyCursor();
        QVERIFY(QApplication::overrideCursor());
        QCOMPARE(QApplication::overrideCursor()->shape(), Qt::WaitCursor);
        services.RestoreCursor();
        QVERIFY(!QApplication::overrideCursor());
    }

    // The run restores the cursor again on its error path; that must not pop anyone else's.
    void restoringTwiceLeavesOtherCursors() {
        window::QtWindowServices services;
        QApplication::setOverrideCursor(QCursor(Qt::CrossCursor));
        services.ShowBusyCursor();
        services.RestoreCursor();
        services.RestoreCursor();
        QVERIFY(QApplication::overrideCursor());
        QCOMPARE(QApplication::overrideCursor()->shape(), Qt::CrossCursor);
        QApplication::restoreOverrideCursor();
    }

    void doEventsHandlesWaitingEvents() {
        window::QtWindowServices services;
        bool handled = false;
        QMetaObject::invokeMethod(
            qApp, [&handled] { handled = true; }, Qt::QueuedConnection);
        QVERIFY(!handled);
        services.DoEvents();
        QVERIFY(handled);
    }

    void messageIsCriticalWithOneOkButton() {
        window::QtWindowServices services;
        QString title;
        QString text;
        QMessageBox::Icon icon = QMessageBox::NoIcon;
        int buttons = 0;
        bool found = false;
        // Looked for until it shows, for at most five seconds. A check that failed inside the
        // timer would leave the box open and the test waiting on it forever, so on giving up
        // every message box is closed and the failure is reported after ShowMessage returns.
        QTimer poll;
        QElapsedTimer waited;
        waited.start();
        QObject::connect(&poll, &QTimer::timeout, [&] {
            QMessageBox* box = nullptr;
            for (QWidget* widget : QApplication::topLevelWidgets()) {
                if (auto* candidate = qobject_cast<QMessageBox*>(widget);
                    candidate != nullptr && candidate->isVisible()) {
                    box = candidate;
                }
            }
            if (box != nullptr) {
                poll.stop();
                found = true;
                title = box->windowTitle();
                text = box->text();
                icon = box->icon();
                buttons = static_cast<int>(box->buttons().size());
                if (QAbstractButton* ok = box->button(QMessageBox::Ok)) {
                    ok->click();
                } else {
                    box->reject();
                }
            } else if (waited.elapsed() > 5000) {
                poll.stop();
                for (QWidget* widget : QApplication::topLevelWidgets()) {
                    if (auto* stray = qobject_cast<QDialog*>(widget)) {
                        stray->reject();
                    }
                }
            }
        });
        poll.start(10);
        services.ShowMessage("Error # 5 - <b>not bold</b>", "Varnel");
        QVERIFY2(found, "no message box was shown");
        QCOMPARE(title, QString("Varnel"));
        QCOMPARE(text, QString("Error # 5 - <b>not bold</b>"));
        QCOMPARE(icon, QMessageBox::Critical);
        QCOMPARE(buttons, 1);
    }
};

QTEST_MAIN(QtWindowServicesTest)
#include "QtWindowServicesTest.moc"
