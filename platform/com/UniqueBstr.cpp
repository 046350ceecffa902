/*
 * Makes owned BSTRs from UTF-8 or UTF-16 text, with UTF-8 input converted first, and turns a held
 * BSTR back into UTF-8.
 */
#include "platform/com/UniqueBstr.h"

#include <string>

#include "platform/Error.h"
#include "platform/Unicode.h"

namespace platform::com {

UniqueBstr UniqueBstr::FromUtf16(std::u16string_view text) {
    BSTR bstr = SysAllocStringLen(text.data(), static_cast<UINT>(text.size()));
    if (bstr == nullptr) {
        throw Error(E_OUTOFMEMORY,
                    "Out of memory for a text of " + std::to_string(text.size()) + " characters");
    }
    return UniqueBstr(bstr);
}

UniqueBstr UniqueBstr::FromUtf8(std::string_view text) {
    return FromUtf16(Utf8ToUtf16Replacing(text));
}

std::string UniqueBstr::Utf8() const {
    // Taking the length from the prefix keeps embedded NULs.
    return bstr_ == nullptr ? std::string() : Utf16ToUtf8(std::u16string_view(bstr_, Length()));
}

}  // namespace platform::com
