#pragma once

#include <utility>

#include "platform/com/combase.h"

namespace platform::com {

//! A counted reference to a COM interface: released when dropped, added to when copied.
template <typename T>
class ComPtr {
public:
    ComPtr() noexcept = default;
    //! Takes over a reference that the caller already holds (as CoCreateInstance hands out).
    static ComPtr Attach(T* pointer) noexcept {
        ComPtr result;
        result.pointer_ = pointer;
        return result;
    }
    ComPtr(const ComPtr& other) noexcept : pointer_(other.pointer_) {
        if (pointer_ != nullptr) {
            pointer_->AddRef();
        }
    }
    ComPtr(ComPtr&& other) noexcept : pointer_(std::exchange(other.pointer_, nullptr)) {}
    ComPtr& operator=(ComPtr other) noexcept {
        std::swap(pointer_, other.pointer_);
        return *this;
    }
    ~ComPtr() { Reset(); }

    T* Get() const noexcept { return pointer_; }
    T* operator->() const noexcept { return pointer_; }
    explicit operator bool() const noexcept { return pointer_ != nullptr; }

    //! Drops the reference held, if any.
    void Reset() noexcept {
        if (T* old = std::exchange(pointer_, nullptr)) {
            old->Release();
        }
    }
    //! Gives up the reference without releasing it.
    T* Detach() noexcept { return std::exchange(pointer_, nullptr); }
    //! Drops the reference held and returns the place for an out-parameter to fill.
    T** Put() noexcept {
        Reset();
        return &pointer_;
    }
    //! As Put, for the void** out-parameters of QueryInterface and CoCreateInstance.
    void** PutVoid() noexcept { return reinterpret_cast<void**>(Put()); }

    //! Asks for interface `iid` of the same object.
    template <typename U>
    HRESULT QueryInterface(REFIID iid, ComPtr<U>& out) const noexcept {
        if (pointer_ == nullptr) {
            return E_POINTER;
        }
        return pointer_->QueryInterface(iid, out.PutVoid());
    }

private:
    T* pointer_ = nullptr;
};

}  // namespace platform::com
