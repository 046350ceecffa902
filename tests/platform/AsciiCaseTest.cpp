// ASCII-only letter case: capitals fold, every other byte (UTF-8 included) stays as it was, so
// names that differ only outside ASCII stay different.

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "platform/AsciiCase.h"

namespace platform {
namespace {

TEST(AsciiCaseTest, FoldsOnlyAsciiCapitals) {
    const std::vector<std::pair<std::string, std::string>> cases = {
        {"", ""},
        {"TCP:Host_1,1433", "tcp:host_1,1433"},
        {"@[]{}`~", "@[]{}`~"},            // the bytes either side of A-Z and a-z
        {"\xC3\x84pfel", "\xC3\x84pfel"},  // Ä stays a capital
        {std::string("A\0Z", 3), std::string("a\0z", 3)},
    };
    for (const auto& [text, lower] : cases) {
        EXPECT_EQ(AsciiLower(text), lower) << text;
    }
}

TEST(AsciiCaseTest, RaisesOnlyAsciiSmallLetters) {
    for (int byte = 0; byte < 256; ++byte) {
        const char c = static_cast<char>(byte);
        const char expected = byte >= 'a' && byte <= 'z' ? static_cast<char>(byte - 32) : c;
        EXPECT_EQ(AsciiUpper(c), expected) << byte;
    }
}

TEST(AsciiCaseTest, ComparesIgnoringAsciiCaseOnly) {
    EXPECT_TRUE(EqualsIgnoringAsciiCase("(LOCAL)", "(local)"));
    EXPECT_TRUE(EqualsIgnoringAsciiCase("", ""));
    EXPECT_FALSE(EqualsIgnoringAsciiCase("tcp", "tcp:"));
    EXPECT_FALSE(EqualsIgnoringAsciiCase("[", "{"));  // 0x5B and 0x7B differ by the case bit
    EXPECT_FALSE(EqualsIgnoringAsciiCase("\xC3\x84", "\xC3\xA4"));  // Ä and ä
}

}  // namespace
}  // namespace platform
