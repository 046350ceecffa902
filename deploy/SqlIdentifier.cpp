#include "deploy/SqlIdentifier.h"

#include <algorithm>

#include "platform/SqlName.h"

namespace brindle {

bool SqlIdentifier::IsRegular(const std::string& name) {
    // Narrower than the server's rule, as this class has always been: ASCII only, so that no
    // letter tables decide what is written unbracketed, and no "@" or "#" first, which give a name
    // its own meaning to the server. Brackets never change which object a regular identifier
    // names, so the narrower rule costs only brackets.
    const bool ascii = std::all_of(name.begin(), name.end(),
                                   [](char c) { return static_cast<unsigned char>(c) < 0x80; });
    return ascii && !name.empty() && name.front() != '@' && name.front() != '#' &&
           platform::IsRegularIdentifier(name);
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
    return platform::BracketName(name);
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
