// Which default texts may stand in a generated procedure, and why the others may not.

#include "generator/snapshot/DefaultExpression.h"

#include <gtest/gtest.h>

#include <string>

namespace varnel::snapshot {
namespace {

// One text and the verdict expected of it. The label `what` serves twice, as the printed form of
// the parameter and as the base of the test's name, so it must stay distinct from the other labels
// even after its spaces and punctuation have been replaced.
struct DefaultCase {
    const char* what;
    std::string text;
    std::string fault;  // a part of the reason; "" when the text is accepted
};

void PrintTo(const DefaultCase& c, std::ostream* os) {
    *os << c.what;
}

class DefaultExpressionTest : public testing::TestWithParam<DefaultCase> {};

TEST_P(DefaultExpressionTest, AcceptsOneExpressionOnly) {
    const DefaultCase& c = GetParam();
    const auto fault = CheckDefaultExpression(c.text);
    if (c.fault.empty()) {
        // The message dereferences an optional that is empty on success. This works because the
        // macro evaluates what is streamed into it only when the expectation fails, and then a
        // fault is present.
        EXPECT_FALSE(fault.has_value()) << *fault;
    } else {
        // Fatal, because the lines below dereference the fault and an accepted text has none.
        ASSERT_TRUE(fault.has_value()) << "accepted: " << c.text;
        // Searching backwards from position 0 can match only at the start, so this tests for a
        // prefix, while the case's own part may stand anywhere in the reason.
        EXPECT_EQ(fault->rfind("must be one parenthesised expression", 0), 0u) << *fault;
        EXPECT_NE(fault->find(c.fault), std::string::npos) << *fault;
    }
}

// Positions in the reasons count from 1. In "((0)); DROP" the expression takes characters 1 to 5,
// so the text after it starts at character 6. In "('abc)" the open quote is character 2, and in
// "(1 -- '" the comment begins at character 4.
INSTANTIATE_TEST_SUITE_P(
    Defaults, DefaultExpressionTest,
    testing::Values(
        // What servers store.
        DefaultCase{"number", "((0))", ""}, DefaultCase{"string", "('none')", ""},
        DefaultCase{"unicode string", "(N'caf\xC3\xA9')", ""},
        DefaultCase{"function call", "(getdate())", ""},
        DefaultCase{"nested call", "(CONVERT([varchar](10),getdate(),(120)))", ""},
        DefaultCase{"escaped quote and brackets in a string", "('it''s (not) [closed')", ""},
        DefaultCase{"escaped bracket in a name", "([dbo].[f]]x]())", ""},
        DefaultCase{"quoted name with an escaped quote", "(\"a\"\"b\")", ""},
        DefaultCase{"line end inside a string", "('a\r\nb')", ""},
        DefaultCase{"word beginning with go on its own line", "('a\r\ngoal')", ""},
        DefaultCase{"white space around it", "  ((1))\r\n ", ""},
        // What would change the script around it.
        DefaultCase{"no parenthesis", "0", "does not begin with ("},
        DefaultCase{"statement after the expression", "((0)); DROP TABLE dbo.authors",
                    "text follows its closing parenthesis at character 6"},
        DefaultCase{"second expression", "(1)(2)", "text follows its closing parenthesis"},
        DefaultCase{"parenthesis left open", "((0)", "not closed"},
        DefaultCase{"string left open", "('abc)", "a string opened at character 2 is not closed"},
        DefaultCase{"string closed by its escape only", "('abc'')", "a string"},
        DefaultCase{"quoted name left open", "([a)", "a quoted name"},
        DefaultCase{"double-quoted name left open", "(\"a)", "a quoted name"},
        DefaultCase{"stray closing bracket", "(a])", "closes nothing"},
        DefaultCase{"batch separator", "(0)\r\nGO\r\nDROP TABLE dbo.authors\r\nGO\r\n",
                    "line 2 would end the script's batch"},
        DefaultCase{"batch separator inside a string", "('\r\ngo\r\n')", "line 2"},
        DefaultCase{"batch separator with a count", "('x\n  Go 5 \n')", "line 2"},
        DefaultCase{"batch separator after a lone CR", "('x\rgo')", "line 2"},
        DefaultCase{"batch separator with a comment", "('x\ngo -- y\n')", "line 2"},
        DefaultCase{"line comment hiding the closing parenthesis",
                    "(1 -- '\r\n) ; DROP TABLE t; SELECT (')", "comment at character 4"},
        DefaultCase{"block comment", "(1 /* ) */)", "comment"}),
    [](const testing::TestParamInfo<DefaultCase>& info) {
        std::string name = info.param.what;
        for (char& c : name) {
            // GoogleTest takes only letters, digits and underscores in a parameter's name. The
            // cast matters because isalnum is undefined for the negative values that a plain char
            // may hold.
            if (!std::isalnum(static_cast<unsigned char>(c))) {
                c = '_';
            }
        }
        return name;
    });

}  // namespace
}  // namespace varnel::snapshot
