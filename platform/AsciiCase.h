#pragma once

#include <string>
#include <string_view>

// Letter case of ASCII letters only, whatever the process locale: for SQL keywords, type names,
// driver keywords and the folded forms of names, whose other letters must stay as they are.
namespace platform {

constexpr char AsciiLower(char c) {
    return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c;
}

constexpr char AsciiUpper(char c) {
    return c >= 'a' && c <= 'z' ? static_cast<char>(c - 'a' + 'A') : c;
}

//! `text` with its ASCII capitals in lower case and every other byte as it was.
inline std::string AsciiLower(std::string_view text) {
    std::string lower(text);
    for (char& c : lower) {
        c = AsciiLower(c);
    }
    return lower;
}

constexpr bool EqualsIgnoringAsciiCase(char a, char b) {
    return AsciiLower(a) == AsciiLower(b);
}

inline bool EqualsIgnoringAsciiCase(std::string_view a, std::string_view b) {
    if (a.size() != b.size()) {
        return false;
    }
    for (std::size_t i = 0; i < a.size(); ++i) {
        if (!EqualsIgnoringAsciiCase(a[i], b[i])) {
            return false;
        }
    }
    return true;
}

}  // namespace platform
