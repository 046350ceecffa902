// The generator window driven as a user would: clicks and keys, idle and from inside the run's
// pauses between tables, over an in-memory catalogue.
#include <QAbstractItemModel>
#include <QApplication>
#include <QDir>
#include <QFont>
#include <QFontMetrics>
#include <QHeaderView>
#include <QHelpEvent>
#include <QHostInfo>
#include <QScreen>
#include <QTest>
#include <QToolTip>
#include <algorithm>
#include <cstdlib>
#include <optional>
#include <vector>

#include "generator/GenerateScripts.h"
#include "generator/snapshot/SnapshotFile.h"
#include "tests/window/WindowHarness.h"
#include "window/ResultsGrid.h"

using window_test::Observed;
using window_test::RecordingServices;
using window_test::ShopTables;
using window_test::WindowHarness;

namespace {

// Compared exactly through QCOMPARE, so a near shade in the status label fails the test.
const QColor kYellow(255, 255, 0);
const QColor kGreen(0, 255, 0);
const QColor kRed(255, 0, 0);

// Positions in the grid model's column order, the order gridColumns spells out by caption.
// Position 2 is Insert, which has no constant because no test here reads that column by itself.
constexpr int kTableNameColumn = 0;
constexpr int kSelectColumn = 1;
constexpr int kUpdateColumn = 3;
constexpr int kDeleteColumn = 4;
constexpr int kScriptColumn = 5;
constexpr int kErrorColumn = 6;

// A function rather than a constant, because a QLabel may be built only once the QApplication
// exists, and namespace constants are initialised before main runs.
QColor DefaultLabelColour() {
    return QLabel().palette().color(QPalette::WindowText);
}

// Moves the focus first, since keyClick delivers the key to the given widget whether or not it has
// the focus, and a user's key press would come from the focused one.
void Press(QWidget* widget, Qt::Key key, Qt::KeyboardModifiers modifiers = Qt::NoModifier) {
    widget->setFocus();
    QTest::keyClick(widget, key, modifiers);
}

// The user's input, by name, so that tables of cases can list it.
void Act(WindowHarness& harness, const QString& action) {
    // An unknown name ends in QFAIL, which marks the running test as failed but returns from this
    // function alone; the caller carries on. Each name used in a data table must therefore match
    // one of these strings exactly.
    if (action == "click Close") {
        QTest::mouseClick(harness.closeButton(), Qt::LeftButton);
    } else if (action == "click Generate") {
        QTest::mouseClick(harness.generate(), Qt::LeftButton);
    } else if (action == "Esc in the server box") {
        Press(harness.server(), Qt::Key_Escape);
    } else if (action == "Esc in the database box") {
        Press(harness.database(), Qt::Key_Escape);
    } else if (action == "Esc in the grid") {
        Press(harness.grid(), Qt::Key_Escape);
    } else if (action == "Esc on Generate") {
        Press(harness.generate(), Qt::Key_Escape);
    } else if (action == "Esc on Close") {
        Press(harness.closeButton(), Qt::Key_Escape);
    } else if (action == "Enter in the server box") {
        Press(harness.server(), Qt::Key_Return);
    } else if (action == "keypad Enter in the database box") {
        // Qt reports the keypad key as Key_Enter with the keypad modifier and the main one as
        // Key_Return, so a handler that knows one of them would miss the other.
        Press(harness.database(), Qt::Key_Enter, Qt::KeypadModifier);
    } else if (action == "Enter in the database box") {
        Press(harness.database(), Qt::Key_Return);
    } else if (action == "Enter in the grid") {
        Press(harness.grid(), Qt::Key_Return);
    } else if (action == "desktop close") {
        // close() sends the window a close event, the same route a close from the desktop takes,
        // so the window can refuse it during a run.
        harness.window.close();
    } else {
        QFAIL(qPrintable("unknown action " + action));
    }
}

// Checks the whole visible state at once. A mismatch returns from this helper and marks the test
// as failed, but the calling test goes on to its next line, so later failures in the same test may
// only follow from the first one.
void CompareObserved(const Observed& seen, const QString& status, const QColor& colour,
                     bool generateEnabled, bool closeEnabled, const QString& closeCaption,
                     int rows) {
    QCOMPARE(seen.status, status);
    QCOMPARE(seen.colour, colour);
    QCOMPARE(seen.generateEnabled, generateEnabled);
    QCOMPARE(seen.closeEnabled, closeEnabled);
    QCOMPARE(seen.closeCaption, closeCaption);
    QCOMPARE(seen.rows, rows);
    // The status grows to the left of its fixed right edge.
    QCOMPARE(seen.statusGeometry.right() + 1, 567);
    QCOMPARE(seen.statusGeometry.top(), 456);
    // The text is passed as the message so that a failure names the status that did not fit its
    // label.
    QVERIFY2(seen.statusFits, qPrintable(seen.status));
}

// Turns the literals into strings so that the comparison with the recorded calls is by text and
// order, not by pointer.
std::vector<std::string> Calls(std::initializer_list<const char*> calls) {
    return std::vector<std::string>(calls.begin(), calls.end());
}

}  // namespace

