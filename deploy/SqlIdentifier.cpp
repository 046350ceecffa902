#include "deploy/SqlIdentifier.h"

namespace brindle {
namespace {

bool IsLetter(char c) {
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z');
}
bool IsDigit(char c) {
    return c >= '0' && c <= '9';
}

}  // namespace

bool SqlIdentifier::IsRegular(const std::string& name) {
    if (name.empty() || !(IsLetter(name.front()) || name.front() == '_')) {
        return false;
    }
    for (const char c : name) {
        if (!(IsLetter(c) || IsDigit(c) || c == '_' || c == '@' || c == '#' || c == '$')) {
            return false;
        }
    }
    return true;
}

bool SqlIdentifier::IsDelimited(const std::string& name) {
    if (name.size() < 2 || name.front() != '[' || name.back() != ']') {
        return false;
    }
    for (std::size_t i = 1; i + 1 < name.size(); ++i) {
        if (name[i] == ']') {
            // Inside the brackets a ']' only appears doubled.
            if (i + 2 >= name.size() || name[i + 1] != ']') {
                return false;
            }
            ++i;
        }
    }
    return true;
}

std::string SqlIdentifier::Written(const std::string& name) {
    if (IsRegular(name) || IsDelimited(name)) {
        return name;
    }
    std::string written = "[";
    for (const char c : name) {
        written += c;
        if (c == ']') {
            written += ']';
        }
    }
    written += ']';
    return written;
}

std::string SqlIdentifier::Plain(const std::string& name) {
    if (!IsDelimited(name)) {
        return name;
    }
    std::string plain;
    for (std::size_t i = 1; i + 1 < name.size(); ++i) {
        plain += name[i];
        if (name[i] == ']') {
            ++i;
        }
    }
    return plain;
}

}  // namespace brindle
