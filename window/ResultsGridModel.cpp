/*
 * Presents a results table to Qt views as read-only text. Bind takes a share of the table and
 * registers as its observer; from then on RowCommitted announces new rows, while data reads the
 * fields from the table on request. shownRows_ is the row count the views have been told of, and
 * rowCount and data go by it rather than by the table's own count.
 */
#include "window/ResultsGridModel.h"

#include <QString>
#include <QStringList>
#include <array>

#include "generator/ResultsTable.h"
#include "platform/Error.h"
#include "platform/Errors.h"

namespace window {
namespace {

struct GridColumn {
    const char* caption;
    int width;
    bool multiLine;
};

// In the order of the results table's fields, which the grid's columns follow.
constexpr std::array<GridColumn, varnel::ResultsTable::kFieldCount> kColumns{{
    {"Table Name", 83, false},
    {"Select", 67, false},
    {"Insert", 67, false},
    {"Update", 67, false},
    {"Delete", 67, false},
    {"Script", 280, true},
    {"Error", 80, true},
}};

QString WithLineBreaks(const std::string& value) {
    QString text = QString::fromStdString(value);
    text.replace(QStringLiteral("\r\n"), QStringLiteral("\n"));
    return text;
}

QString FirstLine(const std::string& value) {
    // "\r\nA\r\n\r\nB" splits into "", "A", "" and "B": first stops at 1, and the B at 3 adds the
    // ellipsis. Blank lines alone after A would add none.
    const QStringList lines = WithLineBreaks(value).split(QLatin1Char('\n'));
    qsizetype first = 0;
    while (first < lines.size() && lines[first].trimmed().isEmpty()) {
        ++first;
    }
    if (first == lines.size()) {
        return QString();
    }
    for (qsizetype later = first + 1; later < lines.size(); ++later) {
        if (!lines[later].trimmed().isEmpty()) {
            return lines[first] + QStringLiteral(" …");
        }
    }
    return lines[first];
}

}  // namespace

ResultsGridModel::ResultsGridModel(QObject* parent) : QAbstractTableModel(parent) {}

ResultsGridModel::~ResultsGridModel() {
    Unbind();
}

void ResultsGridModel::Bind(std::shared_ptr<varnel::ResultsTable> table) {
    if (!table) {
        throw platform::Error(platform::errors::kObjectNotSetNumber,
                              "The grid cannot be bound to a missing results table.");
    }
    beginResetModel();
    // Dropping the old table inside the reset keeps views from seeing the row count change
    // unannounced. The by-value argument keeps the table alive even when it is the one already
    // bound.
    Unbind();
    table_ = std::move(table);
    table_->AddObserver(this);
    shownRows_ = static_cast<int>(table_->RowCount());
    endResetModel();
}

void ResultsGridModel::Unbind() noexcept {
    if (table_) {
        // Deregistering needs table_ still set, so it comes before the reset. The destructor
        // relies on it too, since a table that outlives the model must not call back into it.
        table_->RemoveObserver(this);
    }
    table_.reset();
    shownRows_ = 0;
}

int ResultsGridModel::ColumnWidth(int column) {
    // Throws std::out_of_range for a column outside 0 to 6.
    return kColumns.at(column).width;
}

int ResultsGridModel::rowCount(const QModelIndex& parent) const {
    return parent.isValid() ? 0 : shownRows_;
}

int ResultsGridModel::columnCount(const QModelIndex& parent) const {
    return parent.isValid() ? 0 : static_cast<int>(kColumns.size());
}

QVariant ResultsGridModel::data(const QModelIndex& index, int role) const {
    if (!table_ || !index.isValid() || index.row() >= shownRows_ ||
        index.column() >= columnCount()) {
        return {};
    }
    const GridColumn& column = kColumns[index.column()];
    const auto& value = table_->RowAt(static_cast<std::size_t>(index.row()))[index.column()];
    if (!value) {
        return {};
    }
    switch (role) {
        case Qt::DisplayRole:
            return column.multiLine ? FirstLine(*value) : QString::fromStdString(*value);
        case Qt::ToolTipRole:
            if (column.multiLine) {
                return WithLineBreaks(*value);
            }
            return {};
        default:
            return {};
    }
}

QVariant ResultsGridModel::headerData(int section, Qt::Orientation orientation, int role) const {
    if (orientation != Qt::Horizontal || role != Qt::DisplayRole || section < 0 ||
        section >= columnCount()) {
        return {};
    }
    return QString::fromLatin1(kColumns[section].caption);
}

void ResultsGridModel::RowCommitted(std::size_t row) {
    const int first = static_cast<int>(row);
    // Rows below shownRows_ are already announced, for instance by Bind's count, and inserting
    // them again would duplicate them in the views.
    if (first < shownRows_) {
        return;
    }
    // With 3 rows shown, row 3 announces 3 to 3; row 5 would announce 3 to 5 and make the count 6.
    beginInsertRows(QModelIndex(), shownRows_, first);
    shownRows_ = first + 1;
    endInsertRows();
}

}  // namespace window
