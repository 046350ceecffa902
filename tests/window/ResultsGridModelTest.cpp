// The grid and its model over a results table that the test fills by hand.
#include <QSignalSpy>
#include <QTest>
#include <QTextDocument>
#include <memory>

#include "generator/ResultsTable.h"
#include "platform/Error.h"
#include "window/ResultsGrid.h"
#include "window/ResultsGridModel.h"

namespace {

// A null script or error leaves that field unwritten rather than set to empty text, and
// unwrittenFieldsAreEmpty depends on the difference. The row counts only from Update on, so the
// helper always finishes the row it begins.
void CommitRow(varnel::ResultsTable& table, const char* name, const char* script = nullptr,
               const char* error = nullptr) {
    table.AddNew();
    table.SetField("TableName", name);
    if (script) {
        table.SetField("Script", script);
    }
    if (error) {
        table.SetField("Error", error);
    }
    table.Update();
}

}  // namespace

class ResultsGridModelTest : public QObject {
    Q_OBJECT

private slots:
    // The headers come from the model itself, so the seven columns are there before Bind while the
    // row count is 0.
    void unboundShowsOnlyHeaders() {
        window::ResultsGridModel model;
        QCOMPARE(model.rowCount(), 0);
        QCOMPARE(model.columnCount(), 7);
        QCOMPARE(model.headerData(0, Qt::Horizontal).toString(), QString("Table Name"));
        QCOMPARE(model.headerData(6, Qt::Horizontal).toString(), QString("Error"));
        QVERIFY(!model.headerData(0, Qt::Vertical).isValid());
    }

    void rowsAppearWhenCommitted() {
        auto table = std::make_shared<varnel::ResultsTable>();
        CommitRow(*table, "first");
        window::ResultsGridModel model;
        model.Bind(table);
        QCOMPARE(model.rowCount(), 1);

        // The spy is attached after Bind, so the row committed beforehand is not counted.
        QSignalSpy inserted(&model, &QAbstractItemModel::rowsInserted);
        table->AddNew();
        table->SetField("TableName", "second");
        // A row that is begun but not updated must stay out of the count and raise no signal;
        // otherwise the grid would show half-filled rows.
        QCOMPARE(model.rowCount(), 1);
        QCOMPARE(inserted.count(), 0);
        table->Update();
        QCOMPARE(model.rowCount(), 2);
        QCOMPARE(inserted.count(), 1);
        // Arguments 1 and 2 of rowsInserted are the first and last new row. One row was there
        // already, so the new one has index 1 and both are 1.
        QCOMPARE(inserted[0][1].toInt(), 1);
        QCOMPARE(inserted[0][2].toInt(), 1);
        QCOMPARE(model.data(model.index(1, 0)).toString(), QString("second"));
    }

    void rebindingFollowsOnlyTheNewTable() {
        auto first = std::make_shared<varnel::ResultsTable>();
        CommitRow(*first, "old");
        auto second = std::make_shared<varnel::ResultsTable>();
        window::ResultsGridModel model;
        model.Bind(first);
        // Created after the first Bind, so the single reset it counts belongs to the rebind.
        QSignalSpy reset(&model, &QAbstractItemModel::modelReset);
        model.Bind(second);
        QCOMPARE(reset.count(), 1);
        QCOMPARE(model.rowCount(), 0);

        QSignalSpy inserted(&model, &QAbstractItemModel::rowsInserted);
        // The old table is still alive and still being written to; its commit must neither signal
        // an insertion nor add to the new table's zero rows.
        CommitRow(*first, "late");
        QCOMPARE(inserted.count(), 0);
        QCOMPARE(model.rowCount(), 0);
        CommitRow(*second, "new");
        QCOMPARE(model.rowCount(), 1);
        QCOMPARE(model.data(model.index(0, 0)).toString(), QString("new"));
        // Only the test's own pointer is left, which shows that the model gave up its share of the
        // old table when it was rebound.
        QCOMPARE(first.use_count(), 1L);
    }

    void bindingNothingFails() {
        window::ResultsGridModel model;
        QVERIFY_THROWS_EXCEPTION(platform::Error, model.Bind(nullptr));
    }

    // A table that outlives its model must not call the model any more.
    void tableOutlivesModel() {
        auto table = std::make_shared<varnel::ResultsTable>();
        {
            // The inner scope destroys the model while the table lives on. The commit below would
            // then call into a dead object if the table still held the model's callback.
            window::ResultsGridModel model;
            model.Bind(table);
        }
        CommitRow(*table, "after");
        QCOMPARE(table->RowCount(), std::size_t{1});
    }

