#include "generator/catalogue/StoredProcedure.h"

#include "platform/AsciiCase.h"

namespace varnel {

namespace {

bool IsSpace(char c) {
    return c == ' ' || c == '\t' || c == '\r' || c == '\n' || c == '\v' || c == '\f';
}

// `text` without its leading CREATE or ALTER keyword (when it begins with one, followed by white
// space) and without the white space at its end.
std::string_view Definition(std::string_view text) {
    for (const std::string_view keyword : {std::string_view("CREATE"), std::string_view("ALTER")}) {
        if (text.size() > keyword.size() && IsSpace(text[keyword.size()]) &&
            platform::EqualsIgnoringAsciiCase(text.substr(0, keyword.size()), keyword)) {
            text.remove_prefix(keyword.size());
            break;
        }
    }
    while (!text.empty() && IsSpace(text.back())) {
        text.remove_suffix(1);
    }
    return text;
}

}  // namespace

bool StoredProcedure::SameDefinition(std::string_view stored, std::string_view written) {
    return Definition(stored) == Definition(written);
}

}  // namespace varnel
