#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/odbc/DriverConnection.h"
#include "platform/odbc/Handle.h"

namespace platform::odbc {

//! One ODBC statement on a DriverConnection: execute with text parameters, then walk its rows and
//! result sets. Column indices are 0-based. Every value is read as text (UTF-16 from the driver,
//! UTF-8 here), so Unicode names and values survive and long text arrives whole.
//! When its connection disconnects, the statement's handle is freed; every call then throws
//! platform::Error (errors::kObjectClosed). Movable, not copyable.
//! SQL Server serves one pending result per connection (without MARS): read a statement's rows to
//! the end, or CloseCursor or destroy it, before running the next statement on that connection.
class Statement {
public:
    //! Allocates a statement on `connection`. Throws platform::Error (errors::kObjectClosed) when
    //! the connection is not connected.
    explicit Statement(DriverConnection& connection);
    Statement(Statement&& other) noexcept;
    Statement& operator=(Statement&& other) noexcept;
    Statement(const Statement&) = delete;
    Statement& operator=(const Statement&) = delete;
    ~Statement();

    //! Sends `sql` with each parameter bound as SQL_WVARCHAR (UTF-16) to the `?` markers in order
    //! (never spliced into the text), under the connection's query timeout, and counts it. Any
    //! earlier result is discarded first. Throws OdbcError when the driver or server rejects it;
    //! a timeout is an OdbcError whose SQLSTATE the driver chooses (HYT00 for most).
    void Execute(std::string_view sql, const Parameters& parameters = {});

    //! The number of columns of the current result (0 when it is no result set, such as a CREATE).
    int ColumnCount() const;
    //! The name of column `index` of the current result, UTF-8. Throws for an index out of range.
    std::string ColumnName(int index) const;
    //! The index of the first column named `name` (exact match), or std::nullopt.
    std::optional<int> FindColumn(std::string_view name) const;

    //! Moves to the next row of the current result and reads all its columns; false at its end
    //! (and at once for a result without columns).
    bool Fetch();
    //! True when column `index` of the current row is NULL. Throws before the first Fetch or
    //! for an index out of range.
    bool IsNull(int index) const;
    //! The text of column `index` of the current row; std::nullopt for NULL.
    std::optional<std::string> Text(int index) const;
    //! The value of column `index` as an integer; std::nullopt for NULL. Throws platform::Error
    //! (errors::kTypeMismatch) when the text is not a whole number that fits 64 bits.
    std::optional<std::int64_t> Integer(int index) const;

    //! Moves to the next result of the statement (the next result set or row count); false when
    //! there is none. Throws OdbcError when that result is an error (a later statement of a batch).
    bool NextResult();
    //! Rows affected by the current result (SQLRowCount); -1 when the driver does not know.
    std::int64_t RowCount() const;

    //! Discards the rest of the current results so that the connection can run another statement;
    //! the statement can be executed again.
    void CloseCursor();

    //! True while the statement still holds a handle (its connection has not disconnected).
    bool IsOpen() const noexcept { return static_cast<bool>(handle_); }

private:
    friend class DriverConnection;
    void Release() noexcept;
    void RequireOpen() const;
    void ReadColumns();
    const std::optional<std::string>& Cell(int index) const;

    DriverConnection* connection_ = nullptr;
    StatementHandle handle_;
    std::vector<std::string> columnNames_;
    std::vector<std::optional<std::string>> row_;
    bool hasRow_ = false;
    // Bound parameter values stay alive until the next Execute: a driver may read them late.
    std::vector<std::vector<SQLWCHAR>> parameterData_;
    std::vector<SQLLEN> parameterLengths_;
};

}  // namespace platform::odbc