// Qt Test runs each private slot as a test, apart from initTestCase and the slots ending in _data,
// which supply the rows for the slot of the same name. Every test builds its own WindowHarness, so
// window, services and recorded runs do not carry over from one test to the next.
class FResultsTest : public QObject {
    Q_OBJECT

private slots:
    // Runs once before the tests. Several of them close the window, and by default Qt asks the
    // application to quit when its last window closes, while the following tests still need it.
    void initTestCase() { QApplication::setQuitOnLastWindowClosed(false); }

    void startsIdle() {
        WindowHarness harness;
        QCOMPARE(harness.window.windowTitle(), QString("Stored Procedure Generator"));
        CompareObserved(harness.Observe(), "", DefaultLabelColour(), true, true, "Close", 0);
        QCOMPARE(harness.server()->text(), QHostInfo::localHostName());
        // Without this, an empty host name and an empty box would compare as equal and the check
        // before it would prove nothing.
        QVERIFY(!harness.server()->text().isEmpty());
        QCOMPARE(harness.database()->text(), QString("pubs"));
        // The grid has the focus at the start although it comes last in the tab order, so the
        // first Tab leads to Generate.
        QCOMPARE(QApplication::focusWidget(), harness.grid());
        QCOMPARE(harness.runs.runsMade, 0);
    }

    // CustomizeWindowHint turns off the default title bar decorations, leaving what is named
    // explicitly. The title hint must be present and the four control hints absent; a failure
    // prints the offending hint in hexadecimal.
    void titleBarHasNoControls() {
        WindowHarness harness;
        const Qt::WindowFlags flags = harness.window.windowFlags();
        QVERIFY(flags.testFlag(Qt::CustomizeWindowHint));
        QVERIFY(flags.testFlag(Qt::WindowTitleHint));
        for (const auto hint : {Qt::WindowSystemMenuHint, Qt::WindowMinimizeButtonHint,
                                Qt::WindowMaximizeButtonHint, Qt::WindowCloseButtonHint}) {
            QVERIFY2(!flags.testFlag(hint), qPrintable(QString::number(hint, 16)));
        }
        QVERIFY(!harness.window.windowIcon().isNull());
        const QList<QSize> sizes = harness.window.windowIcon().availableSizes();
        QVERIFY(sizes.contains(QSize(16, 16)));
        QVERIFY(sizes.contains(QSize(32, 32)));
    }

    // Compares the free space on opposite sides, using the frame so that the title bar counts as
    // part of the window. An odd remainder cannot be halved, hence the tolerance of one: a frame
    // 745 wide on a screen 800 wide leaves 55, split into 27 and 28.
    void centredOnScreen() {
        WindowHarness harness;
        const QRect screen = QGuiApplication::primaryScreen()->availableGeometry();
        const QRect frame = harness.window.frameGeometry();
        QVERIFY(std::abs((frame.left() - screen.left()) - (screen.right() - frame.right())) <= 1);
        QVERIFY(std::abs((frame.top() - screen.top()) - (screen.bottom() - frame.bottom())) <= 1);
    }

    // The names are Qt object names, looked up with findChild, so renaming a control in the window
    // breaks its row. The rectangles are relative to the window's client area.
    void geometry_data() {
        QTest::addColumn<QString>("name");
        QTest::addColumn<QRect>("where");
        QTest::newRow("grid") << "grdResults" << QRect(0, 0, 744, 433);
        QTest::newRow("line") << "Line1" << QRect(0, 440, 744, 1);
        QTest::newRow("server label") << "lblServer" << QRect(8, 449, 49, 17);
        QTest::newRow("server box") << "txtServer" << QRect(72, 448, 201, 19);
        QTest::newRow("database label") << "lblDatabase" << QRect(8, 473, 57, 17);
        QTest::newRow("database box") << "txtDatabase" << QRect(72, 472, 201, 19);
        // With no text the label is 7 wide, so its right edge lies at 560 + 7 = 567.
        // CompareObserved expects that same edge for longer texts; it adds 1 because
        // QRect::right() gives left + width - 1, here 566.
        QTest::newRow("status") << "lblStatus" << QRect(560, 456, 7, 24);
        QTest::newRow("generate") << "cmdGenerate" << QRect(584, 456, 89, 33);
        QTest::newRow("close") << "cmdClose" << QRect(680, 456, 57, 33);
    }

    void geometry() {
        QFETCH(QString, name);
        QFETCH(QRect, where);
        WindowHarness harness;
        // Geometry is given in logical pixels. Requiring a ratio of 1 makes them equal to device
        // pixels, so a scaled display fails here rather than in a less obvious place.
        QCOMPARE(harness.window.devicePixelRatioF(), 1.0);
        QCOMPARE(harness.window.size(), QSize(744, 493));
        const QWidget* control = harness.window.findChild<QWidget*>(name);
        QVERIFY(control);
        // geometry() is relative to the parent, so the expected rectangles hold only for direct
        // children of the window.
        QCOMPARE(control->parentWidget(), &harness.window);
        QCOMPARE(control->geometry(), where);
    }

