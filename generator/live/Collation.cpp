#include "generator/live/Collation.h"

#include <locale.h>
#include <clocale>
#include <cstddef>
#include <cwctype>
#include <string>

#include "platform/Unicode.h"

namespace varnel::live {

namespace {

bool EqualsNoCase(std::string_view a, std::string_view b) {
    if (a.size() != b.size()) {
        return false;
    }
    for (std::size_t i = 0; i < a.size(); ++i) {
        auto fold = [](char c) { return c >= 'a' && c <= 'z' ? static_cast<char>(c - 32) : c; };
        if (fold(a[i]) != fold(b[i])) {
            return false;
        }
    }
    return true;
}

// Stands for a byte that is not part of well-formed UTF-8: beyond every code point, so it never
// folds and only ever equals the same byte.
constexpr char32_t kMalformed = 0x110000;

// Decodes the UTF-8 code point at `pos` and moves past it; a malformed byte is passed alone.
char32_t NextCodePoint(std::string_view text, std::size_t& pos) {
    const auto sequence = platform::DecodeUtf8(text, pos);
    if (!sequence.valid) {
        return kMalformed + static_cast<unsigned char>(text[pos++]);
    }
    pos += sequence.length;
    return sequence.codePoint;
}

// The C.UTF-8 locale gives towupper_l the Unicode case tables whatever the process locale is.
locale_t UnicodeLocale() {
    static const locale_t locale = newlocale(LC_CTYPE_MASK, "C.UTF-8", static_cast<locale_t>(0));
    return locale;
}

char32_t Fold(char32_t cp) {
    if (cp < 0x80) {
        return cp >= 'a' && cp <= 'z' ? cp - 32 : cp;
    }
    if (cp >= kMalformed) {
        return cp;
    }
    const locale_t locale = UnicodeLocale();
    if (locale == static_cast<locale_t>(0)) {
        return cp;
    }
    return static_cast<char32_t>(towupper_l(static_cast<wint_t>(cp), locale));
}

}  // namespace

bool IsCaseSensitiveCollation(std::string_view collation) {
    std::size_t start = 0;
    while (start <= collation.size()) {
        std::size_t end = collation.find('_', start);
        if (end == std::string_view::npos) {
            end = collation.size();
        }
        const std::string_view part = collation.substr(start, end - start);
        if (EqualsNoCase(part, "CS") || EqualsNoCase(part.substr(0, 3), "BIN")) {
            return true;
        }
        start = end + 1;
    }
    return false;
}

bool SameName(std::string_view a, std::string_view b, bool caseSensitive) {
    if (caseSensitive || a == b) {
        return a == b;
    }
    std::size_t i = 0;
    std::size_t j = 0;
    while (i < a.size() && j < b.size()) {
        if (Fold(NextCodePoint(a, i)) != Fold(NextCodePoint(b, j))) {
            return false;
        }
    }
    return i == a.size() && j == b.size();
}

std::string FoldedName(std::string_view name) {
    std::string folded;
    folded.reserve(name.size());
    std::size_t pos = 0;
    while (pos < name.size()) {
        const std::size_t start = pos;
        const char32_t cp = NextCodePoint(name, pos);
        if (cp >= kMalformed) {
            folded.append(name.substr(start, pos - start));
        } else {
            platform::AppendUtf8(folded, Fold(cp));
        }
    }
    return folded;
}

}  // namespace varnel::live
