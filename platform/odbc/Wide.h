#pragma once

#include <sql.h>

#include <string>
#include <string_view>
#include <vector>

#include "platform/odbc/Unicode.h"

// The layer's own bridge between UTF-8 text and the SQLWCHAR buffers of the W functions; not for
// callers of the layer.
namespace platform::odbc::detail {

static_assert(sizeof(SQLWCHAR) == sizeof(char16_t), "unixODBC's SQLWCHAR is 16-bit UTF-16");

//! `utf8` as a zero-terminated SQLWCHAR buffer. Throws for invalid UTF-8.
inline std::vector<SQLWCHAR> ToWide(std::string_view utf8) {
    const std::u16string utf16 = Utf8ToUtf16(utf8);
    std::vector<SQLWCHAR> wide(utf16.begin(), utf16.end());
    wide.push_back(0);
    return wide;
}

//! The first `length` units of `wide` as UTF-8.
inline std::string FromWide(const SQLWCHAR* wide, std::size_t length) {
    const std::u16string utf16(wide, wide + length);
    return Utf16ToUtf8(utf16);
}

//! The length, in SQLWCHAR units without the terminator, of a buffer made by ToWide.
inline SQLINTEGER WideLength(const std::vector<SQLWCHAR>& wide) {
    return static_cast<SQLINTEGER>(wide.size() - 1);
}

}  // namespace platform::odbc::detail
