// Which tables a run's patterns choose, and which procedure name prefixes are refused.

#include "generator/GenerationOptions.h"
#include "generator/TableChoice.h"

#include "FakeCatalogue.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "platform/Error.h"
#include "platform/Errors.h"

namespace {

using varnel::GenerationOptions;

// Each row is one question to a TableChoice: with these patterns and exclusions, is the table
// owner.name chosen? With no patterns at all every table is a candidate, so the exclusions alone
// decide, as in the rows that exclude "Orders" from an otherwise empty choice.
TEST(GenerationOptions, PatternsChooseBySchemaAndTableOrByTableAlone) {
    struct Case {
        std::vector<std::string> tables;
        std::vector<std::string> excludes;
        const char* owner;
        const char* name;
        bool chosen;
    };
    // A dot in a pattern brings the schema into the match, so "a.b" cannot reach the dbo table
    // named a.b, while "dbo.a.b" can. The C++ literal "a\\*b" is the pattern a\*b, where the
    // backslash makes the star an ordinary character: it matches a*b but not axb.
    const std::vector<Case> cases{
        {{}, {}, "dbo", "Orders", true},
        {{"Orders"}, {}, "dbo", "Orders", true},
        {{"orders"}, {}, "dbo", "Orders", true},  // letter case does not count
        {{"Order"}, {}, "dbo", "Orders", false},  // the whole name must match
        {{"dbo.Orders"}, {}, "dbo", "Orders", true},
        {{"dbo.Orders"}, {}, "", "Orders", true},  // the default schema is dbo
        {{"dbo.Orders"}, {}, "sales", "Orders", false},
        {{"sales.*"}, {}, "sales", "Orders", true},
        {{"sales.*"}, {}, "dbo", "sales.x", false},  // a pattern with a dot names the schema
        {{"*s"}, {}, "sales", "Orders", true},       // one without, the table alone
        {{"s*"}, {}, "sales", "Orders", false},
        {{"*"}, {}, "sales", "Orders", true},
        {{"Ord?rs"}, {}, "dbo", "Orders", true},
        {{"[OP]*"}, {}, "dbo", "Parts", true},
        {{"[!OP]*"}, {}, "dbo", "Parts", false},
        {{"Parts", "Orders"}, {}, "dbo", "Orders", true},
        {{}, {"Orders"}, "dbo", "Orders", false},
        {{}, {"Orders"}, "dbo", "Parts", true},
        {{"*"}, {"sales.*"}, "sales", "Orders", false},  // an exclusion wins over a choice
        {{"Order Details"}, {}, "dbo", "Order Details", true},
        {{"a\\*b"}, {}, "dbo", "a*b", true},
        {{"a\\*b"}, {}, "dbo", "axb", false},
        {{"a.b"}, {}, "dbo", "a.b", false},  // a dot in a table's name
        {{"dbo.a.b"}, {}, "dbo", "a.b", true},
        {{"dbo.a.*"}, {}, "dbo", "a.b", true},
    };
    for (const Case& c : cases) {
        const varnel::TableChoice choice(c.tables, c.excludes);
        EXPECT_EQ(choice.Chooses(c.owner, c.name), c.chosen)
            << c.owner << "." << c.name << " with " << c.tables.size() << " patterns";
        // This asks about the lists, not the outcome: the row with the lone pattern "*" chooses
        // its table, yet must answer false here because a pattern was given.
        EXPECT_EQ(choice.ChoosesEveryTable(), c.tables.empty() && c.excludes.empty());
        // A pattern matches no table exactly when it alone would choose none.
        if (c.tables.size() == 1 && c.excludes.empty()) {
            // Only rows with a single pattern can be turned round this way. With {"Parts",
            // "Orders"} the table Orders is chosen, yet "Parts" would still be reported as
            // matching nothing.
            auto table = std::make_shared<fake::FakeTable>(c.name, std::vector<fake::Col>{});
            table->owner = c.owner;
            const auto unmatched = choice.PatternsMatchingNone({table});
            EXPECT_EQ(unmatched.empty(), c.chosen) << c.owner << "." << c.name;
            // The call below sees this change through the shared pointer, so it has to follow the
            // check of the ordinary table. Even "*" must now come back as unmatched.
            table->system = true;  // never chosen
            EXPECT_EQ(choice.PatternsMatchingNone({table}), c.tables);
        }
    }
    // Several patterns: those that match none of the tables, in the order given.
    auto orders = std::make_shared<fake::FakeTable>("Orders", std::vector<fake::Col>{});
    auto item = std::make_shared<fake::FakeTable>("Item", std::vector<fake::Col>{});
    item->owner = "sales";
    // The exclusion "*" leaves no table to choose, yet "sales.*" and "orders" still count as
    // matched: exclusions play no part in this report. "dbo.Item" is reported because Item belongs
    // to sales.
    const varnel::TableChoice choice({"nope", "sales.*", "orders", "dbo.Item", "x*", "ORDERS"},
                                     {"*"});
    // The null entry must be passed over, and the tables after it still looked at: "sales.*" finds
    // its match only in the last one.
    EXPECT_EQ(choice.PatternsMatchingNone({orders, nullptr, item}),
              (std::vector<std::string>{"nope", "dbo.Item", "x*"}));
}

TEST(GenerationOptions, PrefixIsCheckedAsTheStartOfAName) {
    struct Case {
        std::string prefix;
        const char* refusal;  // nullptr: accepted
    };
    // The two long rows fix the limit from both sides: 120 characters pass, 121 do not. The row
    // with the zero byte gives its length, since a plain literal would end at that byte and leave
    // just "zk", with no control character to find.
    const std::vector<Case> cases{
        {"zk_", nullptr},
        {"usp_", nullptr},
        {"p]", nullptr},  // bracketed wherever it is written
        {"Ausgabe \xC3\xBC_", nullptr},
        {std::string(120, 'p'), nullptr},
        {"", nullptr},  // the names are the table's and the suffix
        {std::string(121, 'p'), "is longer than 120 characters"},
        {"#tmp_", "begins with '#'"},
        {" zk_", "begins with a blank"},
        {"zk\r\nGO\r\n", "holds a control character"},
        {std::string("zk\0_", 4), "holds a control character"},
        {"zk\xFF_", "is not UTF-8"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.prefix);
        if (c.refusal == nullptr) {
            EXPECT_NO_THROW(GenerationOptions::CheckPrefix(c.prefix));
            continue;
        }
        // EXPECT_THROW would not show the message, so the error is caught by hand. ADD_FAILURE
        // records a prefix that got through, and the loop goes on to the next row.
        try {
            GenerationOptions::CheckPrefix(c.prefix);
            ADD_FAILURE() << "accepted";
        } catch (const platform::Error& error) {
            EXPECT_NE(error.Description().find(c.refusal), std::string::npos)
                << error.Description();
        }
    }
}

TEST(GenerationOptions, RoleIsRefusedWhenItCouldEndItsLineOfTheScript) {
    // "GO" is accepted as a role, since a word is harmless here as long as it cannot stand on a
    // line of its own.
    for (const std::string role : {"app", "GO", "r\xC3\xB4le \"x\"", "$(x)"}) {
        EXPECT_NO_THROW(GenerationOptions::CheckRole(role)) << role;
    }
    // The last string ends in U+2028, the Unicode line separator. Its three UTF-8 bytes are all
    // above 0x7F, so a test for bytes below 0x20 would miss it.
    for (const std::string& role : {std::string("a\r\nGO\r\nDROP TABLE dbo.T1 --"),
                                    std::string("r\0", 2), std::string("a\xE2\x80\xA8")}) {
        try {
            GenerationOptions::CheckRole(role);
            ADD_FAILURE() << "accepted " << role;
        } catch (const platform::Error& error) {
            EXPECT_EQ(error.Number(), platform::errors::kUserError);
            EXPECT_NE(error.Description().find("holds a control character"), std::string::npos);
            // The length 3 keeps the zero byte in the set of characters searched for; without it
            // the set would be only CR and LF.
            EXPECT_EQ(error.Description().find_first_of(std::string("\r\n\0", 3)),
                      std::string::npos)
                << "the role is shown on one line";
        }
    }
}

}  // namespace
