#pragma once

#include <QColor>
#include <QLabel>
#include <QLineEdit>
#include <QPalette>
#include <QPushButton>
#include <QRect>
#include <QString>
#include <QTableView>

#include "tests/window/RecordingServices.h"
#include "tests/window/SnapshotRuns.h"
#include "window/FResults.h"

namespace window_test {

//! What the user sees of the window's state at one moment.
struct Observed {
    QString status;
    QColor colour;
    bool generateEnabled = false;
    bool closeEnabled = false;
    QString closeCaption;
    int rows = 0;
    bool visible = false;
    //! The status label's geometry and whether its text fits in it.
    QRect statusGeometry;
    bool statusFits = false;
};

//! One window over the shop catalogue with recording services, shown and active.
class WindowHarness {
public:
    explicit WindowHarness(const varnel::snapshot::SchemaSnapshot& snapshot = ShopSnapshot());

    RecordingServices services;
    SnapshotRuns runs;
    window::FResults window;

    QTableView* grid() const;
    QLineEdit* server() const;
    QLineEdit* database() const;
    QLabel* status() const;
    QPushButton* generate() const;
    QPushButton* closeButton() const;

    //! The status label's text colour.
    QColor StatusColour() const;
    Observed Observe() const;
    //! The grid's text in `column` for every row.
    QStringList Column(int column) const;
    //! Clicks Generate over `database` and returns when the handler has ended.
    void Generate(const QString& databaseName);
};

}  // namespace window_test
