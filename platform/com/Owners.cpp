// The RAII owners of BSTRs, SAFEARRAYs and VARIANTs.

#include "platform/Error.h"
#include "platform/com/UniqueBstr.h"
#include "platform/com/UniqueSafeArray.h"
#include "platform/com/UniqueVariant.h"
#include "platform/com/Utf.h"

namespace platform::com {

// The length is passed explicitly, so embedded NULs survive, and an empty text gives an allocated
// empty BSTR, not a null one.
UniqueBstr UniqueBstr::FromUtf16(std::u16string_view text) {
    BSTR bstr = SysAllocStringLen(text.data(), static_cast<UINT>(text.size()));
    if (bstr == nullptr) {
        throw Error(E_OUTOFMEMORY,
                    "Out of memory for a text of " + std::to_string(text.size()) + " characters");
    }
    return UniqueBstr(bstr);
}

UniqueBstr UniqueBstr::FromUtf8(std::string_view text) {
    return FromUtf16(ToUtf16(text));
}

// A null BSTR reads as an empty string, so callers cannot tell the two apart here.
std::string UniqueBstr::Utf8() const {
    return bstr_ == nullptr ? std::string() : ToUtf8(std::u16string_view(bstr_, Length()));
}

UniqueSafeArray UniqueSafeArray::Vector(VARTYPE vt, LONG lower, ULONG count) {
    SAFEARRAY* array = SafeArrayCreateVector(vt, lower, count);
    if (array == nullptr) {
        throw Error(E_OUTOFMEMORY, "Cannot create an array of " + std::to_string(count) +
                                       " elements from index " + std::to_string(lower));
    }
    return UniqueSafeArray(array);
}

// Release hands the string over to the variant; without it both owners would free the same BSTR.
UniqueVariant::UniqueVariant(UniqueBstr text) noexcept {
    VariantInit(&variant_);
    variant_.vt = VT_BSTR;
    variant_.bstrVal = text.Release();
}

// elementType must be the type the array was created with, because readers of the variant go by
// vt: for VT_I4 it becomes VT_ARRAY | VT_I4.
UniqueVariant::UniqueVariant(UniqueSafeArray array, VARTYPE elementType) noexcept {
    VariantInit(&variant_);
    variant_.vt = static_cast<VARTYPE>(VT_ARRAY | elementType);
    variant_.parray = array.Release();
}

UniqueVariant UniqueVariant::FromLong(LONG value) noexcept {
    UniqueVariant result;
    result.variant_.vt = VT_I4;
    result.variant_.lVal = value;
    return result;
}

// Delegating to the default constructor comes first because VariantCopy clears its destination,
// which must therefore already be a valid variant.
UniqueVariant::UniqueVariant(const UniqueVariant& other) : UniqueVariant() {
    const HRESULT hr = VariantCopy(&variant_, &other.variant_);
    if (FAILED(hr)) {
        throw Error(hr, "Cannot copy a variant of type " + std::to_string(other.variant_.vt));
    }
}

UniqueVariant& UniqueVariant::operator=(const UniqueVariant& other) {
    const HRESULT hr = VariantCopy(&variant_, &other.variant_);
    if (FAILED(hr)) {
        throw Error(hr, "Cannot copy a variant of type " + std::to_string(other.variant_.vt));
    }
    return *this;
}

UniqueVariant::UniqueVariant(UniqueVariant&& other) noexcept : variant_(other.Release()) {}

UniqueVariant& UniqueVariant::operator=(UniqueVariant&& other) noexcept {
    // Without this test, a self-move would clear the value and then take over the emptied variant.
    if (this != &other) {
        VariantClear(&variant_);
        variant_ = other.Release();
    }
    return *this;
}

// Moves the bits out without a copy of what they point at. VariantInit, not VariantClear, resets
// the member, since the content now belongs to whoever receives the result.
VARIANT UniqueVariant::Release() noexcept {
    VARIANT out = variant_;
    VariantInit(&variant_);
    return out;
}

}  // namespace platform::com
