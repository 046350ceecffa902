/*
 * Pins down two edits to stored procedure source: turning a leading CREATE PROCEDURE into ALTER
 * PROCEDURE, and putting a schema before an unqualified procedure name. Each edit has a table of
 * named cases that compares the whole result, so a change outside the header fails too. A separate
 * test covers text the first edit must refuse.
 */
#include "generator/live/ProcedureText.h"

#include <gtest/gtest.h>

#include <string>

#include "platform/Error.h"
#include "platform/Errors.h"

namespace varnel::live {
namespace {

struct TextCase {
    // Also becomes the suffix of the test's name, so it must be unique within its table and made
    // of letters and digits.
    const char* name;
    std::string input;
    std::string expected;
};

// Test listings name the case rather than dump its bytes.
void PrintTo(const TextCase& c, std::ostream* os) {
    *os << c.name;
}

class AlterProcedureTextTest : public ::testing::TestWithParam<TextCase> {};

TEST_P(AlterProcedureTextTest, ReplacesOnlyTheLeadingKeyword) {
    EXPECT_EQ(AlterProcedureText(GetParam().input), GetParam().expected);
}

// White space before the header survives, but the two keywords and the gap between them are
// replaced as one piece: a line break inside the pair becomes a single space, and PROC becomes
// PROCEDURE.
INSTANTIATE_TEST_SUITE_P(
    Cases, AlterProcedureTextTest,
    ::testing::Values(
        TextCase{"Generated", "CREATE PROCEDURE [zk_T_SELECT]\r\n\r\nAS\r\nSELECT 1",
                 "ALTER PROCEDURE [zk_T_SELECT]\r\n\r\nAS\r\nSELECT 1"},
        TextCase{"LeadingWhiteSpaceKept", " \r\n\tCREATE PROCEDURE p AS SELECT 1",
                 " \r\n\tALTER PROCEDURE p AS SELECT 1"},
        TextCase{"AnyLetterCase", "create Procedure p AS SELECT 1",
                 "ALTER PROCEDURE p AS SELECT 1"},
        TextCase{"ShortForm", "CREATE PROC p AS SELECT 1", "ALTER PROCEDURE p AS SELECT 1"},
        TextCase{"WhiteSpaceBetweenWords", "CREATE\r\n  PROCEDURE [p]", "ALTER PROCEDURE [p]"},
        TextCase{"BracketRightAfterKeyword", "CREATE PROCEDURE[p] AS SELECT 1",
                 "ALTER PROCEDURE[p] AS SELECT 1"},
        TextCase{"InnerCreateStays", "CREATE PROCEDURE p AS EXEC('CREATE PROCEDURE q AS SELECT 1')",
                 "ALTER PROCEDURE p AS EXEC('CREATE PROCEDURE q AS SELECT 1')"}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(AlterProcedureTextTest, RefusesTextWithoutTheHeader) {
    // Near misses count as no header, and so does text that already says ALTER, so the edit can't
    // be applied twice to the same text.
    for (const char* text : {"", "SELECT 1", "CREATE TABLE t (a int)", "CREATEPROCEDURE p",
                             "CREATE PROCEDUREX p", "-- CREATE PROCEDURE p", "ALTER PROCEDURE p"}) {
        try {
            AlterProcedureText(text);
            ADD_FAILURE() << "no error for: " << text;
        } catch (const platform::Error& error) {
            EXPECT_EQ(error.Number(), platform::errors::kBadProcedureText) << text;
        }
    }
}

struct QualifyCase {
    const char* name;
    std::string text;
    // Given without brackets; empty means dbo.
    std::string owner;
    std::string expected;
};

// Test listings name the case rather than dump its bytes.
void PrintTo(const QualifyCase& c, std::ostream* os) {
    *os << c.name;
}

class QualifyProcedureNameTest : public ::testing::TestWithParam<QualifyCase> {};

TEST_P(QualifyProcedureNameTest, PutsTheSchemaBeforeAnUnqualifiedName) {
    EXPECT_EQ(QualifyProcedureName(GetParam().text, GetParam().owner), GetParam().expected);
}

// A closing bracket in the schema is doubled, so we]ird gives [we]]ird]. The same escape matters
// when reading the name: in [a]].b] the dot is still inside the brackets, so the name counts as
// unqualified and gets [dbo]. in front. A name with its own schema keeps it, whatever the owner.
INSTANTIATE_TEST_SUITE_P(
    Cases, QualifyProcedureNameTest,
    ::testing::Values(QualifyCase{"DefaultSchema", "CREATE PROCEDURE [zk_T_SELECT]\r\nAS", "",
                                  "CREATE PROCEDURE [dbo].[zk_T_SELECT]\r\nAS"},
                      QualifyCase{"OtherSchema", "ALTER PROCEDURE [zk_T_SELECT]\r\nAS", "sales",
                                  "ALTER PROCEDURE [sales].[zk_T_SELECT]\r\nAS"},
                      QualifyCase{"SchemaWithBracket", "CREATE PROCEDURE [p]", "we]ird",
                                  "CREATE PROCEDURE [we]]ird].[p]"},
                      QualifyCase{"DotInsideBracketsIsPartOfTheName", "CREATE PROCEDURE [a]].b] AS",
                                  "dbo", "CREATE PROCEDURE [dbo].[a]].b] AS"},
                      QualifyCase{"PlainName", "create proc zk_x AS", "dbo",
                                  "create proc [dbo].zk_x AS"},
                      QualifyCase{"AlreadyQualified", "CREATE PROCEDURE [hr].[p] AS", "sales",
                                  "CREATE PROCEDURE [hr].[p] AS"}),
    [](const auto& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace varnel::live