    // The server box has no row because its text is the machine's host name, which startsIdle
    // checks instead.
    void texts_data() {
        QTest::addColumn<QString>("name");
        QTest::addColumn<QString>("text");
        QTest::addColumn<qreal>("points");
        QTest::addColumn<bool>("bold");
        QTest::newRow("server label") << "lblServer"
                                      << "Server:" << 8.25 << true;
        QTest::newRow("database label") << "lblDatabase"
                                        << "Database:" << 8.25 << true;
        QTest::newRow("status") << "lblStatus"
                                << "" << 13.5 << true;
        QTest::newRow("generate") << "cmdGenerate"
                                  << "Generate" << 8.25 << false;
        QTest::newRow("close") << "cmdClose"
                               << "Close" << 8.25 << false;
        QTest::newRow("database box") << "txtDatabase"
                                      << "pubs" << 8.25 << false;
    }

    void texts() {
        QFETCH(QString, name);
        QFETCH(QString, text);
        QFETCH(qreal, points);
        QFETCH(bool, bold);
        WindowHarness harness;
        const QWidget* control = harness.window.findChild<QWidget*>(name);
        QVERIFY(control);
        QString shown;
        // Labels, buttons and line edits keep their text in unrelated classes, so each is tried in
        // turn. A control of another kind leaves shown empty.
        if (const auto* label = qobject_cast<const QLabel*>(control)) {
            shown = label->text();
        } else if (const auto* button = qobject_cast<const QAbstractButton*>(control)) {
            shown = button->text();
        } else if (const auto* box = qobject_cast<const QLineEdit*>(control)) {
            shown = box->text();
        }
        QCOMPARE(shown, text);
        const QFont font = control->font();
        // family() returns the family that was asked for, not the one the system found, so this
        // passes on machines without that font. The style hint guides the choice of a substitute
        // there.
        QCOMPARE(font.family(), QString("MS Sans Serif"));
        QCOMPARE(font.styleHint(), QFont::SansSerif);
        QCOMPARE(font.pointSizeF(), points);
        QCOMPARE(font.bold(), bold);
    }

    void gridColumns() {
        WindowHarness harness;
        const QAbstractItemModel* model = harness.grid()->model();
        const QStringList captions{"Table Name", "Select", "Insert", "Update",
                                   "Delete",     "Script", "Error"};
        // The widths add up to 83 + 4 * 67 + 280 + 80 = 711, which leaves 33 of the grid's 744
        // pixels for its other parts.
        const QList<int> widths{83, 67, 67, 67, 67, 280, 80};
        // Comes before the loop because a mismatch returns from the test, so an extra or missing
        // column is reported as a wrong count. The loop alone would not notice an extra one.
        QCOMPARE(model->columnCount(), captions.size());
        for (int column = 0; column < captions.size(); ++column) {
            QCOMPARE(model->headerData(column, Qt::Horizontal).toString(), captions[column]);
            QCOMPARE(harness.grid()->columnWidth(column), widths[column]);
        }
        // The header and the cells have separate fonts: bold captions must not make the rows bold
        // as well.
        QVERIFY(harness.grid()->horizontalHeader()->font().bold());
        QVERIFY(!harness.grid()->font().bold());
        QCOMPARE(harness.grid()->font().pointSizeF(), 8.25);
    }

    void tabOrder() {
        WindowHarness harness;
        const QList<QWidget*> order{harness.generate(), harness.closeButton(), harness.server(),
                                    harness.database(), harness.grid()};
        // Starting on the last widget of the order makes the first Tab prove that the order wraps
        // round. It also proves that Tab leaves the grid instead of moving between its cells.
        harness.grid()->setFocus();
        for (QWidget* next : order) {
            // The key goes to whichever widget has the focus now, so each step builds on the one
            // before and a wrong stop is reported where it happens.
            QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
            QCOMPARE(QApplication::focusWidget(), next);
        }
    }

    // Every state of a run that ends by itself, seen from the pump before it starts, from the
    // pauses between tables, and after it.
    void finishedRun() {
        WindowHarness harness;
        std::vector<Observed> seen;
        // The hook runs just before each pump of the event queue and gets the pump's number,
        // counted from 1. Pump 1 comes before the run starts; the later ones are the pauses after
        // each table.
        harness.services.beforePump = [&](int) { seen.push_back(harness.Observe()); };
        harness.Generate("shop");

        // Three tables give 1 + 3 = 4 pumps. The size is checked first because the code below
        // indexes the vector without bounds checks.
        QCOMPARE(seen.size(), std::size_t{4});
        // Before the run both buttons are disabled and the caption is still "Close". From the
        // first pause on, the same button is enabled again and reads "Stop".
        CompareObserved(seen[0], "Working", kYellow, false, false, "Close", 0);
        for (int row = 1; row <= 3; ++row) {
            // The index equals the row count: seen[1] was taken with one row in the grid and
            // seen[3] with all three, so a table's row is in place before its pause.
            CompareObserved(seen[row], "Working", kYellow, false, true, "Stop", row);
        }
        CompareObserved(harness.Observe(), "Done", kGreen, true, true, "Close", 3);
        // The order matters as much as the names. The busy cursor is restored before the first
        // pause, so the user can aim at Stop with a normal cursor, and the beep comes after the
        // last pause.
        QCOMPARE(harness.services.calls, Calls({"DoEvents", "ShowBusyCursor", "RestoreCursor",
                                                "DoEvents", "DoEvents", "DoEvents", "Beep"}));
        QVERIFY(harness.services.messages.empty());
        QCOMPARE(harness.runs.runsMade, 1);
        // The harness holds the run weakly, so an expired reference shows that the window has let
        // go of it.
        QVERIFY(harness.runs.lastRun.expired());
    }

