// The name helpers that both tools share.

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "platform/SqlName.h"

namespace platform {
namespace {

TEST(SqlName, BracketNameDoublesEveryClosingBracket) {
    const std::vector<std::pair<std::string, std::string>> cases{
        {"Product", "[Product]"}, {"a]b", "[a]]b]"}, {"]]", "[]]]]]"}, {"[x", "[[x]"}, {"", "[]"},
    };
    for (const auto& [name, expected] : cases) {
        EXPECT_EQ(BracketName(name), expected) << name;
    }
}

TEST(SqlName, RegularIdentifierFollowsTheServersRule) {
    const std::vector<std::pair<std::string, bool>> cases{
        {"id", true},
        {"_x", true},
        {"@x", true},  // a variable's name, but regular all the same
        {"#tmp", true},
        {"a1$@#_", true},
        {"\xC3\xBCnit", true},               // a Latin letter beyond ASCII
        {"\xD0\xB8\xD0\xBC\xD1\x8F", true},  // Cyrillic
        {"", false},
        {"1st", false},
        {"$x", false},
        {"a b", false},
        {"a]b", false},
        {"a\xC2\xA0"
         "b",
         false},              // a no-break space is no letter
        {"caf\xC3", false},   // a cut-off character
        {"\xC1\x81", false},  // an overlong "A" is no letter
    };
    for (const auto& [name, regular] : cases) {
        EXPECT_EQ(IsRegularIdentifier(name), regular) << name;
    }
}

}  // namespace
}  // namespace platform
