/*
 * Opens and closes one ODBC connection and tracks the statements made on it. Connect works on a
 * local handle and stores it once the login has succeeded; Disconnect releases the tracked
 * statements before the connection. The list holds plain pointers that Attach, Detach and Replace
 * must keep current, because Disconnect calls through each of them.
 */
#include "platform/odbc/DriverConnection.h"

#include <sqlext.h>

#include <algorithm>
#include <atomic>
#include <cstring>

#include "platform/Error.h"
#include "platform/odbc/Diagnostics.h"
#include "platform/odbc/OdbcError.h"
#include "platform/odbc/Statement.h"
#include "platform/odbc/Wide.h"

namespace platform::odbc {
namespace {

// Shared by the connections of the process, hence atomic: connections on different threads can
// count at the same time.
std::atomic<std::uint64_t> totalStatements{0};

// ODBC takes integer attributes in the pointer argument itself, so 15 seconds is passed as the
// pointer value 15, not as an address.
SQLPOINTER AsPointer(std::chrono::seconds value) {
    return reinterpret_cast<SQLPOINTER>(static_cast<std::uintptr_t>(value.count()));
}

// The connection string holds the password; its copies are cleared as soon as they are used.
template <typename Container>
void Wipe(Container& container) noexcept {
    if (!container.empty()) {
        // A plain memset on a buffer about to be freed may be optimised away; explicit_bzero is
        // not. The size is in bytes, hence the factor.
        explicit_bzero(container.data(), container.size() * sizeof(container[0]));
    }
}

}  // namespace

DriverConnection::DriverConnection() = default;

DriverConnection::~DriverConnection() {
    // Runs while the members still exist. Afterwards they go in reverse order of declaration, so
    // handle_ is destroyed before environment_, as ODBC requires.
    Disconnect();
}

void DriverConnection::Connect(std::string_view connectionString) {
    if (connected_) {
        throw platform::Error(errors::kObjectOpen, errors::kObjectOpenText);
    }
    SQLHANDLE raw = SQL_NULL_HANDLE;
    Check(SQLAllocHandle(SQL_HANDLE_DBC, environment_.Get(), &raw), SQL_HANDLE_ENV,
          environment_.Get(), "SQLAllocHandle(SQL_HANDLE_DBC)");
    // Freed on any failure below, so a refused login leaves nothing behind.
    ConnectionHandle handle(raw);
    // Has to precede SQLDriverConnectW, which is the call the timeout limits.
    Check(SQLSetConnectAttrW(handle.Get(), SQL_ATTR_LOGIN_TIMEOUT, AsPointer(loginTimeout_), 0),
          SQL_HANDLE_DBC, handle.Get(), "SQLSetConnectAttrW(SQL_ATTR_LOGIN_TIMEOUT)");

    std::u16string utf16 = Utf8ToUtf16(connectionString);
    std::vector<SQLWCHAR> wide(utf16.begin(), utf16.end());
    Wipe(utf16);
    wide.push_back(0);
    SQLSMALLINT outLength = 0;
    const SQLRETURN rc = SQLDriverConnectW(handle.Get(), nullptr, wide.data(),
                                           static_cast<SQLSMALLINT>(wide.size() - 1), nullptr, 0,
                                           &outLength, SQL_DRIVER_NOPROMPT);
    // Comes before Check, which throws on a refused login and would skip this line.
    Wipe(wide);
    Check(rc, SQL_HANDLE_DBC, handle.Get(), "SQLDriverConnectW");
    // Reached after a successful login only, so a failed Connect leaves the object unconnected and
    // ready for another try.
    handle_ = std::move(handle);
    connected_ = true;
}

void DriverConnection::Disconnect() noexcept {
    // Statements first: ODBC frees them with the connection, and their owners must not free them
    // a second time.
    for (Statement* statement : statements_) {
        // Release must not call Detach from here: erasing from statements_ would invalidate this
        // loop.
        statement->Release();
    }
    statements_.clear();
    if (connected_) {
        // The result is not passed to Check, which could throw out of a noexcept method. ODBC
        // wants the disconnect before the handle is freed.
        SQLDisconnect(handle_.Get());
        connected_ = false;
    }
    handle_.Reset();
}

bool DriverConnection::IsDead() const noexcept {
    if (!connected_) {
        return false;
    }
    SQLUINTEGER dead = SQL_CD_FALSE;
    // Called without Check for the same reason; a failed query counts as not dead.
    const SQLRETURN rc =
        SQLGetConnectAttrW(handle_.Get(), SQL_ATTR_CONNECTION_DEAD, &dead, 0, nullptr);
    return (rc == SQL_SUCCESS || rc == SQL_SUCCESS_WITH_INFO) && dead == SQL_CD_TRUE;
}

std::uint64_t DriverConnection::TotalStatementCount() noexcept {
    return totalStatements.load();
}

Statement DriverConnection::Execute(std::string_view sql, const Parameters& parameters) {
    Statement statement(*this);
    statement.Execute(sql, parameters);
    return statement;
}

std::string DriverConnection::DriverName() const {
    if (!connected_) {
        throw platform::Error(errors::kObjectClosed, errors::kObjectClosedText);
    }
    std::vector<SQLWCHAR> name(256);
    SQLSMALLINT length = 0;
    // SQLGetInfoW counts in bytes, unlike SQLDriverConnectW, which counts characters. With
    // two-byte units, "libtdsodbc.so" reports 26, which the division below turns into 13.
    Check(SQLGetInfoW(handle_.Get(), SQL_DRIVER_NAME, name.data(),
                      static_cast<SQLSMALLINT>(name.size() * sizeof(SQLWCHAR)), &length),
          SQL_HANDLE_DBC, handle_.Get(), "SQLGetInfoW(SQL_DRIVER_NAME)");
    const auto units =
        std::min<std::size_t>(static_cast<std::size_t>(length) / sizeof(SQLWCHAR), name.size() - 1);
    return detail::FromWide(name.data(), units);
}

void DriverConnection::SetCurrentCatalog(const std::string& database) {
    if (!connected_) {
        throw platform::Error(errors::kObjectClosed, errors::kObjectClosedText);
    }
    std::vector<SQLWCHAR> name = detail::ToWide(database);
    // This length is in bytes too, hence the factor.
    Check(SQLSetConnectAttrW(handle_.Get(), SQL_ATTR_CURRENT_CATALOG, name.data(),
                             static_cast<SQLINTEGER>(detail::WideLength(name) * sizeof(SQLWCHAR))),
          SQL_HANDLE_DBC, handle_.Get(), "SQLSetConnectAttrW(SQL_ATTR_CURRENT_CATALOG)");
}

void DriverConnection::Attach(Statement* statement) {
    statements_.push_back(statement);
}

// A pointer that is not listed, as after Disconnect has cleared the list, changes nothing.
void DriverConnection::Detach(Statement* statement) noexcept {
    statements_.erase(std::remove(statements_.begin(), statements_.end(), statement),
                      statements_.end());
}

// Keeps the list entry but points it at the new address, for a Statement whose place is taken by
// another object.
void DriverConnection::Replace(Statement* from, Statement* to) noexcept {
    std::replace(statements_.begin(), statements_.end(), from, to);
}

// Disconnect does not reset either count, so both run on across reconnects.
void DriverConnection::CountStatement() noexcept {
    ++statementCount_;
    totalStatements.fetch_add(1);
}

}  // namespace platform::odbc
