// The description file as a deployment reads it: a Field whose type text is not one column
// definition makes the file unusable, and the reason names the field where it stands.

#include "deploy/DescriptionFile.h"

#include <gtest/gtest.h>

#include <string>

#include "tests/deploy/TestArguments.h"

namespace brindle::test {
namespace {

struct FieldCase {
    const char* what;
    std::string xml;
    std::string reason;  // "" when the file is usable
};

void PrintTo(const FieldCase& c, std::ostream* os) {
    *os << c.what;
}

class DescriptionFileTest : public testing::TestWithParam<FieldCase> {
protected:
    FixtureDirectory files;
};

TEST_P(DescriptionFileTest, RefusesATypeTextThatIsNotOneColumnDefinition) {
    DescriptionFile description;
    const bool usable = description.Load(files.Write("objects.xml", GetParam().xml));
    EXPECT_EQ(usable, GetParam().reason.empty()) << description.Reason();
    EXPECT_EQ(description.Reason(), GetParam().reason);
    if (usable) {
        EXPECT_EQ(description.DocumentElement().Name(), "R");
    }
}

const std::string kHostile = "type=\"int); DROP TABLE victim; --\"";
const std::string kFault =
    " is not one column definition: a ) at character 4 would close the statement's column list";

INSTANTIATE_TEST_SUITE_P(
    Cases, DescriptionFileTest,
    testing::Values(
        FieldCase{"GoodTypesAreUsable",
                  "<R><Database name=\"d\"><Table name=\"t\"><Field name=\"a\" type=\"int "
                  "IDENTITY(1,1) NOT NULL PRIMARY KEY\"/><Field name=\"b\" type=\"varchar(9) "
                  "DEFAULT (')')\"/></Table></Database></R>",
                  ""},
        FieldCase{"HostileTypeNamesItsFieldTableAndDatabase",
                  "<R><Database name=\"d\"><Note><Table name=\"t\"><Field name=\"ok\" "
                  "type=\"int\"/><Field name=\"c\" " +
                      kHostile + "/></Table></Note></Database></R>",
                  "the type of the Field c of the table t in the database d" + kFault},
        FieldCase{"TheFirstFaultyFieldInDocumentOrder",
                  "<R><Database name=\"d\"><Table name=\"t\"><Field name=\"x\" type=\"int;\"/>"
                  "</Table><Table name=\"u\"><Field name=\"y\" " +
                      kHostile + "/></Table></Database></R>",
                  "the type of the Field x of the table t in the database d is not one column "
                  "definition: a ; at character 4 would end the statement"},
        // A character reference is the one way a line break reaches an attribute's value.
        FieldCase{"LineBreakFromACharacterReference",
                  "<R><Database name=\"d\"><Table name=\"t\"><Field name=\"c\" "
                  "type=\"int&#13;&#10;GO&#13;&#10;DROP TABLE victim\"/></Table></Database></R>",
                  "the type of the Field c of the table t in the database d is not one column "
                  "definition: a line break at character 4 would begin a new line of the "
                  "statement"},
        FieldCase{
            "ControlCharactersOfNamesAreShownEscaped",
            "<R><Database name=\"d&#10;GO\"><Table name=\"t&#9;\"><Field name=\"c&#13;\" " +
                kHostile + "/></Table></Database></R>",
            "the type of the Field c\\x0D of the table t\\x09 in the database d\\x0AGO" + kFault},
        FieldCase{"LongNamesAreCut",
                  "<R><Database name=\"d\"><Table name=\"t\"><Field name=\"" +
                      std::string(200, 'n') + "\" " + kHostile + "/></Table></Database></R>",
                  "the type of the Field " + std::string(128, 'n') +
                      "... of the table t in the database d" + kFault},
        FieldCase{"UnnamedElements",
                  "<R><Database><Table><Field name=\"c\" " + kHostile + "/></Table></Database></R>",
                  "the type of the Field c of a table without a name in a database without a "
                  "name" +
                      kFault},
        // The run never reads such a Field, but a type text is checked wherever it stands.
        FieldCase{"FieldOutsideAnyTable",
                  "<R><Database name=\"d\"><Field name=\"c\" " + kHostile + "/></Database></R>",
                  "the type of the Field c in the database d" + kFault},
        FieldCase{"RootIsNoDatabase",
                  "<Database name=\"root\"><Table name=\"t\"><Field name=\"c\" " + kHostile +
                      "/></Table></Database>",
                  "the type of the Field c of the table t" + kFault},
        // Left to the run, which fails where it reaches the Field.
        FieldCase{"FieldWithoutAType",
                  "<R><Database name=\"d\"><Table name=\"t\"><Field name=\"c\"/></Table>"
                  "</Database></R>",
                  ""}),
    [](const testing::TestParamInfo<FieldCase>& info) { return info.param.what; });

TEST(DescriptionFileReasonTest, AnUnusableDocumentGivesTheReaderReason) {
    const FixtureDirectory files;
    DescriptionFile description;
    EXPECT_FALSE(description.Load(files.Write("bad.xml", "<a>")));
    EXPECT_EQ(description.Reason().rfind("not well-formed at line 1", 0), 0u)
        << description.Reason();
    EXPECT_TRUE(description.Load(files.Write("good.xml", "<R/>")));
    EXPECT_EQ(description.Reason(), "");
}

}  // namespace
}  // namespace brindle::test
