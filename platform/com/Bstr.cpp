// BSTR: the characters are preceded by their length in bytes and followed by a NUL, so that a
// BSTR passes as a plain NUL-terminated string and still knows its length (embedded NULs too).

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <limits>
#include <string>

#include "platform/Unicode.h"
#include "platform/com/oleauto.h"

namespace {

constexpr std::size_t kPrefix = sizeof(std::uint32_t);

std::uint32_t* PrefixOf(BSTR bstr) {
    return reinterpret_cast<std::uint32_t*>(reinterpret_cast<char*>(bstr) - kPrefix);
}

}  // namespace

extern "C" {

BSTR SysAllocString(const OLECHAR* psz) {
    if (psz == nullptr) {
        return nullptr;
    }
    return SysAllocStringLen(psz, static_cast<UINT>(std::char_traits<char16_t>::length(psz)));
}

BSTR SysAllocStringLen(const OLECHAR* strIn, UINT ui) {
    // The byte length must fit the 32-bit prefix.
    if (ui > (std::numeric_limits<std::uint32_t>::max() - kPrefix) / sizeof(OLECHAR) - 1) {
        return nullptr;
    }
    const std::size_t bytes = static_cast<std::size_t>(ui) * sizeof(OLECHAR);
    auto* block = static_cast<char*>(std::malloc(kPrefix + bytes + sizeof(OLECHAR)));
    if (block == nullptr) {
        return nullptr;
    }
    const auto length = static_cast<std::uint32_t>(bytes);
    std::memcpy(block, &length, kPrefix);
    auto* text = reinterpret_cast<BSTR>(block + kPrefix);
    if (strIn != nullptr) {
        std::memcpy(text, strIn, bytes);
    } else {
        std::memset(text, 0, bytes);
    }
    text[ui] = 0;
    return text;
}

void SysFreeString(BSTR bstrString) {
    if (bstrString != nullptr) {
        std::free(PrefixOf(bstrString));
    }
}

UINT SysStringLen(BSTR pbstr) {
    return pbstr == nullptr ? 0 : *PrefixOf(pbstr) / sizeof(OLECHAR);
}

UINT SysStringByteLen(BSTR bstr) {
    return bstr == nullptr ? 0 : *PrefixOf(bstr);
}

BSTR ComBstrFromUtf8(const char* text) {
    if (text == nullptr) {
        return nullptr;
    }
    const std::u16string wide = platform::Utf8ToUtf16Replacing(text);
    return SysAllocStringLen(wide.data(), static_cast<UINT>(wide.size()));
}

char* ComBstrToUtf8(BSTR bstr) {
    const std::string narrow = platform::Utf16ToUtf8(
        std::u16string_view(bstr == nullptr ? u"" : bstr, SysStringLen(bstr)));
    auto* out = static_cast<char*>(std::malloc(narrow.size() + 1));
    if (out != nullptr) {
        std::memcpy(out, narrow.c_str(), narrow.size() + 1);
    }
    return out;
}

}  // extern "C"