    // With no tables there are no pauses, so the one DoEvents is the pump before the run. The
    // outcome is still "Done" with its beep, not an error.
    void emptyDatabase() {
        WindowHarness harness;
        harness.Generate("empty");
        CompareObserved(harness.Observe(), "Done", kGreen, true, true, "Close", 0);
        QCOMPARE(harness.services.calls,
                 Calls({"DoEvents", "ShowBusyCursor", "RestoreCursor", "Beep"}));
    }

    // The expected outcomes show how the names are matched: " shop" with its blank ends in
    // "Stopped", while "SHOP" is found despite its case. A window that trimmed or changed the
    // texts would be caught by the recorded names.
    void textsReachTheRunAsTyped_data() {
        QTest::addColumn<QString>("server");
        QTest::addColumn<QString>("database");
        QTest::addColumn<QString>("status");
        QTest::newRow("both empty") << ""
                                    << ""
                                    << "Stopped";
        QTest::newRow("blanks kept") << "  host  "
                                     << " shop"
                                     << "Stopped";
        QTest::newRow("instance name") << "host\\SQL2000"
                                       << "shop"
                                       << "Done";
        QTest::newRow("port and other case") << "host,1433"
                                             << "SHOP"
                                             << "Done";
    }

    void textsReachTheRunAsTyped() {
        QFETCH(QString, server);
        QFETCH(QString, database);
        QFETCH(QString, status);
        WindowHarness harness;
        harness.server()->setText(server);
        harness.Generate(database);
        // Comparing with a vector of one element also checks that there was exactly one connection
        // and, below, one lookup, even for empty texts.
        QCOMPARE(harness.runs.connectedServers, std::vector<std::string>{server.toStdString()});
        QCOMPARE(harness.runs.databasesLookedUp, std::vector<std::string>{database.toStdString()});
        QCOMPARE(harness.status()->text(), status);
    }

    // Stop is taken at the first pause, after the first table's row is in the grid.
    void stopDuringRun_data() {
        QTest::addColumn<QString>("action");
        QTest::newRow("click") << "click Close";
        QTest::newRow("Esc in a text box") << "Esc in the server box";
        QTest::newRow("Esc in the grid") << "Esc in the grid";
        // Act names the button by its idle caption. During a pause that same button reads "Stop",
        // so "Esc on Close" is Esc on Stop here.
        QTest::newRow("Esc on Stop") << "Esc on Close";
        QTest::newRow("desktop close") << "desktop close";
    }

    void stopDuringRun() {
        QFETCH(QString, action);
        WindowHarness harness;
        std::optional<Observed> stopping;
        bool runAlive = false;
        // The action goes in just before pump 2, the first pause, and the window is observed just
        // after it: the stop has been asked for, but the run has not yet got control back to act
        // on it.
        harness.services.beforePump = [&](int pump) {
            if (pump == 2) {
                Act(harness, action);
            }
        };
        harness.services.afterPump = [&](int pump) {
            if (pump == 2) {
                stopping = harness.Observe();
                runAlive = !harness.runs.lastRun.expired();
            }
        };
        harness.Generate("shop");

        // An empty optional means that pump 2 never came; this stops the test before the value is
        // read.
        QVERIFY(stopping);
        // Asking for a stop changes nothing on screen at first: the window still shows "Working"
        // and "Stop" until the run itself ends.
        CompareObserved(*stopping, "Working", kYellow, false, true, "Stop", 1);
        QVERIFY(stopping->visible);
        // The stop is a request. The run must still exist at this point because it is further up
        // the call stack, waiting for the pump to return.
        QVERIFY(runAlive);
        CompareObserved(harness.Observe(), "Stopped", kRed, true, true, "Close", 1);
        QVERIFY(harness.window.isVisible());
        QCOMPARE(harness.Column(kTableNameColumn), QStringList{"Customer"});
        // Pump 1 and the pause in which the stop was asked for, and no more: the run ends without
        // starting the second table.
        QCOMPARE(harness.services.pumps, 2);
        QCOMPARE(harness.services.beeps, 1);
        QVERIFY(harness.runs.lastRun.expired());
    }

