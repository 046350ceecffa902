#pragma once

#include <string>
#include <string_view>

namespace platform::com {

//! UTF-16 text as UTF-8. An unpaired surrogate becomes U+FFFD.
std::string ToUtf8(std::u16string_view text);
//! UTF-8 text as UTF-16. Each invalid or overlong sequence becomes U+FFFD.
std::u16string ToUtf16(std::string_view text);

}  // namespace platform::com
