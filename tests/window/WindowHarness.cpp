/*
 * Shows a results window wired to recording services and in-memory runs, then lets tests drive it
 * and read it through its child widgets. The widgets are found by object name, so those names must
 * match the ones the window sets. Observe copies the visible state into plain values, which lets a
 * test compare moments during and after a run.
 */
#include "tests/window/WindowHarness.h"

#include <QAbstractItemModel>
#include <QTest>

namespace window_test {

WindowHarness::WindowHarness(const varnel::snapshot::SchemaSnapshot& snapshot)
    : runs(snapshot), window(runs, services) {
    window.show();
    window.activateWindow();
    // Only warns on failure, so the test goes on; key shortcuts may then not fire, as they need an
    // active window.
    if (!QTest::qWaitForWindowActive(&window)) {
        qWarning("the window did not become active");
    }
}

QTableView* WindowHarness::grid() const {
    return window.findChild<QTableView*>("grdResults");
}
QLineEdit* WindowHarness::server() const {
    return window.findChild<QLineEdit*>("txtServer");
}
QLineEdit* WindowHarness::database() const {
    return window.findChild<QLineEdit*>("txtDatabase");
}
QLabel* WindowHarness::status() const {
    return window.findChild<QLabel*>("lblStatus");
}
QPushButton* WindowHarness::generate() const {
    return window.findChild<QPushButton*>("cmdGenerate");
}
QPushButton* WindowHarness::closeButton() const {
    return window.findChild<QPushButton*>("cmdClose");
}

QColor WindowHarness::StatusColour() const {
    return status()->palette().color(QPalette::WindowText);
}

Observed WindowHarness::Observe() const {
    Observed seen;
    seen.status = status()->text();
    seen.colour = StatusColour();
    seen.generateEnabled = generate()->isEnabled();
    seen.closeEnabled = closeButton()->isEnabled();
    seen.closeCaption = closeButton()->text();
    seen.rows = grid()->model()->rowCount();
    seen.visible = window.isVisible();
    seen.statusGeometry = status()->geometry();
    // Compares the text's width in the label's own font with the label's width; an exact fit
    // counts as fitting.
    seen.statusFits =
        status()->fontMetrics().horizontalAdvance(seen.status) <= seen.statusGeometry.width();
    return seen;
}

QStringList WindowHarness::Column(int column) const {
    QStringList texts;
    const QAbstractItemModel* model = grid()->model();
    for (int row = 0; row < model->rowCount(); ++row) {
        texts << model->data(model->index(row, column)).toString();
    }
    return texts;
}

// The click handler runs the whole generation synchronously, so the results can be checked
// straight afterwards.
void WindowHarness::Generate(const QString& databaseName) {
    database()->setText(databaseName);
    QTest::mouseClick(generate(), Qt::LeftButton);
}

}  // namespace window_test
