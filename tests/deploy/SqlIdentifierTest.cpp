#include <gtest/gtest.h>

#include <string>

#include "deploy/SqlIdentifier.h"

namespace brindle {
namespace {

struct IdentifierCase {
    std::string name;
    std::string written;
    std::string plain;
};

// Test listings name the case rather than dump its bytes.
void PrintTo(const IdentifierCase& c, std::ostream* os) {
    *os << c.name;
}

class SqlIdentifierTest : public ::testing::TestWithParam<IdentifierCase> {};

TEST_P(SqlIdentifierTest, WritesAndUnwrapsNames) {
    EXPECT_EQ(SqlIdentifier::Written(GetParam().name), GetParam().written);
    EXPECT_EQ(SqlIdentifier::Plain(GetParam().name), GetParam().plain);
    // What is written always reads back as the plain name, and writing is stable.
    EXPECT_EQ(SqlIdentifier::Plain(GetParam().written), GetParam().plain);
    EXPECT_EQ(SqlIdentifier::Written(GetParam().written), GetParam().written);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, SqlIdentifierTest,
    ::testing::Values(
        // Regular identifiers are used as written, so today's files give today's statements.
        IdentifierCase{"Sales", "Sales", "Sales"}, IdentifierCase{"_x1@#$", "_x1@#$", "_x1@#$"},
        // Delimited identifiers are used as written and compared without their brackets.
        IdentifierCase{"[Order Data]", "[Order Data]", "Order Data"},
        IdentifierCase{"[a]]b]", "[a]]b]", "a]b"},
        // Anything else is bracketed, with ']' doubled.
        IdentifierCase{"Order Data", "[Order Data]", "Order Data"},
        IdentifierCase{"1st", "[1st]", "1st"}, IdentifierCase{"#temp", "[#temp]", "#temp"},
        IdentifierCase{"a'b", "[a'b]", "a'b"}, IdentifierCase{"x;y", "[x;y]", "x;y"},
        IdentifierCase{"dbo.T", "[dbo.T]", "dbo.T"}, IdentifierCase{"a]b", "[a]]b]", "a]b"},
        IdentifierCase{"[a]b]", "[[a]]b]]]", "[a]b]"}, IdentifierCase{"[x", "[[x]", "[x"},
        IdentifierCase{"x]", "[x]]]", "x]"}, IdentifierCase{"[]", "[]", ""},
        IdentifierCase{"", "[]", ""}, IdentifierCase{"K\xC3\xA4se", "[K\xC3\xA4se]", "K\xC3\xA4se"},
        // Reserved words would fail as names; bracketed, they are names.
        IdentifierCase{"Key", "[Key]", "Key"}, IdentifierCase{"inner", "[inner]", "inner"}));

}  // namespace
}  // namespace brindle

namespace brindle {
namespace {

struct QualifiedCase {
    std::string name;
    std::string written;  //!< "[schema].[object]", or empty when the name stays one name
};

void PrintTo(const QualifiedCase& c, std::ostream* os) {
    *os << c.name;
}

class QualifiedNameTest : public ::testing::TestWithParam<QualifiedCase> {};

TEST_P(QualifiedNameTest, TwoRegularPartsNameSchemaAndObject) {
    const auto qualified = SqlIdentifier::Qualified(GetParam().name);
    if (GetParam().written.empty()) {
        EXPECT_FALSE(qualified.has_value());
    } else {
        ASSERT_TRUE(qualified.has_value());
        EXPECT_EQ(qualified->Written(), GetParam().written);
        EXPECT_EQ(qualified->schema + "." + qualified->object, GetParam().name);
    }
}

INSTANTIATE_TEST_SUITE_P(
    Cases, QualifiedNameTest,
    ::testing::Values(QualifiedCase{"dbo.ListCustomers", "[dbo].[ListCustomers]"},
                      QualifiedCase{"Archive._x1", "[Archive].[_x1]"},
                      // Three parts, empty parts, parts that need brackets, reserved words and
                      // delimited names stay one name, as before.
                      QualifiedCase{"a.b.c", ""}, QualifiedCase{".P", ""},
                      QualifiedCase{"dbo.", ""}, QualifiedCase{"x y.Q", ""},
                      QualifiedCase{"dbo.Order", ""}, QualifiedCase{"[dbo.Q]", ""},
                      QualifiedCase{"[dbo].[Q]", ""}, QualifiedCase{"dbo.Q;DROP", ""},
                      QualifiedCase{"Customer", ""}));

}  // namespace
}  // namespace brindle
