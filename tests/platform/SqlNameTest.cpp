// The name helpers that both tools share.

#include <gtest/gtest.h>

#include <optional>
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
        // Where it begins a line of a script, sqlcmd would take it for its batch end or another
        // command; Brindle's statements go to the server, where it is a name like any other.
        {"GO", "[GO]", "GO"},
        {"go", "[go]", "go"},
        {"Go5", "[Go5]", "Go5"},
        {"GO$x", "[GO$x]", "GO$x"},
        {"Reset", "[Reset]", "Reset"},
        {"QUIT", "[QUIT]", "QUIT"},
        {"ed", "[ed]", "ed"},
        {"Goal", "Goal", "Goal"},  // a longer word is SQL to sqlcmd
        {"Go_on", "Go_on", "Go_on"},
        {"Editor", "Editor", "Editor"},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(WrittenName(c.name, kColumnNames), c.column) << c.name;
        EXPECT_EQ(WrittenName(c.name, kDescriptionNames), c.description) << c.name;
    }
    EXPECT_TRUE(IsReservedWord("wItHiN"));
    EXPECT_FALSE(IsReservedWord("Product"));
}

TEST(SqlName, ScriptCommandsAreTheLinesSqlcmdReadsForItself) {
    const std::vector<std::pair<std::string, bool>> cases{
        {"GO", true},
        {"\tgo 5", true},
        {"  Go -- end", true},
        {"GO5", true},  // wider than sqlcmd, which wants a blank before the count
        {"GO = @GO", true},
        {":r other.sql", true},
        {"\t:setvar x 1", true},
        {"!! rm -rf x", true},
        {"ED", true},
        {"exit(SELECT 1)", true},
        {"Quit", true},
        {"RESET", true},
        {"GOTO done", false},
        {"Goal = @Goal", false},
        {"Go_on", false},
        {"\tSELECT", false},
        {"[GO]", false},
        {"", false},
        {"G", false},
        {"\xC3\xA9GO", false},
    };
    for (const auto& [text, command] : cases) {
        EXPECT_EQ(BeginsScriptCommand(text), command) << text;
    }
}

TEST(SqlName, ControlCharactersAreFoundAndShownOnOneLine) {
    struct Case {
        std::string name;
        std::optional<char32_t> first;
        std::string shown;
    };
    const std::vector<Case> cases{
        {"Product", std::nullopt, "Product"},
        {"K\xC3\xA4se \xE2\x82\xAC", std::nullopt, "K\xC3\xA4se \xE2\x82\xAC"},
        {"a\r\nGO\r\n", U'\r', "a\\u000D\\u000AGO\\u000D\\u000A"},
        {std::string("a\0b", 3), U'\0', "a\\u0000b"},
        {"a\tb", U'\t', "a\\u0009b"},
        {"a\x7F", U'\x7F', "a\\u007F"},
        {"a\xC2\x85"
         "b",
         U'\x85', "a\\u0085b"},  // NEL
        {"a\xE2\x80\xA8", U'\x2028', "a\\u2028"},
        {"a\xE2\x80\xA9", U'\x2029', "a\\u2029"},
        {"a\\u000D", std::nullopt, "a\\\\u000D"},  // a backslash of its own is doubled
        {"\xFF\x0A", U'\n', "\xFF\\u000A"},        // bytes that are not UTF-8 stay
    };
    for (const Case& c : cases) {
        EXPECT_EQ(FirstControlCharacter(c.name), c.first) << c.shown;
        EXPECT_EQ(ShownName(c.name), c.shown);
    }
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
