#include "generator/snapshot/SnapshotNames.h"

#include <locale.h>
#include <wctype.h>

#include <cstdint>
#include <optional>

namespace varnel {

namespace {

// Decodes one UTF-8 sequence at `pos`; nullopt when the bytes are not a well-formed sequence.
std::optional<char32_t> Decode(std::string_view text, std::size_t& pos) {
    const auto lead = static_cast<unsigned char>(text[pos]);
    std::size_t length = 0;
    char32_t code = 0;
    if (lead < 0x80) {
        ++pos;
        return lead;
    } else if ((lead & 0xE0) == 0xC0) {
        length = 2;
        code = lead & 0x1F;
    } else if ((lead & 0xF0) == 0xE0) {
        length = 3;
        code = lead & 0x0F;
    } else if ((lead & 0xF8) == 0xF0) {
        length = 4;
        code = lead & 0x07;
    } else {
        return std::nullopt;
    }
    if (pos + length > text.size()) {
        return std::nullopt;
    }
    for (std::size_t i = 1; i < length; ++i) {
        const auto next = static_cast<unsigned char>(text[pos + i]);
        if ((next & 0xC0) != 0x80) {
            return std::nullopt;
        }
        code = (code << 6) | (next & 0x3F);
    }
    static constexpr char32_t kSmallest[] = {0, 0, 0x80, 0x800, 0x10000};
    if (code < kSmallest[length] || code > 0x10FFFF || (code >= 0xD800 && code <= 0xDFFF)) {
        return std::nullopt;
    }
    pos += length;
    return code;
}

void Encode(char32_t code, std::string& out) {
    if (code < 0x80) {
        out += static_cast<char>(code);
    } else if (code < 0x800) {
        out += static_cast<char>(0xC0 | (code >> 6));
        out += static_cast<char>(0x80 | (code & 0x3F));
    } else if (code < 0x10000) {
        out += static_cast<char>(0xE0 | (code >> 12));
        out += static_cast<char>(0x80 | ((code >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (code & 0x3F));
    } else {
        out += static_cast<char>(0xF0 | (code >> 18));
        out += static_cast<char>(0x80 | ((code >> 12) & 0x3F));
        out += static_cast<char>(0x80 | ((code >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (code & 0x3F));
    }
}

// The C.UTF-8 locale gives towlower its Unicode case mapping whatever the process locale is.
locale_t UnicodeLocale() {
    static const locale_t locale = newlocale(LC_CTYPE_MASK, "C.UTF-8", nullptr);
    return locale;
}

std::string FoldAscii(std::string_view name) {
    std::string out(name);
    for (char& c : out) {
        if (c >= 'A' && c <= 'Z') {
            c = static_cast<char>(c - 'A' + 'a');
        }
    }
    return out;
}

}  // namespace

std::string SnapshotNames::Key(std::string_view name, bool caseSensitive) {
    if (caseSensitive) {
        return std::string(name);
    }
    const locale_t locale = UnicodeLocale();
    std::string out;
    out.reserve(name.size());
    std::size_t pos = 0;
    while (pos < name.size()) {
        const auto code = Decode(name, pos);
        if (!code) {
            return FoldAscii(name);
        }
        if (*code < 0x80) {
            const char c = static_cast<char>(*code);
            out += (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c;
        } else if (locale != nullptr) {
            Encode(static_cast<char32_t>(towlower_l(static_cast<wint_t>(*code), locale)), out);
        } else {
            Encode(*code, out);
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

}  // namespace varnel
