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
    std::string key;
    AppendKey(key, name, caseSensitive);
    return key;
}

void SnapshotNames::AppendKey(std::string& out, std::string_view name, bool caseSensitive) {
    if (caseSensitive) {
        out += name;
        return;
    }
    // Most names are ASCII, whose letters fold without decoding.
    std::size_t ascii = 0;
    while (ascii < name.size() && static_cast<unsigned char>(name[ascii]) < 0x80) {
        ++ascii;
    }
    const std::size_t start = out.size();
    const auto appendAsciiLower = [&out, start](std::string_view text) {
        // Copied whole, then folded in place: no growth check per character.
        out.append(text);
        for (std::size_t i = start; i < out.size(); ++i) {
            out[i] = platform::AsciiLower(out[i]);
        }
    };
    if (ascii == name.size()) {
        appendAsciiLower(name);
        return;
    }
    out.reserve(start + name.size());
    const locale_t locale = UnicodeLocale();
    std::size_t pos = 0;
    while (pos < name.size()) {
        const auto sequence = platform::DecodeUtf8(name, pos);
        if (!sequence.valid) {
            out.resize(start);
            appendAsciiLower(name);
            return;
        }
        pos += sequence.length;
        const char32_t code = sequence.codePoint;
        if (code < 0x80) {
            out += platform::AsciiLower(static_cast<char>(code));
        } else if (locale != nullptr) {
            platform::AppendUtf8(
                out, static_cast<char32_t>(towlower_l(static_cast<wint_t>(code), locale)));
        } else {
            platform::AppendUtf8(out, code);
        }
    }
}

std::string SnapshotNames::QualifiedKey(std::string_view owner, std::string_view name,
                                        bool caseSensitive) {
    std::string key;
    AssignQualifiedKey(key, owner, name, caseSensitive);
    return key;
}

void SnapshotNames::AssignQualifiedKey(std::string& out, std::string_view owner,
                                       std::string_view name, bool caseSensitive) {
    // A NUL cannot occur in either name, so the pair maps to one key only.
    out.clear();
    AppendKey(out, owner.empty() ? std::string_view("dbo") : owner, caseSensitive);
    out += '\0';
    AppendKey(out, name, caseSensitive);
}

bool SnapshotNames::Match(std::string_view a, std::string_view b, bool caseSensitive) {
    return caseSensitive ? a == b : Key(a, false) == Key(b, false);
}

}  // namespace varnel::snapshot