    // Each row gives a column, the stored text, the text expected in the cell and the expected
    // tooltip. An invalid QVariant as the tip means that there must be no tooltip, as for values
    // that fit on one line.
    void cellTexts_data() {
        QTest::addColumn<int>("column");
        QTest::addColumn<QString>("value");
        QTest::addColumn<QVariant>("shown");
        QTest::addColumn<QVariant>("tip");
        QTest::newRow("outcome") << 1 << "Create" << QVariant("Create") << QVariant();
        // The cell shows the first line, with an ellipsis because more text follows. The tooltip
        // keeps the whole text, blank line included, with each CRLF turned into LF.
        QTest::newRow("script of several lines")
            << 5 << "CREATE PROCEDURE [p]\r\n\r\nAS\r\nSELECT 1"
            << QVariant("CREATE PROCEDURE [p] …")
            << QVariant("CREATE PROCEDURE [p]\n\nAS\nSELECT 1");
        // Leading line breaks are skipped for the cell, which would otherwise look empty: two
        // breaks, then "first fault", then the ellipsis for the second entry. The tooltip keeps
        // the leading breaks.
        QTest::newRow("error entries start with blank lines")
            << 6 << "\r\n\r\nfirst fault\r\n\r\nsecond fault" << QVariant("first fault …")
            << QVariant("\n\nfirst fault\n\nsecond fault");
        // Nothing follows the only entry, so there is no ellipsis; the tooltip is still expected
        // because the stored value has line breaks.
        QTest::newRow("one error entry")
            << 6 << "\r\n\r\nonly fault" << QVariant("only fault") << QVariant("\n\nonly fault");
        // The ellipsis stands for the GO line, and the breaks at the end survive in the tooltip.
        QTest::newRow("script ending in line breaks")
            << 5 << "SELECT 1\r\nGO\r\n\r\n"
            << QVariant("SELECT 1 …") << QVariant("SELECT 1\nGO\n\n");
        QTest::newRow("UTF-8 text") << 0 << "Bücher" << QVariant("Bücher") << QVariant();
    }

    void cellTexts() {
        QFETCH(int, column);
        QFETCH(QString, value);
        QFETCH(QVariant, shown);
        QFETCH(QVariant, tip);
        auto table = std::make_shared<varnel::ResultsTable>();
        table->AddNew();
        // The field is picked by the column's position, so this also checks that the model's
        // columns keep the order of Fields(). Column 5, for instance, has to be the script in
        // both.
        const auto field = varnel::ResultsTable::Fields()[column].name;
        table->SetField(field, value.toStdString());
        table->Update();
        window::ResultsGridModel model;
        model.Bind(table);
        const QModelIndex cell = model.index(0, column);
        QCOMPARE(model.data(cell).toString(), shown.toString());
        // An invalid QVariant and an empty string both turn into empty text, so validity is
        // compared separately from the text.
        QCOMPARE(model.data(cell, Qt::ToolTipRole).isValid(), tip.isValid());
        QCOMPARE(model.data(cell, Qt::ToolTipRole).toString(), tip.toString());
    }

    // A table or message that looks like markup is shown as it stands, line breaks included.
    void tooltipShowsTextAsTyped_data() {
        QTest::addColumn<QString>("text");
        QTest::newRow("tag in a name") << "CREATE PROCEDURE [zk_<b>x</b>_SELECT]\nAS";
        QTest::newRow("entity and image") << "&amp; <img src=\"file:///etc/passwd\">";
        QTest::newRow("blank lines") << "\n\nfirst\n\n  second";
    }

    // A round trip: the HTML is read by Qt's rich-text engine and the plain text taken back must
    // equal the input. Unescaped markup would vanish or change, and collapsed white space would
    // lose the blank lines or the two spaces before "second".
    void tooltipShowsTextAsTyped() {
        QFETCH(QString, text);
        QTextDocument shown;
        shown.setHtml(window::ResultsGrid::TooltipHtml(text));
        QCOMPARE(shown.toPlainText(), text);
    }

    void unwrittenFieldsAreEmpty() {
        auto table = std::make_shared<varnel::ResultsTable>();
        CommitRow(*table, "t");
        window::ResultsGridModel model;
        model.Bind(table);
        // Starts at 1 because CommitRow wrote column 0. The other fields must give an invalid
        // QVariant, not merely an empty string, for both the cell and the tooltip.
        for (int column = 1; column < model.columnCount(); ++column) {
            QVERIFY(!model.data(model.index(0, column)).isValid());
            QVERIFY(!model.data(model.index(0, column), Qt::ToolTipRole).isValid());
        }
    }
};

QTEST_MAIN(ResultsGridModelTest)
#include "ResultsGridModelTest.moc"