    void twoStopsInOnePause() {
        WindowHarness harness;
        std::optional<Observed> afterBoth;
        harness.services.beforePump = [&](int pump) {
            if (pump == 2) {
                // The second click finds the stop already asked for. If the first one had turned
                // the caption back to "Close", the second would close the window in the middle of
                // the run.
                Act(harness, "click Close");
                Act(harness, "click Close");
            }
        };
        harness.services.afterPump = [&](int pump) {
            if (pump == 2) {
                afterBoth = harness.Observe();
            }
        };
        harness.Generate("shop");
        QVERIFY(afterBoth);
        QVERIFY(afterBoth->visible);
        QCOMPARE(afterBoth->closeCaption, QString("Stop"));
        CompareObserved(harness.Observe(), "Stopped", kRed, true, true, "Close", 1);
        QVERIFY(harness.window.isVisible());
        QCOMPARE(harness.services.beeps, 1);
    }

    // Input handled before the run begins or while it runs that must neither start a second
    // run, stop this one, nor end the program.
    void inputThatChangesNothing_data() {
        // At pump 1 both buttons are disabled, so Esc, Close and a desktop close must be ignored
        // there. In the pauses the same inputs would stop the run, which is why the rows for pumps
        // 2 and 3 use only Enter and Generate.
        QTest::addColumn<int>("pump");
        QTest::addColumn<QString>("action");
        QTest::newRow("before the run: Enter") << 1 << "Enter in the server box";
        QTest::newRow("before the run: Esc") << 1 << "Esc in the server box";
        QTest::newRow("before the run: click Close") << 1 << "click Close";
        QTest::newRow("before the run: click Generate") << 1 << "click Generate";
        QTest::newRow("before the run: desktop close") << 1 << "desktop close";
        QTest::newRow("running: Enter in a text box") << 2 << "Enter in the database box";
        QTest::newRow("running: keypad Enter") << 3 << "keypad Enter in the database box";
        QTest::newRow("running: Enter in the grid") << 2 << "Enter in the grid";
        QTest::newRow("running: click Generate") << 2 << "click Generate";
    }

    void inputThatChangesNothing() {
        QFETCH(int, pump);
        QFETCH(QString, action);
        WindowHarness harness;
        harness.services.beforePump = [&](int now) {
            if (now == pump) {
                Act(harness, action);
            }
        };
        harness.Generate("shop");
        // All three rows and "Done" show that the run was not stopped; the counts below show that
        // no second run was started from inside the first.
        CompareObserved(harness.Observe(), "Done", kGreen, true, true, "Close", 3);
        QVERIFY(harness.window.isVisible());
        QCOMPARE(harness.runs.runsMade, 1);
        QCOMPARE(harness.services.beeps, 1);
    }

    // The text boxes stay editable during a run; what is typed there is for the next run.
    void typingDuringRunIsForTheNextRun() {
        WindowHarness harness;
        bool editable = false;
        harness.services.beforePump = [&](int pump) {
            if (pump == 2) {
                editable = harness.database()->isEnabled() && !harness.database()->isReadOnly();
                harness.database()->setFocus();
                // Selecting the text first makes the typed word replace "shop"; otherwise the
                // letters would be added to it.
                harness.database()->selectAll();
                QTest::keyClicks(harness.database(), "empty");
            }
        };
        harness.Generate("shop");
        QVERIFY(editable);
        QCOMPARE(harness.database()->text(), QString("empty"));
        // The box has read "empty" since the first pause, yet the run finishes the three tables of
        // "shop": the name was taken when the run started.
        QCOMPARE(harness.Observe().rows, 3);
        // Clicks the button directly, so that the name used is the one typed during the pause.
        QTest::mouseClick(harness.generate(), Qt::LeftButton);
        QCOMPARE(harness.runs.databasesLookedUp, std::vector<std::string>({"shop", "empty"}));
        QCOMPARE(harness.Observe().rows, 0);
    }

    void enterWhileIdleStartsRun_data() {
        QTest::addColumn<QString>("action");
        QTest::newRow("server box") << "Enter in the server box";
        QTest::newRow("database box, keypad") << "keypad Enter in the database box";
        QTest::newRow("grid") << "Enter in the grid";
    }

    void enterWhileIdleStartsRun() {
        QFETCH(QString, action);
        WindowHarness harness;
        // The name is set beforehand because the actions only press a key, and the box starts with
        // "pubs".
        harness.database()->setText("shop");
        Act(harness, action);
        QCOMPARE(harness.runs.runsMade, 1);
        CompareObserved(harness.Observe(), "Done", kGreen, true, true, "Close", 3);
    }

    void closeWhileIdleEndsProgram_data() {
        QTest::addColumn<QString>("action");
        QTest::addColumn<bool>("afterRun");
        QTest::newRow("click") << "click Close" << false;
        QTest::newRow("Esc in the server box") << "Esc in the server box" << false;
        QTest::newRow("Esc in the database box") << "Esc in the database box" << false;
        QTest::newRow("Esc in the grid") << "Esc in the grid" << false;
        QTest::newRow("Esc on Generate") << "Esc on Generate" << false;
        QTest::newRow("desktop close") << "desktop close" << false;
        // After a run the button must be back to its idle meaning, so the same inputs that would
        // have stopped the run now close the window.
        QTest::newRow("click after a run") << "click Close" << true;
        QTest::newRow("Esc after a run") << "Esc in the server box" << true;
    }

