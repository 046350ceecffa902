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

// One mechanism, two policies: each row says how Varnel writes the name as a column and how
// Brindle writes it from a description file.
TEST(SqlName, EachToolsPolicyOverOneReservedWordListAndOneRuleOfRegular) {
    struct Case {
        std::string name;
        std::string column;
        std::string description;
    };
    const std::vector<Case> cases{
        {"Product", "Product", "Product"},
        {"_x1$", "_x1$", "_x1$"},
        {"#tmp", "#tmp", "[#tmp]"},          // "#" first makes a table temporary, never a column
        {"select", "[select]", "[select]"},  // reserved words, in any case, for both
        {"Key", "[Key]", "[Key]"},
        {"K\xC3\xA4se", "K\xC3\xA4se", "[K\xC3\xA4se]"},  // Brindle keeps to ASCII
        {"@v", "[@v]", "[@v]"},
        {"a b", "[a b]", "[a b]"},
        {"[Order Details]", "[[Order Details]]]",
         "[Order Details]"},                  // Brindle takes it as written
        {"[a]b]", "[[a]]b]]]", "[[a]]b]]]"},  // not a delimited identifier: its "]" is single
    };
    for (const Case& c : cases) {
        EXPECT_EQ(WrittenName(c.name, kColumnNames), c.column) << c.name;
        EXPECT_EQ(WrittenName(c.name, kDescriptionNames), c.description) << c.name;
    }
    EXPECT_TRUE(IsReservedWord("wItHiN"));
    EXPECT_FALSE(IsReservedWord("Product"));
}

TEST(SqlName, ReservedWordsMatchWholeAndInAnyAsciiCase) {
    const struct {
        const char* name;
        bool reserved;
    } cases[] = {
        {"semanticSimilarityDetailsTable", true},    // the longest word
        {"semanticSimilarityDetailsTables", false},  // one letter longer than any word
        {"WITHI", false},                            // a word's beginning
        {"WITHIN ", false},
        {"", false},
        {"A", false},
        {"AS", true},
        {"\xC3\x80S", false},  // a letter beyond ASCII is no A
    };
    for (const auto& c : cases) {
        EXPECT_EQ(IsReservedWord(c.name), c.reserved) << c.name;
    }
}

}  // namespace
}  // namespace platform
