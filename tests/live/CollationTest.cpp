/*
 * Pins down two rules for comparing SQL names: which collation names count as case sensitive, and
 * when two names are the same under either rule. The tests are independent tables; SameName gets
 * its rule as a plain flag, so a fault in reading collation names cannot blur its results.
 */
#include "generator/live/Collation.h"

#include <gtest/gtest.h>

#include <string>

namespace varnel::live {
namespace {

TEST(CollationTest, CaseRuleFollowsTheCollationName) {
    struct Case {
        const char* collation;
        bool caseSensitive;
    };
    // A binary collation counts as case sensitive although it has no CS part, and an empty name
    // counts as insensitive.
    for (const Case& c : {
             Case{"SQL_Latin1_General_CP1_CI_AS", false},
             Case{"Latin1_General_100_CI_AS_SC_UTF8", false},
             Case{"Latin1_General_CS_AS", true},
             Case{"SQL_Latin1_General_CP1_CS_AS", true},
             Case{"Japanese_XJIS_140_CS_AS_KS_WS", true},
             Case{"Latin1_General_BIN", true},
             Case{"Latin1_General_100_BIN2_UTF8", true},
             Case{"bbf_unicode_cp1_ci_as", false},
             Case{"bbf_unicode_cp1_cs_as", true},
             Case{"Latin1_General_CI_AS_KS", false},  // "KS" is kana, not case
             Case{"Czech_CI_AS", false},              // "Czech" holds "CS" only inside a word
             Case{"", false},
         }) {
        EXPECT_EQ(IsCaseSensitiveCollation(c.collation), c.caseSensitive) << c.collation;
    }
}

TEST(CollationTest, SameNameUnderEachRule) {
    struct Case {
        std::string a;
        std::string b;
        bool insensitive;
        bool sensitive;
    };
    // Case folding reaches past ASCII, so Ä equals ä, but never changes a name's length: ß does
    // not match SS.
    for (const Case& c : {
             Case{"zk_Orders_SELECT", "zk_Orders_SELECT", true, true},
             Case{"zk_orders_select", "ZK_ORDERS_SELECT", true, false},
             Case{"Straße_É", "STRASSE_é", false, false},  // no expansion of ß
             Case{"Ärger_é", "äRGER_É", true, false},
             Case{"zk_T", "zk_T_", false, false},
             Case{"", "", true, true},
             Case{"a\xff", "A\xff", true, false},  // a malformed byte only equals itself
             Case{"a\xff", "a\xfe", false, false},
         }) {
        // The third argument is true for the case-sensitive rule; both rules run on each pair.
        EXPECT_EQ(SameName(c.a, c.b, false), c.insensitive) << c.a << " / " << c.b;
        EXPECT_EQ(SameName(c.a, c.b, true), c.sensitive) << c.a << " / " << c.b;
    }
}

}  // namespace
}  // namespace varnel::live
