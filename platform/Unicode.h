#pragma once

#include <cstddef>
#include <string>
#include <string_view>

// UTF-8 and UTF-16 conversion for both tools: one decoder, with a strict and a replacing reading
// of invalid input on top of it.
namespace platform {

//! One UTF-8 sequence as DecodeUtf8 reads it.
struct Utf8Sequence {
    //! The code point; 0 when the sequence is not valid.
    char32_t codePoint = 0;
    //! The bytes the sequence covers, never 0. For an invalid sequence: its lead byte and the
    //! continuation bytes that follow it, up to as many as the lead byte announces.
    std::size_t length = 1;
    //! False for a stray continuation byte, a byte that cannot lead, a cut-off sequence, an
    //! overlong form, an encoded surrogate and a value past U+10FFFF.
    bool valid = false;
};

//! The UTF-8 sequence that starts at `text[pos]`; `pos` must be less than `text.size()`.
Utf8Sequence DecodeUtf8(std::string_view text, std::size_t pos);

//! Appends `codePoint` (at most U+10FFFF) to `out` as UTF-8.
void AppendUtf8(std::string& out, char32_t codePoint);

//! UTF-8 to UTF-16 (what SQLWCHAR holds on unixODBC). Throws platform::Error
//! (errors::kInvalidArgument) for text that is not valid UTF-8, rather than sending altered text.
std::u16string Utf8ToUtf16(std::string_view utf8);

//! UTF-8 to UTF-16 where each invalid sequence (see Utf8Sequence::length) becomes one U+FFFD:
//! for COM strings, whose conversions have no way to fail.
std::u16string Utf8ToUtf16Replacing(std::string_view utf8);

//! UTF-16 to UTF-8. An unpaired surrogate (which a driver may hand back from broken data) becomes
//! U+FFFD so that reading never fails.
std::string Utf16ToUtf8(std::u16string_view utf16);

}  // namespace platform
