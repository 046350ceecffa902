#include "platform/SqlName.h"

#include <locale.h>
#include <cwctype>

#include "platform/Unicode.h"

namespace platform {
namespace {

// Letter classes of every script come from the C library's built-in UTF-8 locale, whatever
// locale the process runs under. Without it only ASCII letters count, which errs towards
// brackets.
locale_t UnicodeLocale() {
    static const locale_t locale = newlocale(LC_CTYPE_MASK, "C.UTF-8", static_cast<locale_t>(0));
    return locale;
}

bool IsLetter(char32_t code) {
    if (code < 0x80) {
        return (code >= U'a' && code <= U'z') || (code >= U'A' && code <= U'Z');
    }
    const auto locale = UnicodeLocale();
    return locale != static_cast<locale_t>(0) && iswalpha_l(static_cast<wint_t>(code), locale) != 0;
}

bool IsDigit(char32_t code) {
    return code >= U'0' && code <= U'9';
}

}  // namespace

std::string BracketName(std::string_view name) {
    std::string result = "[";
    for (const char c : name) {
        result += c;
        if (c == ']') {
            result += ']';
        }
    }
    result += ']';
    return result;
}

bool IsIdentifierCharacter(char32_t code) {
    return IsLetter(code) || IsDigit(code) || code == U'@' || code == U'$' || code == U'#' ||
           code == U'_';
}

bool IsRegularIdentifier(std::string_view name) {
    for (std::size_t pos = 0; pos < name.size();) {
        const Utf8Sequence sequence = DecodeUtf8(name, pos);
        const char32_t code = sequence.codePoint;
        const bool allowed = pos == 0
                                 ? IsLetter(code) || code == U'_' || code == U'@' || code == U'#'
                                 : IsIdentifierCharacter(code);
        if (!sequence.valid || !allowed) {
            return false;
        }
        pos += sequence.length;
    }
    return !name.empty();
}

}  // namespace platform
