#include "generator/snapshot/SnapshotNames.h"

#include <locale.h>
#include <wctype.h>

#include "platform/AsciiCase.h"
#include "platform/Unicode.h"

namespace varnel::snapshot {

namespace {

// The C.UTF-8 locale gives towlower its Unicode case mapping whatever the process locale is.
locale_t UnicodeLocale() {
    static const locale_t locale = newlocale(LC_CTYPE_MASK, "C.UTF-8", nullptr);
    return locale;
}

}  // namespace

std::string SnapshotNames::Key(std::string_view name, bool caseSensitive) {
    if (caseSensitive) {
        return std::string(name);
    }
    // Most names are ASCII, whose letters fold without decoding.
    std::size_t ascii = 0;
    while (ascii < name.size() && static_cast<unsigned char>(name[ascii]) < 0x80) {
        ++ascii;
    }
    if (ascii == name.size()) {
        return platform::AsciiLower(name);
    }
    const locale_t locale = UnicodeLocale();
    std::string out;
    out.reserve(name.size());
    std::size_t pos = 0;
    while (pos < name.size()) {
        const auto sequence = platform::DecodeUtf8(name, pos);
        if (!sequence.valid) {
            return platform::AsciiLower(name);
        }
        pos += sequence.length;
        const char32_t code = sequence.codePoint;
        if (code < 0x80) {
            const char c = static_cast<char>(code);
            out += platform::AsciiLower(c);
        } else if (locale != nullptr) {
            platform::AppendUtf8(
                out, static_cast<char32_t>(towlower_l(static_cast<wint_t>(code), locale)));
        } else {
            platform::AppendUtf8(out, code);
        }
    }
    return out;
}

std::string SnapshotNames::QualifiedKey(std::string_view owner, std::string_view name,
                                        bool caseSensitive) {
    // A NUL cannot occur in either name, so the pair maps to one key only.
    std::string key = Key(owner.empty() ? std::string_view("dbo") : owner, caseSensitive);
    key += '\0';
    key += Key(name, caseSensitive);
    return key;
}

bool SnapshotNames::Match(std::string_view a, std::string_view b, bool caseSensitive) {
    return caseSensitive ? a == b : Key(a, false) == Key(b, false);
}

}  // namespace varnel::snapshot
