/*
 * Converts between UTF-8 and UTF-16 one code point at a time. DecodeUtf8 judges a sequence and
 * says how many bytes to step over, and ToUtf16 loops on it for both the strict and the replacing
 * conversion, which differ just in the callback for invalid input. The way back pairs surrogates
 * itself and writes through AppendUtf8. Nothing is shared between calls.
 */
#include "platform/Unicode.h"

#include "platform/Error.h"
#include "platform/Errors.h"

namespace platform {
namespace {

constexpr char32_t kReplacement = 0xFFFD;

bool IsSurrogate(char32_t c) {
    return c >= 0xD800 && c <= 0xDFFF;
}
bool IsHighSurrogate(char32_t c) {
    return c >= 0xD800 && c <= 0xDBFF;
}
bool IsLowSurrogate(char32_t c) {
    return c >= 0xDC00 && c <= 0xDFFF;
}

// Code points from U+10000 up become a surrogate pair: U+1F600 less 0x10000 is 0xF600, whose upper
// ten bits give 0xD83D and lower ten 0xDE00.
void AppendUtf16(std::u16string& out, char32_t c) {
    if (c < 0x10000) {
        out.push_back(static_cast<char16_t>(c));
    } else {
        c -= 0x10000;
        out.push_back(static_cast<char16_t>(0xD800 + (c >> 10)));
        out.push_back(static_cast<char16_t>(0xDC00 + (c & 0x3FF)));
    }
}

// The one loop under both readings: `onInvalid` either throws or gives the code point to write.
template <typename OnInvalid>
std::u16string ToUtf16(std::string_view utf8, OnInvalid onInvalid) {
    std::u16string out;
    // One unit per byte is always enough: four bytes give at most two units, and an invalid
    // sequence of one or more bytes gives one.
    out.reserve(utf8.size());
    std::size_t pos = 0;
    while (pos < utf8.size()) {
        const Utf8Sequence sequence = DecodeUtf8(utf8, pos);
        // The callback runs for an invalid sequence alone; when it throws, the partly built string
        // is dropped.
        AppendUtf16(out, sequence.valid ? sequence.codePoint : onInvalid());
        pos += sequence.length;
    }
    return out;
}

}  // namespace

Utf8Sequence DecodeUtf8(std::string_view text, std::size_t pos) {
    const auto lead = static_cast<unsigned char>(text[pos]);
    std::size_t length = 0;
    char32_t code = 0;
    char32_t minimum = 0;
    if (lead < 0x80) {
        return {lead, 1, true};
    } else if ((lead & 0xE0) == 0xC0) {
        length = 2;
        code = lead & 0x1F;
        // The smallest value that needs this length. The bytes C0 80 decode to 0, below 0x80, and
        // are refused as overlong.
        minimum = 0x80;
    } else if ((lead & 0xF0) == 0xE0) {
        length = 3;
        code = lead & 0x0F;
        minimum = 0x800;
    } else if ((lead & 0xF8) == 0xF0) {
        length = 4;
        code = lead & 0x07;
        minimum = 0x10000;
    } else {
        return {};
    }
    std::size_t taken = 1;
    // Stops before a byte that is not a continuation, so the next call can start there: E2 82 41
    // gives an invalid sequence of length 2, and then "A" is still read.
    while (taken < length && pos + taken < text.size() &&
           (static_cast<unsigned char>(text[pos + taken]) & 0xC0) == 0x80) {
        code = (code << 6) | (static_cast<unsigned char>(text[pos + taken]) & 0x3F);
        ++taken;
    }
    // Overlong forms, surrogates and values past U+10FFFF are not UTF-8.
    if (taken < length || code < minimum || code > 0x10FFFF || IsSurrogate(code)) {
        return {0, taken, false};
    }
    return {code, length, true};
}

// Each branch puts the length in the lead byte and six bits in each byte after it: U+20AC becomes
// E2 82 AC.
void AppendUtf8(std::string& out, char32_t cp) {
    if (cp < 0x80) {
        out.push_back(static_cast<char>(cp));
    } else if (cp < 0x800) {
        out.push_back(static_cast<char>(0xC0 | (cp >> 6)));
        out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
    } else if (cp < 0x10000) {
        out.push_back(static_cast<char>(0xE0 | (cp >> 12)));
        out.push_back(static_cast<char>(0x80 | ((cp >> 6) & 0x3F)));
        out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
    } else {
        out.push_back(static_cast<char>(0xF0 | (cp >> 18)));
        out.push_back(static_cast<char>(0x80 | ((cp >> 12) & 0x3F)));
        out.push_back(static_cast<char>(0x80 | ((cp >> 6) & 0x3F)));
        out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
    }
}

std::u16string Utf8ToUtf16(std::string_view utf8) {
    return ToUtf16(utf8, []() -> char32_t {
        throw platform::Error(errors::kInvalidArgument, "The text is not valid UTF-8.");
    });
}

std::u16string Utf8ToUtf16Replacing(std::string_view utf8) {
    return ToUtf16(utf8, [] { return kReplacement; });
}

std::string Utf16ToUtf8(std::u16string_view utf16) {
    std::string out;
    out.reserve(utf16.size());
    for (std::size_t i = 0; i < utf16.size(); ++i) {
        char32_t cp = utf16[i];
        if (IsHighSurrogate(cp) && i + 1 < utf16.size() && IsLowSurrogate(utf16[i + 1])) {
            // Undoes the split in AppendUtf16: 0xD83D 0xDE00 gives 0x10000 + 0xF400 + 0x200, which
            // is U+1F600.
            cp = 0x10000 + ((cp - 0xD800) << 10) + (utf16[i + 1] - 0xDC00);
            ++i;
        } else if (IsSurrogate(cp)) {
            // Reached by a high surrogate with no low one after it and by a low one on its own;
            // the unit that follows is still read by itself.
            cp = kReplacement;
        }
        AppendUtf8(out, cp);
    }
    return out;
}

}  // namespace platform
