#pragma once

#include <sql.h>

#include <utility>

namespace platform::odbc {

//! Owns one ODBC handle of kind `Type` (SQL_HANDLE_ENV, SQL_HANDLE_DBC or SQL_HANDLE_STMT) and
//! frees it exactly once. Movable, not copyable, so a leak or a double free cannot be written.
template <SQLSMALLINT Type>
class Handle {
public:
    Handle() noexcept = default;
    //! Takes ownership of `handle` (may be null).
    explicit Handle(SQLHANDLE handle) noexcept : handle_(handle) {}
    Handle(const Handle&) = delete;
    Handle& operator=(const Handle&) = delete;
    Handle(Handle&& other) noexcept : handle_(std::exchange(other.handle_, nullptr)) {}
    Handle& operator=(Handle&& other) noexcept {
        if (this != &other) {
            Reset();
            handle_ = std::exchange(other.handle_, nullptr);
        }
        return *this;
    }
    ~Handle() { Reset(); }

    //! Frees the handle (if any) and leaves this empty. A failure to free cannot be reported from
    //! here and leaves nothing to retry, so it is ignored.
    void Reset() noexcept {
        if (handle_ != nullptr) {
            SQLFreeHandle(Type, handle_);
            handle_ = nullptr;
        }
    }

    //! The raw handle for ODBC calls; null when empty.
    SQLHANDLE Get() const noexcept { return handle_; }
    //! True when a handle is held.
    explicit operator bool() const noexcept { return handle_ != nullptr; }
    //! The kind of handle, as the diagnostics functions want it.
    static constexpr SQLSMALLINT kType = Type;

private:
    SQLHANDLE handle_ = nullptr;
};

using EnvironmentHandle = Handle<SQL_HANDLE_ENV>;
using ConnectionHandle = Handle<SQL_HANDLE_DBC>;
using StatementHandle = Handle<SQL_HANDLE_STMT>;

}  // namespace platform::odbc