    void closeWhileIdleEndsProgram() {
        QFETCH(QString, action);
        QFETCH(bool, afterRun);
        WindowHarness harness;
        if (afterRun) {
            harness.Generate("shop");
            QCOMPARE(harness.status()->text(), QString("Done"));
        }
        Act(harness, action);
        // Quitting with the last window is turned off for these tests, so a hidden window is the
        // sign that the program would end.
        QVERIFY(!harness.window.isVisible());
        QCOMPARE(harness.runs.runsMade, afterRun ? 1 : 0);
    }

    // A click on Close made during the last pause but handled only once the run has ended is
    // judged by the caption it finds then: "Close".
    void clickHandledAfterRunEnds() {
        WindowHarness harness;
        // One pump before the run and one per table: 1 + 3 = 4 for "shop".
        const int lastPump = 1 + static_cast<int>(ShopTables().size());
        harness.services.afterPump = [&](int pump) {
            if (pump == lastPump) {
                // The queued connection posts the click instead of running it. As the last pump is
                // already over, the click waits in the event queue until events are processed
                // again after the run.
                QMetaObject::invokeMethod(harness.closeButton(), "click", Qt::QueuedConnection);
            }
        };
        harness.Generate("shop");
        CompareObserved(harness.Observe(), "Done", kGreen, true, true, "Close", 3);
        // The window is still open because the click has not been handled. Processing events
        // delivers it, it finds the caption "Close", and the window closes.
        QVERIFY(harness.window.isVisible());
        QCoreApplication::processEvents();
        QVERIFY(!harness.window.isVisible());
    }

    void runThatFails_data() {
        QTest::addColumn<QString>("database");
        QTest::addColumn<bool>("connectFails");
        QTest::addColumn<QString>("messageStart");
        QTest::newRow("connect refused")
            << "shop" << true << "Error # 17 - SQL Server does not exist or access denied.";
        // Needs no injected error, since the catalogue has no database of this name. Only the
        // start of the message is compared, which leaves the wording after the number open.
        QTest::newRow("unknown database") << "nosuch" << false << "Error # 911 - ";
    }

    // The run reports its own failure; the window then shows "Stopped" and beeps.
    void runThatFails() {
        QFETCH(QString, database);
        QFETCH(bool, connectFails);
        QFETCH(QString, messageStart);
        WindowHarness harness;
        if (connectFails) {
            harness.runs.connectError =
                platform::Error::FromServer(17, "SQL Server does not exist or access denied.");
        }
        harness.Generate(database);
        QCOMPARE(harness.services.messages.size(), std::size_t{1});
        QCOMPARE(harness.services.messages[0].caption, std::string("Varnel"));
        QVERIFY2(QString::fromStdString(harness.services.messages[0].text).startsWith(messageStart),
                 harness.services.messages[0].text.c_str());
        const auto& calls = harness.services.calls;
        QCOMPARE(calls.back(), std::string("Beep"));
        // With the beep as the last call, this shows that the user sees the message first and
        // hears the beep after it.
        QCOMPARE(calls[calls.size() - 2], std::string("ShowMessage Varnel"));
        QCOMPARE(static_cast<int>(std::count(calls.begin(), calls.end(), "ShowBusyCursor")), 1);
        // The one pump is the one before the run: the failure comes before any table, so there is
        // no pause and no row.
        QCOMPARE(static_cast<int>(std::count(calls.begin(), calls.end(), "DoEvents")), 1);
        CompareObserved(harness.Observe(), "Stopped", kRed, true, true, "Close", 0);
    }

    // An error before the status is set leaves the status colour of the previous outcome and
    // the previous run's rows.
    void errorBeforeStatus_data() {
        QTest::addColumn<QString>("before");
        QTest::addColumn<bool>("noRun");
        QTest::newRow("first Generate, run refused") << "" << false;
        QTest::newRow("first Generate, no run") << "" << true;
        QTest::newRow("after Done") << "Done" << false;
        QTest::newRow("after Stopped") << "Stopped" << true;
    }

    void errorBeforeStatus() {
        QFETCH(QString, before);
        QFETCH(bool, noRun);
        WindowHarness harness;
        if (before == "Stopped") {
            // Stopping at the first pause leaves one row and a red status, a starting point that
            // differs in both from the three rows and green of "Done".
            harness.services.beforePump = [&](int pump) {
                if (pump == 2) {
                    Act(harness, "click Close");
                }
            };
        }
        if (!before.isEmpty()) {
            harness.Generate("shop");
            QCOMPARE(harness.status()->text(), before);
        }
        // Taken before the failing Generate, as it depends on the row: the default label colour,
        // green or red.
        const QColor colourBefore = harness.StatusColour();
        const int rowsBefore = harness.grid()->model()->rowCount();
        // Clears what the first run recorded, including its beep, so that the counts below belong
        // to the failing Generate alone.
        harness.services.Reset();
        // Two ways of not getting a run: none is handed over, or making one reports an error. Both
        // must end in the same state of the window.
        if (noRun) {
            harness.runs.noRun = true;
        } else {
            harness.runs.newRunError = platform::Error(5, "The run could not be made.");
        }
        harness.Generate("shop");

        // Only the text changes. After "Stopped" the label reads "Error" in red above the one old
        // row; after "Done" it is green above three rows.
        CompareObserved(harness.Observe(), "Error", colourBefore, true, true, "Close", rowsBefore);
        QCOMPARE(harness.services.messages.size(), std::size_t{1});
        QCOMPARE(harness.services.messages[0].caption, std::string("Error"));
        // The wording is known only when the test supplied the error itself; with no run at all,
        // any text that is not empty will do.
        if (!noRun) {
            QCOMPARE(harness.services.messages[0].text, std::string("The run could not be made."));
        }
        QVERIFY(!harness.services.messages[0].text.empty());
        QCOMPARE(harness.services.beeps, 0);
    }

