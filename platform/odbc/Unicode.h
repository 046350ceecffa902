#pragma once

#include <string>
#include <string_view>

namespace platform::odbc {

//! UTF-8 to UTF-16 (what SQLWCHAR holds on unixODBC). Throws platform::Error
//! (errors::kInvalidArgument) for text that is not valid UTF-8, rather than sending altered text.
std::u16string Utf8ToUtf16(std::string_view utf8);

//! UTF-16 to UTF-8. An unpaired surrogate (which a driver may hand back from broken data) becomes
//! U+FFFD so that reading never fails.
std::string Utf16ToUtf8(std::u16string_view utf16);

}  // namespace platform::odbc
