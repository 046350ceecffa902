/*
 * Builds, copies and moves variants so that each value has one owner. Construction from a BSTR or
 * array and moves hand the pointer over without copying, while copies go through VariantCopy and
 * throw when it fails.
 */
#include "platform/com/UniqueVariant.h"

#include <string>

#include "platform/Error.h"

namespace platform::com {

UniqueVariant::UniqueVariant(UniqueBstr text) noexcept {
    VariantInit(&variant_);
    variant_.vt = VT_BSTR;
    variant_.bstrVal = text.Release();
}

UniqueVariant::UniqueVariant(UniqueSafeArray array, VARTYPE elementType) noexcept {
    VariantInit(&variant_);
    // `elementType` is not checked against the array, so the caller must pass the type it was
    // created with.
    variant_.vt = static_cast<VARTYPE>(VT_ARRAY | elementType);
    variant_.parray = array.Release();
}

UniqueVariant UniqueVariant::FromLong(LONG value) noexcept {
    UniqueVariant result;
    result.variant_.vt = VT_I4;
    result.variant_.lVal = value;
    return result;
}

// Delegating first gives VariantCopy a valid VT_EMPTY destination to clear.
UniqueVariant::UniqueVariant(const UniqueVariant& other) : UniqueVariant() {
    const HRESULT hr = VariantCopy(&variant_, &other.variant_);
    if (FAILED(hr)) {
        throw Error(hr, "Cannot copy a variant of type " + std::to_string(other.variant_.vt));
    }
}

UniqueVariant& UniqueVariant::operator=(const UniqueVariant& other) {
    // On failure the old value is kept, and self-assignment succeeds without change.
    const HRESULT hr = VariantCopy(&variant_, &other.variant_);
    if (FAILED(hr)) {
        throw Error(hr, "Cannot copy a variant of type " + std::to_string(other.variant_.vt));
    }
    return *this;
}

UniqueVariant::UniqueVariant(UniqueVariant&& other) noexcept : variant_(other.Release()) {}

UniqueVariant& UniqueVariant::operator=(UniqueVariant&& other) noexcept {
    // Without this check, a self-move would clear the value before taking it.
    if (this != &other) {
        VariantClear(&variant_);
        variant_ = other.Release();
    }
    return *this;
}

VARIANT UniqueVariant::Release() noexcept {
    VARIANT out = variant_;
    // Resetting the tag keeps the destructor from freeing what the caller now owns.
    VariantInit(&variant_);
    return out;
}

}  // namespace platform::com