    // An error after the status is set, including one that escapes the run, shows "Error" in
    // yellow; the window is idle again and the next Generate works.
    void errorAfterStatus_data() {
        QTest::addColumn<bool>("pumpFails");
        QTest::addColumn<QString>("description");
        QTest::newRow("the pump before the run fails") << true << "The event pump failed.";
        QTest::newRow("the run's message box fails")
            << false << "The message box could not be shown.";
    }

    void errorAfterStatus() {
        QFETCH(bool, pumpFails);
        QFETCH(QString, description);
        WindowHarness harness;
        if (pumpFails) {
            // Pump 1 comes when the status is already "Working" in yellow but the run has not
            // started, which is why the error appears in yellow.
            harness.services.failPump = 1;
        } else {
            harness.runs.connectError = platform::Error::FromServer(17, "No server.");
            // The run catches the refused connection and tries to report it in a box captioned
            // "Varnel". That box fails too, so the new error leaves the run and the window reports
            // it under the caption "Error", which is not made to fail.
            harness.services.failMessagesCaptioned = "Varnel";
        }
        harness.Generate("shop");
        CompareObserved(harness.Observe(), "Error", kYellow, true, true, "Close", 0);
        QVERIFY(harness.window.isVisible());
        QVERIFY(!harness.services.messages.empty());
        // Looks at the last message alone, so it does not matter whether the box that failed was
        // recorded before it.
        QCOMPARE(harness.services.messages.back().caption, std::string("Error"));
        QCOMPARE(QString::fromStdString(harness.services.messages.back().text), description);
        QCOMPARE(harness.services.beeps, 0);
        // Holds in both rows, as a weak reference is expired when its run has been released and
        // also when no run was ever made.
        QVERIFY(harness.runs.lastRun.expired());

        harness.services.Reset();
        // The connection error is set on the runs, not on the services, so resetting the services
        // does not remove it.
        harness.runs.connectError.reset();
        harness.Generate("shop");
        CompareObserved(harness.Observe(), "Done", kGreen, true, true, "Close", 3);
    }

    void secondGenerateReplacesRows() {
        WindowHarness harness;
        harness.Generate("shop");
        QCOMPARE(harness.Column(kTableNameColumn).size(), 3);
        // A value no grid can have, so a hook that did not run cannot be mistaken for an empty
        // grid.
        int rowsAtStart = -1;
        // Starts the pump count again; the first run has already used four pumps, and the hook
        // below waits for number 1.
        harness.services.Reset();
        harness.services.beforePump = [&](int pump) {
            if (pump == 1) {
                rowsAtStart = harness.grid()->model()->rowCount();
            }
        };
        harness.Generate("locked");
        // The old rows are gone by the pump before the second run, not merely overwritten as new
        // ones arrive. With three rows before and one after, a leftover would also show in the
        // name column.
        QCOMPARE(rowsAtStart, 0);
        QCOMPARE(harness.Column(kTableNameColumn), QStringList{"Ledger"});
        QCOMPARE(harness.status()->text(), QString("Done"));
        QCOMPARE(harness.runs.runsMade, 2);
    }

    // The grid shows what the run recorded, and keeps it after the run has been released.
    void gridShowsTheRunsRows() {
        WindowHarness harness;
        harness.Generate("shop");
        // The run no longer exists when the cells are read below, so the model cannot depend on it
        // for its texts.
        QVERIFY(harness.runs.lastRun.expired());
        const QAbstractItemModel* model = harness.grid()->model();
        QCOMPARE(harness.Column(kTableNameColumn), QStringList({"Customer", "Orders", "Notes"}));
        QCOMPARE(harness.Column(kSelectColumn), QStringList({"Create", "Create", "Create"}));
        // The empty cells for Notes are part of the expectation: it gets a Select but neither an
        // Update nor a Delete.
        QCOMPARE(harness.Column(kUpdateColumn), QStringList({"Create", "Create", ""}));
        QCOMPARE(harness.Column(kDeleteColumn), QStringList({"Create", "Create", ""}));
        QCOMPARE(harness.Column(kErrorColumn), QStringList({"", "", ""}));

        const QModelIndex script = model->index(0, kScriptColumn);
        // The cell shows the first line followed by a blank and an ellipsis to mark that more
        // follows; the tooltip role holds the full text.
        QCOMPARE(model->data(script).toString(),
                 QString("CREATE PROCEDURE [zk_Customer_SELECT] …"));
        const QString fullScript = model->data(script, Qt::ToolTipRole).toString();
        QVERIFY(fullScript.startsWith("CREATE PROCEDURE [zk_Customer_SELECT]\n"));
        // Line breaks reach the grid as a single "\n". A carriage return left in would also break
        // the check on the first line above.
        QVERIFY(!fullScript.contains('\r'));
        for (const char* name :
             {"zk_Customer_DELETE", "zk_Customer_UPDATE", "zk_Customer_INSERT"}) {
            // The SELECT procedure must come first, as checked above; the order of the other three
            // is left open.
            QVERIFY2(fullScript.contains(QString("CREATE PROCEDURE [%1]\n").arg(name)), name);
        }
    }

