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

// Appends `name` folded by the Unicode case mapping; text that is not valid UTF-8 is folded in
// its ASCII letters only.
void AppendUnicodeKey(std::string& out, std::string_view name) {
    const std::size_t start = out.size();
    out.reserve(start + name.size());
    const locale_t locale = UnicodeLocale();
    std::size_t pos = 0;
    while (pos < name.size()) {
        const auto sequence = platform::DecodeUtf8(name, pos);
        if (!sequence.valid) {
            out.resize(start);
            for (const char c : name) {
                out += platform::AsciiLower(c);
            }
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

}  // namespace

std::string SnapshotNames::Key(std::string_view name, bool caseSensitive) {
    std::string key;
    AppendKey(key, name, caseSensitive);
    return key;
}

void SnapshotNames::AppendKey(std::string& out, std::string_view name, bool caseSensitive) {
    const std::size_t start = out.size();
    out.append(name);
    if (caseSensitive) {
        return;
    }
    // Most names are ASCII, whose letters fold in place in the one pass that finds them ASCII.
    char* const begin = out.data() + start;
    char* const end = out.data() + out.size();
    for (char* c = begin; c != end; ++c) {
        if (static_cast<unsigned char>(*c) >= 0x80) {
            out.resize(start);
            AppendUnicodeKey(out, name);
            return;
        }
        *c = platform::AsciiLower(*c);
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
