// The desktop program's window services on Qt.
#include <QApplication>
#include <QCursor>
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
        QTimer::singleShot(0, [&] {
            auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
            QVERIFY(box);
            title = box->windowTitle();
            text = box->text();
            icon = box->icon();
            buttons = static_cast<int>(box->buttons().size());
            box->button(QMessageBox::Ok)->click();
        });
        services.ShowMessage("Error # 5 - <b>not bold</b>", "Varnel");
        QCOMPARE(title, QString("Varnel"));
        QCOMPARE(text, QString("Error # 5 - <b>not bold</b>"));
        QCOMPARE(icon, QMessageBox::Critical);
        QCOMPARE(buttons, 1);
    }
};

QTEST_MAIN(QtWindowServicesTest)
#include "QtWindowServicesTest.moc"