    // Hovering a Script cell shows its whole text; a name cell shows no tooltip.
    void gridTooltips() {
        WindowHarness harness;
        harness.Generate("shop");
        QTableView* grid = harness.grid();
        // Whether the grid took the hover as a tooltip of its own.
        auto hover = [grid](int column) {
            // Row 1 is Orders. visualRect gives viewport coordinates, so the event goes to the
            // viewport with the same point, and the global position tells Qt where to place the
            // tooltip.
            const QPoint at = grid->visualRect(grid->model()->index(1, column)).center();
            QHelpEvent help(QEvent::ToolTip, at, grid->viewport()->mapToGlobal(at));
            QApplication::sendEvent(grid->viewport(), &help);
            return help.isAccepted();
        };
        const QString script =
            grid->model()->data(grid->model()->index(1, kScriptColumn), Qt::ToolTipRole).toString();
        // Makes sure the text is a real script for that row, so the tooltip comparison below
        // cannot succeed on two empty strings.
        QVERIFY(script.contains("zk_Orders_INSERT"));
        QVERIFY(hover(kScriptColumn));
        QVERIFY(QToolTip::isVisible());
        // The tooltip holds the HTML form of the script, not the raw text, so the expected value
        // goes through the same conversion.
        QCOMPARE(QToolTip::text(), window::ResultsGrid::TooltipHtml(script));
        QVERIFY(!hover(kTableNameColumn));
    }

    // A save that fails is recorded in its table's row and does not end the run, so the status at
    // the end is still "Done".
    void gridShowsFailedSaves() {
        WindowHarness harness;
        harness.Generate("locked");
        QCOMPARE(harness.Column(kSelectColumn), QStringList{"Failed"});
        const QAbstractItemModel* model = harness.grid()->model();
        const QModelIndex error = model->index(0, kErrorColumn);
        const QString shown = model->data(error).toString();
        const QString full = model->data(error, Qt::ToolTipRole).toString();
        QVERIFY2(full.startsWith("\n\n"), qPrintable(full));
        QVERIFY(!shown.isEmpty());
        QVERIFY(!shown.contains('\n'));
        // Skips the two leading line breaks and, if the cell was shortened, drops its last two
        // characters, the blank and the ellipsis. For "\n\nabc\ndef" shown as "abc …" this asks
        // whether "abc\ndef" starts with "abc".
        QVERIFY2(full.mid(2).startsWith(shown.chopped(shown.endsWith(" …") ? 2 : 0)),
                 qPrintable(shown));
        QCOMPARE(harness.status()->text(), QString("Done"));
    }

    // Renders the window after a run over the bundled sample, for a reviewer to look at.
    void screenshotOfSampleRun() {
        // The path is joined to the macro at compile time, so VARNEL_SOURCE_DIR has to be defined
        // as a string literal.
        const varnel::snapshot::SchemaSnapshot pubs =
            varnel::snapshot::SnapshotFile::Read(VARNEL_SOURCE_DIR "/examples/pubs.json");
        WindowHarness harness(pubs);
        // A fixed name replaces the host name, so the picture does not vary with the machine that
        // makes it.
        harness.server()->setText("SQLSERVER01");
        harness.Generate("pubs");
        QCOMPARE(harness.status()->text(), QString("Done"));
        QVERIFY(harness.grid()->model()->rowCount() > 0);
        harness.grid()->setFocus();

        const QDir artifacts(QDir(VARNEL_BUILD_DIR).absoluteFilePath("../build/artifacts"));
        // mkpath creates missing parent directories as well and also succeeds when the directory
        // is already there, so repeated runs work.
        QVERIFY(QDir().mkpath(artifacts.path()));
        const QString path = artifacts.absoluteFilePath("varnel-window.png");
        // grab() paints the window and its children into a pixmap, and save() picks the PNG format
        // from the suffix. The path is printed if writing fails.
        QVERIFY2(harness.window.grab().save(path), qPrintable(path));
    }
};

// Supplies a main that creates the QApplication and runs the tests. The moc output is included
// after it because the Q_OBJECT class is defined in a .cpp file and its meta-object code needs to
// see the full class.
QTEST_MAIN(FResultsTest)
#include "FResultsTest.moc"
