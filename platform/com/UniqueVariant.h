#pragma once

#include "platform/com/UniqueBstr.h"
#include "platform/com/UniqueSafeArray.h"
#include "platform/com/oleauto.h"

namespace platform::com {

//! A VARIANT that is cleared when dropped; copying makes a deep copy through VariantCopy.
class UniqueVariant {
public:
    UniqueVariant() noexcept { VariantInit(&variant_); }
    //! A VT_BSTR variant that takes over `text`.
    explicit UniqueVariant(UniqueBstr text) noexcept;
    //! A VT_ARRAY variant of element type `elementType` that takes over `array`.
    UniqueVariant(UniqueSafeArray array, VARTYPE elementType) noexcept;
    //! A VT_I4 variant.
    static UniqueVariant FromLong(LONG value) noexcept;
    //! Throws platform::Error when the copy fails.
    UniqueVariant(const UniqueVariant& other);
    UniqueVariant& operator=(const UniqueVariant& other);
    UniqueVariant(UniqueVariant&& other) noexcept;
    UniqueVariant& operator=(UniqueVariant&& other) noexcept;
    ~UniqueVariant() { VariantClear(&variant_); }

    VARIANT* Get() noexcept { return &variant_; }
    const VARIANT* Get() const noexcept { return &variant_; }
    VARIANT* operator->() noexcept { return &variant_; }
    const VARIANT* operator->() const noexcept { return &variant_; }
    //! Gives up what the variant owns to the caller, leaving this one VT_EMPTY.
    VARIANT Release() noexcept;

private:
    VARIANT variant_;
};

}  // namespace platform::com
