/*
 * Sorts ODBC return codes into those handed back to the caller and those thrown as OdbcError. On a
 * failure Check has ReadDiagnostics walk the records of the handle, and each message passes
 * through StripVendorTags. Check must run before another ODBC call on the same handle, since that
 * call discards the records.
 */
#include "platform/odbc/Diagnostics.h"

#include <sqlext.h>

#include <string>

#include "platform/odbc/Wide.h"

namespace platform::odbc {

std::string StripVendorTags(std::string_view message) {
    while (!message.empty() && message.front() == '[') {
        const auto close = message.find(']');
        // An unclosed bracket stays as message text. Without this exit, npos + 1 would wrap to 0,
        // nothing would be removed and the loop would not end.
        if (close == std::string_view::npos) {
            break;
        }
        message.remove_prefix(close + 1);
    }
    return std::string(message);
}

std::vector<Diagnostic> ReadDiagnostics(SQLSMALLINT handleType, SQLHANDLE handle) {
    std::vector<Diagnostic> records;
    if (handle == SQL_NULL_HANDLE) {
        return records;
    }
    // ODBC numbers the records from 1; the first call that does not succeed, normally SQL_NO_DATA
    // after the last record, ends the loop.
    for (SQLSMALLINT record = 1;; ++record) {
        SQLWCHAR state[6] = {};
        SQLINTEGER native = 0;
        SQLSMALLINT length = 0;
        std::vector<SQLWCHAR> message(512);
        SQLRETURN rc = SQLGetDiagRecW(handleType, handle, record, state, &native, message.data(),
                                      static_cast<SQLSMALLINT>(message.size()), &length);
        // The length leaves out the NUL, so 512 characters do not fit in 512 units and need 513.
        if (rc == SQL_SUCCESS_WITH_INFO && length >= static_cast<SQLSMALLINT>(message.size())) {
            // The message was cut; ask again with room for all of it.
            message.resize(static_cast<std::size_t>(length) + 1);
            rc = SQLGetDiagRecW(handleType, handle, record, state, &native, message.data(),
                                static_cast<SQLSMALLINT>(message.size()), &length);
        }
        if (rc != SQL_SUCCESS && rc != SQL_SUCCESS_WITH_INFO) {
            break;
        }
        const auto units =
            std::min<std::size_t>(static_cast<std::size_t>(length), message.size() - 1);
        std::string text = detail::FromWide(message.data(), units);
        while (!text.empty() && (text.back() == '\n' || text.back() == '\r')) {
            text.pop_back();
        }
        records.push_back(Diagnostic{detail::FromWide(state, 5), native, StripVendorTags(text)});
    }
    return records;
}

SQLRETURN Check(SQLRETURN rc, SQLSMALLINT handleType, SQLHANDLE handle, std::string_view action) {
    switch (rc) {
        case SQL_SUCCESS:
        case SQL_SUCCESS_WITH_INFO:
        // Not failures: callers act on these codes, as the listing loops in Environment do with
        // SQL_NO_DATA.
        case SQL_NO_DATA:
        case SQL_NEED_DATA:
            return rc;
        // An invalid handle has no records to read, so the text comes from the action alone.
        case SQL_INVALID_HANDLE:
            throw OdbcError({}, std::string(action) + " was given an invalid handle.");
        default:
            throw OdbcError(ReadDiagnostics(handleType, handle),
                            std::string(action) + " failed without a diagnostic record.");
    }
}

}  // namespace platform::odbc
