#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "platform/Error.h"
#include "platform/Errors.h"

namespace platform::odbc {

//! One diagnostic record of an ODBC call.
struct Diagnostic {
    //! The five-character SQLSTATE ("28000", "42S02", "HYT00", ...).
    std::string sqlState;
    //! The driver's or server's native error number (SQL Server's 18456, 2714, ...; 0 if none).
    std::int32_t nativeError = 0;
    //! The message, UTF-8, without the leading "[vendor][driver]..." bracket tags.
    std::string message;
};

//! A failed ODBC call. It is a platform::Error, so it is caught as one; the extra data is for
//! callers and tests that want the SQLSTATE.
//! Number() is platform::Error::FromServer(native error) of the main record, so
//! "Number() + 2147221504" is the server's own number. Description() is that record's message
//! with the bracket tags removed: "Login failed for user 'sa'." rather than
//! "[unixODBC][FreeTDS][SQL Server]Login failed for user 'sa'.", as ADO shows it.
class OdbcError : public platform::Error {
public:
    //! The main record is the first one that is not a warning (SQLSTATE class "01"), or the first
    //! record when all are warnings. With no record at all, `fallback` is the description and the
    //! SQLSTATE is empty.
    OdbcError(std::vector<Diagnostic> records, const std::string& fallback);

    //! The SQLSTATE of the main record; empty when the driver gave none.
    const std::string& SqlState() const noexcept { return sqlState_; }
    //! The native error number of the main record.
    std::int32_t NativeError() const noexcept { return nativeError_; }
    //! Every diagnostic record, in the driver's order.
    const std::vector<Diagnostic>& Records() const noexcept { return records_; }

private:
    std::vector<Diagnostic> records_;
    std::string sqlState_;
    std::int32_t nativeError_ = 0;
};

}  // namespace platform::odbc
