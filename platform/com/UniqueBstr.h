#pragma once

#include <string>
#include <string_view>
#include <utility>

#include "platform/com/oleauto.h"

namespace platform::com {

//! The one owner of a BSTR: freed when dropped, moved but never copied.
class UniqueBstr {
public:
    UniqueBstr() noexcept = default;
    //! Takes over `bstr`, which this object will free.
    explicit UniqueBstr(BSTR bstr) noexcept : bstr_(bstr) {}
    //! A new BSTR from UTF-8 text. Throws platform::Error (E_OUTOFMEMORY).
    static UniqueBstr FromUtf8(std::string_view text);
    //! A new BSTR from UTF-16 text. Throws platform::Error (E_OUTOFMEMORY).
    static UniqueBstr FromUtf16(std::u16string_view text);
    UniqueBstr(const UniqueBstr&) = delete;
    UniqueBstr& operator=(const UniqueBstr&) = delete;
    UniqueBstr(UniqueBstr&& other) noexcept : bstr_(other.Release()) {}
    UniqueBstr& operator=(UniqueBstr&& other) noexcept {
        Reset(other.Release());
        return *this;
    }
    ~UniqueBstr() { SysFreeString(bstr_); }

    BSTR Get() const noexcept { return bstr_; }
    //! The length from the prefix (0 for none).
    UINT Length() const noexcept { return SysStringLen(bstr_); }
    //! The text as UTF-8 (empty for none).
    std::string Utf8() const;
    //! Frees the BSTR held and takes over `bstr`.
    void Reset(BSTR bstr = nullptr) noexcept { SysFreeString(std::exchange(bstr_, bstr)); }
    //! Gives up ownership without freeing.
    BSTR Release() noexcept { return std::exchange(bstr_, nullptr); }
    //! Frees the BSTR held and returns the place for an out-parameter (BSTR*) to fill.
    BSTR* Put() noexcept {
        Reset();
        return &bstr_;
    }

private:
    BSTR bstr_ = nullptr;
};

}  // namespace platform::com
