// GUIDs: the standard interface identifiers and the braced string form in both directions.

#include <cstdint>
#include <cstdio>
#include <cstdlib>

#include "platform/com/combase.h"

extern "C" {

const IID IID_NULL = {0x00000000, 0x0000, 0x0000, {0, 0, 0, 0, 0, 0, 0, 0}};
const IID IID_IUnknown = {0x00000000, 0x0000, 0x0000, {0xC0, 0, 0, 0, 0, 0, 0, 0x46}};
const IID IID_IClassFactory = {0x00000001, 0x0000, 0x0000, {0xC0, 0, 0, 0, 0, 0, 0, 0x46}};
const IID IID_IDispatch = {0x00020400, 0x0000, 0x0000, {0xC0, 0, 0, 0, 0, 0, 0, 0x46}};

}  // extern "C"

namespace {

// Returns -1 for anything but a hex digit, the terminating NUL included, which is how ReadHex
// stops at the end of a short text.
int HexValue(OLECHAR c) {
    if (c >= u'0' && c <= u'9') {
        return c - u'0';
    }
    if (c >= u'a' && c <= u'f') {
        return c - u'a' + 10;
    }
    if (c >= u'A' && c <= u'F') {
        return c - u'A' + 10;
    }
    return -1;
}

// Reads `digits` hex digits at `text[*pos]` into `out`; false on any other character.
bool ReadHex(LPCOLESTR text, int* pos, int digits, std::uint64_t* out) {
    std::uint64_t value = 0;
    for (int i = 0; i < digits; ++i) {
        const int digit = HexValue(text[*pos]);
        if (digit < 0) {
            return false;
        }
        // Each digit shifts the earlier ones up by four bits: "1F" gives 1, then 16 + 15 = 31. The
        // longest group asked for is 12 digits, so 48 bits always fit.
        value = (value << 4) | static_cast<std::uint64_t>(digit);
        ++*pos;
    }
    *out = value;
    return true;
}

// Moves on only after a match, so after a failure the position still points at the offending
// character.
bool Expect(LPCOLESTR text, int* pos, OLECHAR c) {
    if (text[*pos] != c) {
        return false;
    }
    ++*pos;
    return true;
}

// Writes to guid only after the whole text has matched, so a failed parse leaves the caller's
// value untouched.
bool ParseGuid(LPCOLESTR text, GUID* guid) {
    if (text == nullptr) {
        return false;
    }
    int pos = 0;
    std::uint64_t a = 0;
    std::uint64_t b = 0;
    std::uint64_t c = 0;
    std::uint64_t d = 0;
    std::uint64_t e = 0;
    // The order of the tests is the grammar, and the first mismatch ends the chain, so no
    // character beyond the terminating NUL is read. The last test refuses text after the closing
    // brace.
    if (!Expect(text, &pos, u'{') || !ReadHex(text, &pos, 8, &a) || !Expect(text, &pos, u'-') ||
        !ReadHex(text, &pos, 4, &b) || !Expect(text, &pos, u'-') || !ReadHex(text, &pos, 4, &c) ||
        !Expect(text, &pos, u'-') || !ReadHex(text, &pos, 4, &d) || !Expect(text, &pos, u'-') ||
        !ReadHex(text, &pos, 12, &e) || !Expect(text, &pos, u'}') || text[pos] != 0) {
        return false;
    }
    guid->Data1 = static_cast<std::uint32_t>(a);
    guid->Data2 = static_cast<std::uint16_t>(b);
    guid->Data3 = static_cast<std::uint16_t>(c);
    // The fourth group is two bytes in written order: C046 gives 0xC0, then 0x46.
    guid->Data4[0] = static_cast<std::uint8_t>(d >> 8);
    guid->Data4[1] = static_cast<std::uint8_t>(d);
    for (int i = 0; i < 6; ++i) {
        // Takes the 48-bit last group from its highest byte down: i = 0 shifts by 40 for the first
        // digit pair, i = 5 by 0 for the last.
        guid->Data4[2 + i] = static_cast<std::uint8_t>(e >> (8 * (5 - i)));
    }
    return true;
}

}  // namespace

extern "C" {

// Returns 0 and writes nothing when the buffer is too small. The text has 38 characters (32
// digits, four hyphens, two braces), and the count returned includes the NUL.
int StringFromGUID2(REFGUID rguid, LPOLESTR lpsz, int cchMax) {
    if (lpsz == nullptr || cchMax < CHARS_IN_GUID) {
        return 0;
    }
    char narrow[CHARS_IN_GUID + 1];
    std::snprintf(narrow, sizeof narrow, "{%08X-%04X-%04X-%02X%02X-%02X%02X%02X%02X%02X%02X}",
                  rguid.Data1, rguid.Data2, rguid.Data3, rguid.Data4[0], rguid.Data4[1],
                  rguid.Data4[2], rguid.Data4[3], rguid.Data4[4], rguid.Data4[5], rguid.Data4[6],
                  rguid.Data4[7]);
    for (int i = 0; i < CHARS_IN_GUID; ++i) {
        lpsz[i] = static_cast<OLECHAR>(narrow[i]);
    }
    return CHARS_IN_GUID;
}

// On success the caller owns the buffer and frees it with CoTaskMemFree.
HRESULT StringFromCLSID(REFCLSID rclsid, LPOLESTR* lplpsz) {
    if (lplpsz == nullptr) {
        return E_INVALIDARG;
    }
    *lplpsz = static_cast<LPOLESTR>(CoTaskMemAlloc(CHARS_IN_GUID * sizeof(OLECHAR)));
    if (*lplpsz == nullptr) {
        return E_OUTOFMEMORY;
    }
    StringFromGUID2(rclsid, *lplpsz, CHARS_IN_GUID);
    return S_OK;
}

HRESULT StringFromIID(REFIID rclsid, LPOLESTR* lplpsz) {
    return StringFromCLSID(rclsid, lplpsz);
}

HRESULT CLSIDFromString(LPCOLESTR lpsz, LPCLSID pclsid) {
    if (pclsid == nullptr) {
        return E_INVALIDARG;
    }
    return ParseGuid(lpsz, pclsid) ? S_OK : CO_E_CLASSSTRING;
}

// Differs from CLSIDFromString only in the code returned for malformed text.
HRESULT IIDFromString(LPCOLESTR lpsz, LPIID lpiid) {
    if (lpiid == nullptr) {
        return E_INVALIDARG;
    }
    return ParseGuid(lpsz, lpiid) ? S_OK : E_INVALIDARG;
}

void* CoTaskMemAlloc(size_t cb) {
    // A request for zero bytes still gets a block, so null can only mean that memory ran out.
    return std::malloc(cb == 0 ? 1 : cb);
}

void CoTaskMemFree(void* pv) {
    std::free(pv);
}

}  // extern "C"
