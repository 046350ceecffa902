#include "platform/odbc/OdbcError.h"

#include <algorithm>
#include <utility>

namespace platform::odbc {
namespace {

// Warnings ("01xxx") often come before the record that says what went wrong, such as SQL Server's
// "Changed database context" before a login failure; the first real error is the one to show.
const Diagnostic* MainRecord(const std::vector<Diagnostic>& records) {
    const auto error = std::find_if(records.begin(), records.end(), [](const Diagnostic& d) {
        return d.sqlState.rfind("01", 0) != 0;
    });
    if (error != records.end()) {
        return &*error;
    }
    return records.empty() ? nullptr : &records.front();
}

platform::Error MakeBase(const std::vector<Diagnostic>& records, const std::string& fallback) {
    const Diagnostic* main = MainRecord(records);
    if (main == nullptr) {
        return platform::Error::FromServer(0, fallback);
    }
    return platform::Error::FromServer(main->nativeError,
                                       main->message.empty() ? fallback : main->message);
}

}  // namespace

OdbcError::OdbcError(std::vector<Diagnostic> records, const std::string& fallback)
    : platform::Error(MakeBase(records, fallback)), records_(std::move(records)) {
    if (const Diagnostic* main = MainRecord(records_)) {
        sqlState_ = main->sqlState;
        nativeError_ = main->nativeError;
    }
}

}  // namespace platform::odbc
