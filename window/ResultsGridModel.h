#pragma once

#include <QAbstractTableModel>
#include <memory>

#include "generator/ResultsTableObserver.h"

namespace varnel {
class ResultsTable;
}

namespace window {

//! The grid's view of one results table, bound by reference: it shares the table, follows its
//! committed rows as the run adds them, and keeps showing them after the run has gone.
//! Before the first binding it has the seven columns and no rows. Read-only.
class ResultsGridModel : public QAbstractTableModel, private varnel::ResultsTableObserver {
    Q_OBJECT

public:
    explicit ResultsGridModel(QObject* parent = nullptr);
    ~ResultsGridModel() override;

    //! Binds to `table`, replacing the earlier binding: the rows shown become `table`'s committed
    //! rows. Throws platform::Error when `table` is null.
    void Bind(std::shared_ptr<varnel::ResultsTable> table);
    //! The bound table; null before the first Bind.
    const std::shared_ptr<varnel::ResultsTable>& Table() const noexcept { return table_; }

    //! The grid's column widths in pixels, in column order.
    static int ColumnWidth(int column);

    int rowCount(const QModelIndex& parent = QModelIndex()) const override;
    int columnCount(const QModelIndex& parent = QModelIndex()) const override;
    //! DisplayRole: the field's text; for the multi-line Script and Error fields, their first
    //! non-empty line, followed by " …" when more follows. ToolTipRole (Script and Error): the
    //! whole text with its CR LF shown as line breaks. A null field gives an invalid QVariant.
    QVariant data(const QModelIndex& index, int role = Qt::DisplayRole) const override;
    //! The column captions; rows have no caption.
    QVariant headerData(int section, Qt::Orientation orientation,
                        int role = Qt::DisplayRole) const override;

private:
    void RowCommitted(std::size_t row) override;
    void Unbind() noexcept;

    std::shared_ptr<varnel::ResultsTable> table_;
    // The rows announced to the views; the table already counts a row when it tells us about it.
    int shownRows_ = 0;
};

}  // namespace window
