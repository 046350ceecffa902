#pragma once

#include <cstddef>

namespace varnel {

//! Told about every change of a ResultsTable, so that a view can follow it without polling.
//! Called synchronously on the thread that changes the table.
class ResultsTableObserver {
public:
    virtual ~ResultsTableObserver() = default;
    //! A new row is being built; it is not part of the committed rows yet.
    virtual void RowBegun() {}
    //! A field of the row being built was written.
    virtual void PendingFieldWritten(std::size_t /*field*/) {}
    //! The row being built was committed and is now committed row `row` (0-based).
    virtual void RowCommitted(std::size_t row) = 0;
};

}  // namespace varnel
