#pragma once

// The ODBC layer's names for the shared conversions of platform/Unicode.h, for callers that
// include this header.
#include "platform/Unicode.h"

namespace platform::odbc {

using platform::Utf16ToUtf8;
using platform::Utf8ToUtf16;

}  // namespace platform::odbc
