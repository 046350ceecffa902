#pragma once

#include <QTableView>

class QEvent;
class QString;

namespace window {

class ResultsGridModel;

//! The read-only grid of a run's results over a ResultsGridModel: the seven columns at their
//! widths, bold captions, one line per row, and the whole of a cell's text in its tooltip.
class ResultsGrid : public QTableView {
public:
    explicit ResultsGrid(ResultsGridModel* model, QWidget* parent = nullptr);

    //! The tooltip markup for `text`: shown as it stands, line breaks and all, in a fixed-pitch
    //! font; nothing in the text is taken as markup.
    static QString TooltipHtml(const QString& text);

protected:
    //! Shows the cell's ToolTipRole through TooltipHtml, so that a name or message that looks
    //! like markup is shown as typed.
    bool viewportEvent(QEvent* event) override;
};

}  // namespace window
