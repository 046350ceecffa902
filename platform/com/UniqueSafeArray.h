#pragma once

#include <utility>

#include "platform/com/oleauto.h"

namespace platform::com {

//! The one owner of a SAFEARRAY: destroyed (with its elements) when dropped, moved but never
//! copied.
class UniqueSafeArray {
public:
    UniqueSafeArray() noexcept = default;
    //! Takes over `array`, which this object will destroy.
    explicit UniqueSafeArray(SAFEARRAY* array) noexcept : array_(array) {}
    //! A new one-dimensional array of `count` elements of `vt` from index `lower`. Throws
    //! platform::Error (E_OUTOFMEMORY) when it cannot be made.
    static UniqueSafeArray Vector(VARTYPE vt, LONG lower, ULONG count);
    UniqueSafeArray(const UniqueSafeArray&) = delete;
    UniqueSafeArray& operator=(const UniqueSafeArray&) = delete;
    UniqueSafeArray(UniqueSafeArray&& other) noexcept : array_(other.Release()) {}
    UniqueSafeArray& operator=(UniqueSafeArray&& other) noexcept {
        Reset(other.Release());
        return *this;
    }
    ~UniqueSafeArray() { SafeArrayDestroy(array_); }

    SAFEARRAY* Get() const noexcept { return array_; }
    //! Destroys the array held and takes over `array`.
    void Reset(SAFEARRAY* array = nullptr) noexcept {
        SafeArrayDestroy(std::exchange(array_, array));
    }
    //! Gives up ownership without destroying.
    SAFEARRAY* Release() noexcept { return std::exchange(array_, nullptr); }

private:
    SAFEARRAY* array_ = nullptr;
};

}  // namespace platform::com
