/*
 * Runs SQL on a DriverConnection and hands back the results as UTF-8 text. Execute binds the
 * parameters, sends the text and lets ReadColumns load the column names; Fetch then copies one
 * whole row into row_, and the cell accessors read from that copy without calling the driver.
 * NextResult repeats the column step for the following result of a batch. The column names also
 * steer Fetch, since an empty list means there is nothing to fetch. The connection keeps a pointer
 * to each attached statement, so constructing, moving and destroying one must keep that
 * registration in step.
 */
#include "platform/odbc/Statement.h"

#include <sqlext.h>

#include <algorithm>
#include <charconv>
#include <utility>

#include "platform/Error.h"
#include "platform/odbc/Diagnostics.h"
#include "platform/odbc/OdbcError.h"
#include "platform/odbc/Wide.h"

namespace platform::odbc {
namespace {

// SQL Server's nvarchar(n) stops at 4000 characters; longer values go as a long type so that the
// driver sends nvarchar(max) instead of cutting or refusing them.
constexpr std::size_t kLongTextThreshold = 4000;
// Units per SQLGetData call; long values arrive in pieces of this size.
constexpr std::size_t kChunkUnits = 8192;

}  // namespace

Statement::Statement(DriverConnection& connection) {
    if (!connection.IsConnected()) {
        throw platform::Error(errors::kObjectClosed, errors::kObjectClosedText);
    }
    SQLHANDLE raw = SQL_NULL_HANDLE;
    Check(SQLAllocHandle(SQL_HANDLE_STMT, connection.Handle(), &raw), SQL_HANDLE_DBC,
          connection.Handle(), "SQLAllocHandle(SQL_HANDLE_STMT)");
    // Ownership is taken before Attach, so the handle_ member frees the handle if a later step of
    // the constructor throws.
    handle_ = StatementHandle(raw);
    connection.Attach(this);
    connection_ = &connection;
}

// The connection knows statements by address, so Replace must swap the old address for the new
// one. Moving the parameter vectors keeps their heap buffers in place, so the pointers already
// bound in the driver stay valid. The source is left without connection or handle, and its
// destructor then does nothing.
Statement::Statement(Statement&& other) noexcept
    : connection_(std::exchange(other.connection_, nullptr)),
      handle_(std::move(other.handle_)),
      columnNames_(std::move(other.columnNames_)),
      row_(std::move(other.row_)),
      hasRow_(std::exchange(other.hasRow_, false)),
      parameterData_(std::move(other.parameterData_)),
      parameterLengths_(std::move(other.parameterLengths_)) {
    if (connection_ != nullptr) {
        connection_->Replace(&other, this);
    }
}

Statement& Statement::operator=(Statement&& other) noexcept {
    if (this != &other) {
        // This object leaves its old connection before connection_ is overwritten; afterwards the
        // old connection could no longer be reached and would keep a stale pointer. The old handle
        // is freed by the handle assignment that follows.
        if (connection_ != nullptr) {
            connection_->Detach(this);
        }
        handle_ = std::move(other.handle_);
        connection_ = std::exchange(other.connection_, nullptr);
        columnNames_ = std::move(other.columnNames_);
        row_ = std::move(other.row_);
        hasRow_ = std::exchange(other.hasRow_, false);
        parameterData_ = std::move(other.parameterData_);
        parameterLengths_ = std::move(other.parameterLengths_);
        if (connection_ != nullptr) {
            connection_->Replace(&other, this);
        }
    }
    return *this;
}

Statement::~Statement() {
    if (connection_ != nullptr) {
        connection_->Detach(this);
    }
    handle_.Reset();
}

// Closes the statement from the connection's side. It clears connection_ without calling Detach,
// so the destructor will not call back into the connection later. With the handle gone,
// RequireOpen throws from then on.
void Statement::Release() noexcept {
    handle_.Reset();
    connection_ = nullptr;
    columnNames_.clear();
    row_.clear();
    hasRow_ = false;
    parameterData_.clear();
    parameterLengths_.clear();
}

void Statement::RequireOpen() const {
    if (!handle_) {
        throw platform::Error(errors::kObjectClosed, errors::kObjectClosedText);
    }
}

void Statement::Execute(std::string_view sql, const Parameters& parameters) {
    RequireOpen();
    SQLHANDLE h = handle_.Get();
    // SQL_CLOSE is harmless when no cursor is open, unlike SQLCloseCursor, so a first Execute
    // passes too. SQL_RESET_PARAMS has to come before parameterData_ is cleared below, because the
    // driver still holds pointers into the old buffers; it also drops surplus bindings when this
    // call has fewer parameters.
    Check(SQLFreeStmt(h, SQL_CLOSE), SQL_HANDLE_STMT, h, "SQLFreeStmt(SQL_CLOSE)");
    Check(SQLFreeStmt(h, SQL_RESET_PARAMS), SQL_HANDLE_STMT, h, "SQLFreeStmt(SQL_RESET_PARAMS)");
    columnNames_.clear();
    row_.clear();
    hasRow_ = false;

    // ODBC takes this integer attribute in the pointer argument itself, hence the cast. It is set
    // on each Execute, so a timeout changed on the connection takes effect at the next one.
    const auto timeout = static_cast<std::uintptr_t>(connection_->QueryTimeout().count());
    Check(SQLSetStmtAttrW(h, SQL_ATTR_QUERY_TIMEOUT, reinterpret_cast<SQLPOINTER>(timeout), 0),
          SQL_HANDLE_STMT, h, "SQLSetStmtAttrW(SQL_ATTR_QUERY_TIMEOUT)");

    std::vector<SQLWCHAR> text = detail::ToWide(sql);
    parameterData_.clear();
    // Sized in full before the loop because the address of each element is given to the driver;
    // growing the vector later would leave those addresses dangling.
    parameterLengths_.assign(parameters.size(), 0);
    parameterData_.reserve(parameters.size());
    for (std::size_t i = 0; i < parameters.size(); ++i) {
        const auto& value = parameters[i];
        // A NULL still gets a one-unit buffer, so there is a valid address to bind; the length
        // entry SQL_NULL_DATA is what marks it as NULL. An empty string has the same zero units
        // but length 0, which keeps the two apart.
        parameterData_.push_back(value ? detail::ToWide(*value) : std::vector<SQLWCHAR>{0});
        std::vector<SQLWCHAR>& data = parameterData_.back();
        const std::size_t units = data.size() - 1;
        parameterLengths_[i] =
            value ? static_cast<SQLLEN>(units * sizeof(SQLWCHAR)) : SQLLEN{SQL_NULL_DATA};
        // Units are UTF-16 code units, so a character outside the basic plane counts twice. 4000
        // units still go as SQL_WVARCHAR and 4001 as SQL_WLONGVARCHAR. The column size passed
        // below is at least 1, even for an empty value.
        const SQLSMALLINT sqlType = units > kLongTextThreshold ? SQL_WLONGVARCHAR : SQL_WVARCHAR;
        Check(SQLBindParameter(h, static_cast<SQLUSMALLINT>(i + 1), SQL_PARAM_INPUT, SQL_C_WCHAR,
                               sqlType, units == 0 ? 1 : units, 0, data.data(),
                               static_cast<SQLLEN>(data.size() * sizeof(SQLWCHAR)),
                               &parameterLengths_[i]),
              SQL_HANDLE_STMT, h, "SQLBindParameter");
    }

    // Counted before sending, so a statement that the server rejects is counted, but one that
    // fails while binding is not.
    connection_->CountStatement();
    Check(SQLExecDirectW(h, text.data(), detail::WideLength(text)), SQL_HANDLE_STMT, h,
          "SQLExecDirectW");
    ReadColumns();
}

void Statement::ReadColumns() {
    SQLHANDLE h = handle_.Get();
    columnNames_.clear();
    row_.clear();
    hasRow_ = false;
    SQLSMALLINT count = 0;
    Check(SQLNumResultCols(h, &count), SQL_HANDLE_STMT, h, "SQLNumResultCols");
    for (SQLSMALLINT column = 1; column <= count; ++column) {
        std::vector<SQLWCHAR> name(256);
        SQLSMALLINT length = 0;
        SQLSMALLINT type = 0;
        SQLULEN size = 0;
        SQLSMALLINT digits = 0;
        SQLSMALLINT nullable = 0;
        Check(SQLDescribeColW(h, static_cast<SQLUSMALLINT>(column), name.data(),
                              static_cast<SQLSMALLINT>(name.size()), &length, &type, &size, &digits,
                              &nullable),
              SQL_HANDLE_STMT, h, "SQLDescribeColW");
        // The reported length excludes the terminator, so a length equal to the buffer size
        // already means a cut name. A name of 300 units gives 300 >= 256, the buffer grows to 301,
        // and the second call reads it whole.
        if (static_cast<std::size_t>(length) >= name.size()) {
            name.resize(static_cast<std::size_t>(length) + 1);
            Check(SQLDescribeColW(h, static_cast<SQLUSMALLINT>(column), name.data(),
                                  static_cast<SQLSMALLINT>(name.size()), &length, &type, &size,
                                  &digits, &nullable),
                  SQL_HANDLE_STMT, h, "SQLDescribeColW");
        }
        const auto units = std::min<std::size_t>(static_cast<std::size_t>(length), name.size() - 1);
        columnNames_.push_back(detail::FromWide(name.data(), units));
    }
}

int Statement::ColumnCount() const {
    RequireOpen();
    return static_cast<int>(columnNames_.size());
}

std::string Statement::ColumnName(int index) const {
    RequireOpen();
    if (index < 0 || static_cast<std::size_t>(index) >= columnNames_.size()) {
        throw platform::Error(errors::kInvalidArgument,
                              "There is no column " + std::to_string(index) + " in the result.");
    }
    return columnNames_[static_cast<std::size_t>(index)];
}

// The comparison is case-sensitive, and when a result repeats a column name the leftmost one wins.
std::optional<int> Statement::FindColumn(std::string_view name) const {
    RequireOpen();
    for (std::size_t i = 0; i < columnNames_.size(); ++i) {
        if (columnNames_[i] == name) {
            return static_cast<int>(i);
        }
    }
    return std::nullopt;
}

bool Statement::Fetch() {
    RequireOpen();
    hasRow_ = false;
    row_.clear();
    // Calling SQLFetch on a result without columns would be an error in ODBC, so a plain row count
    // ends here.
    if (columnNames_.empty()) {
        return false;
    }
    SQLHANDLE h = handle_.Get();
    if (Check(SQLFetch(h), SQL_HANDLE_STMT, h, "SQLFetch") == SQL_NO_DATA) {
        return false;
    }
    std::vector<SQLWCHAR> buffer(kChunkUnits + 1);
    const auto bufferBytes = static_cast<SQLLEN>(buffer.size() * sizeof(SQLWCHAR));
    for (std::size_t column = 1; column <= columnNames_.size(); ++column) {
        // Pieces are collected as UTF-16 and converted only once complete. A surrogate pair may be
        // split between two pieces, and converting each piece alone would turn both halves into
        // replacement characters.
        std::u16string value;
        bool isNull = false;
        // With two-byte units the room is 16384 bytes. A value of 10000 units first reports 20000,
        // so it is cut and 8192 units are kept; the next call reports the remaining 3616 bytes,
        // which adds 1808 units and ends the loop.
        for (;;) {
            SQLLEN indicator = 0;
            const SQLRETURN rc = Check(SQLGetData(h, static_cast<SQLUSMALLINT>(column), SQL_C_WCHAR,
                                                  buffer.data(), bufferBytes, &indicator),
                                       SQL_HANDLE_STMT, h, "SQLGetData");
            if (rc == SQL_NO_DATA) {
                break;  // every piece has been read
            }
            if (indicator == SQL_NULL_DATA) {
                isNull = true;
                break;
            }
            // A piece fills the buffer (less its terminator) when the driver cut it, which it
            // says with SQL_SUCCESS_WITH_INFO and either the remaining length or SQL_NO_TOTAL.
            const SQLLEN room = bufferBytes - static_cast<SQLLEN>(sizeof(SQLWCHAR));
            const bool cut =
                rc == SQL_SUCCESS_WITH_INFO && (indicator == SQL_NO_TOTAL || indicator > room);
            std::size_t units = buffer.size() - 1;
            if (!cut) {
                // A whole last piece; a driver that still says SQL_NO_TOTAL or more than fits
                // is believed only as far as the terminator it wrote.
                units = indicator >= 0 && indicator <= room
                            ? static_cast<std::size_t>(indicator) / sizeof(SQLWCHAR)
                            : static_cast<std::size_t>(
                                  std::find(buffer.begin(), buffer.end() - 1, SQLWCHAR{0}) -
                                  buffer.begin());
            }
            value.append(buffer.begin(), buffer.begin() + static_cast<std::ptrdiff_t>(units));
            if (!cut) {
                break;
            }
        }
        if (isNull) {
            row_.emplace_back(std::nullopt);
        } else {
            row_.emplace_back(Utf16ToUtf8(value));
        }
    }
    // Set only after all columns are read, so an error halfway leaves no current row and Cell
    // refuses access.
    hasRow_ = true;
    return true;
}

// The reference points into row_ and is valid only until the row is replaced or cleared, for
// example by the next Fetch. Text returns a copy instead.
const std::optional<std::string>& Statement::Cell(int index) const {
    RequireOpen();
    if (!hasRow_) {
        throw platform::Error(errors::kInvalidArgument, "There is no current row.");
    }
    if (index < 0 || static_cast<std::size_t>(index) >= row_.size()) {
        throw platform::Error(errors::kInvalidArgument,
                              "There is no column " + std::to_string(index) + " in the result.");
    }
    return row_[static_cast<std::size_t>(index)];
}

bool Statement::IsNull(int index) const {
    return !Cell(index).has_value();
}

std::optional<std::string> Statement::Text(int index) const {
    return Cell(index);
}

std::optional<std::int64_t> Statement::Integer(int index) const {
    const auto& cell = Cell(index);
    if (!cell) {
        return std::nullopt;
    }
    std::string_view text = *cell;
    while (!text.empty() && text.front() == ' ') {
        text.remove_prefix(1);
    }
    while (!text.empty() && text.back() == ' ') {
        text.remove_suffix(1);
    }
    std::int64_t value = 0;
    const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
    // The whole trimmed text must be consumed: " -42 " gives -42, while "12.0", "+5" and a number
    // beyond 64 bits throw.
    if (text.empty() || error != std::errc() || end != text.data() + text.size()) {
        throw platform::Error(errors::kTypeMismatch,
                              "Column " + std::to_string(index) + " does not hold an integer.");
    }
    return value;
}

bool Statement::NextResult() {
    RequireOpen();
    SQLHANDLE h = handle_.Get();
    if (Check(SQLMoreResults(h), SQL_HANDLE_STMT, h, "SQLMoreResults") == SQL_NO_DATA) {
        columnNames_.clear();
        row_.clear();
        hasRow_ = false;
        return false;
    }
    // The new result may have other columns, or none, so the names are read again and the old row
    // is dropped.
    ReadColumns();
    return true;
}

void Statement::CloseCursor() {
    RequireOpen();
    SQLHANDLE h = handle_.Get();
    Check(SQLFreeStmt(h, SQL_CLOSE), SQL_HANDLE_STMT, h, "SQLFreeStmt(SQL_CLOSE)");
    columnNames_.clear();
    row_.clear();
    hasRow_ = false;
}

std::int64_t Statement::RowCount() const {
    RequireOpen();
    SQLLEN count = -1;
    Check(SQLRowCount(handle_.Get(), &count), SQL_HANDLE_STMT, handle_.Get(), "SQLRowCount");
    return count;
}

}  // namespace platform::odbc
