#include "window/ResultsGrid.h"

#include <QEvent>
#include <QHeaderView>
#include <QHelpEvent>
#include <QString>
#include <QToolTip>

#include "window/ResultsGridModel.h"
#include "window/WindowFonts.h"

namespace window {

ResultsGrid::ResultsGrid(ResultsGridModel* model, QWidget* parent) : QTableView(parent) {
    setModel(model);
    setEditTriggers(QAbstractItemView::NoEditTriggers);
    // Tab leaves the grid for the next control instead of walking its cells.
    setTabKeyNavigation(false);
    setWordWrap(false);
    setTextElideMode(Qt::ElideRight);
    setFont(SansFont(8.25, false));
    horizontalHeader()->setFont(SansFont(8.25, true));
    horizontalHeader()->setHighlightSections(false);
    // A narrow row selector, as the grid's frame leaves room for.
    verticalHeader()->setFixedWidth(14);
    verticalHeader()->setSectionResizeMode(QHeaderView::Fixed);
    verticalHeader()->setDefaultSectionSize(17);
    for (int column = 0; column < model->columnCount(); ++column) {
        setColumnWidth(column, ResultsGridModel::ColumnWidth(column));
    }
}

QString ResultsGrid::TooltipHtml(const QString& text) {
    // The line break right after <pre> is not shown, so one is given for the text's own.
    return QStringLiteral("<pre>\n%1</pre>").arg(text.toHtmlEscaped());
}

bool ResultsGrid::viewportEvent(QEvent* event) {
    if (event->type() != QEvent::ToolTip) {
        return QTableView::viewportEvent(event);
    }
    const auto* help = static_cast<QHelpEvent*>(event);
    const QModelIndex index = indexAt(help->pos());
    const QString tip = index.isValid() ? index.data(Qt::ToolTipRole).toString() : QString();
    if (tip.isEmpty()) {
        QToolTip::hideText();
        event->ignore();
        return true;
    }
    QToolTip::showText(help->globalPos(), TooltipHtml(tip), viewport(), visualRect(index));
    return true;
}

}  // namespace window
