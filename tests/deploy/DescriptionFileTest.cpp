// The description file as a deployment reads it: a Field whose type text is not one column
// definition makes the file unusable, and the reason names the field where it stands.

#include "deploy/DescriptionFile.h"

#include <gtest/gtest.h>

#include <string>
#include <utility>
#include <vector>

#include "tests/deploy/TestArguments.h"

namespace brindle::test {
namespace {

// One description file and the exact reason expected for it. An empty reason doubles as the
// expectation that Load succeeds, so a case cannot ask for a refusal without giving its text.
struct FieldCase {
    // Becomes the last part of the test's name through the lambda that closes the list of cases,
    // so it must be unique there and hold no spaces or punctuation.
    const char* what;
    std::string xml;
    std::string reason;  // "" when the file is usable
};

// GoogleTest finds this overload by argument-dependent lookup and shows the case by its label;
// without it a failure would print the raw bytes of the struct.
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
    // Load's result and the reason must agree: usable exactly when the case expects no reason. The
    // reason is streamed so that an unexpected refusal explains itself.
    EXPECT_EQ(usable, GetParam().reason.empty()) << description.Reason();
    EXPECT_EQ(description.Reason(), GetParam().reason);
    // The document is looked at only after a successful load. Each usable case in the list has R
    // as its root, and a new one must keep to that.
    if (usable) {
        EXPECT_EQ(description.DocumentElement().Name(), "R");
    }
}

// A whole attribute, quotes included, ready to be placed inside a Field tag. In its value the ) is
// character 4, counting from one: i, n, t, then the parenthesis.
const std::string kHostile = "type=\"int); DROP TABLE victim; --\"";
// The tail of the reason that kHostile earns; a case puts the description of the field in front of
// it. The ; at character 5 goes unmentioned, since the check reports the first fault only.
const std::string kFault =
    " is not one column definition: a ) at character 4 would close the statement's column list";

// The usable types show what must not count as a fault: the comma inside IDENTITY(1,1), and the )
// inside the quoted default ')'. Among the refusals, the place of a field is built from the Table
// and Database around it, even with a Note in between; a missing ancestor is left out, while one
// without a name is described as such. A root Database is not mentioned. Names are made fit for
// one line of text: a tab becomes \x09, and a name of 200 characters is cut to 128 followed by
// three dots.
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
    // rfind with position 0 tests for a prefix, so whatever the reader adds after the line number
    // may vary.
    EXPECT_EQ(description.Reason().rfind("not well-formed at line 1", 0), 0u)
        << description.Reason();
    // The same object is loaded again on purpose: a good file must clear the reason left by the
    // bad one.
    EXPECT_TRUE(description.Load(files.Write("good.xml", "<R/>")));
    EXPECT_EQ(description.Reason(), "");
}

//! What a usable file is warned of: each warning's line (0: the file as a whole) and text.
struct WarningCase {
    const char* what;
    std::string xml;
    // In the order the warnings are expected, since the lists are compared element by element.
    std::vector<std::pair<long, std::string>> warnings;
};

void PrintTo(const WarningCase& c, std::ostream* os) {
    *os << c.what;
}

class DescriptionWarningTest : public testing::TestWithParam<WarningCase> {
protected:
    FixtureDirectory files;
};

TEST_P(DescriptionWarningTest, WarnsOfWhatIsReadOtherwiseThanWritten) {
    DescriptionFile description;
    // ASSERT rather than EXPECT, as these cases are about files that load; a refused one would
    // have no meaningful warnings to compare.
    ASSERT_TRUE(description.Load(files.Write("objects.xml", GetParam().xml)))
        << description.Reason();
    std::vector<std::pair<long, std::string>> warnings;
    for (const DescriptionWarning& warning : description.Warnings()) {
        // Reduced to pairs, which compare with the expected list directly and print readably when
        // they differ.
        warnings.emplace_back(warning.line, warning.text);
    }
    EXPECT_EQ(warnings, GetParam().warnings);
}

// The opening shared by the Field warnings; each case appends what becomes of the misplaced
// attributes.
const std::string kFieldOrder =
    "the attributes of a Field element are read by their position, not by their name (first the "
    "column name, then the column type): ";

INSTANTIATE_TEST_SUITE_P(
    Cases, DescriptionWarningTest,
    testing::Values(
        WarningCase{"None",
                    "<R><Database name=\"d\"><Table name=\"t\"><Field name=\"a\" type=\"int\"/>"
                    "<Field column=\"b\" definition=\"int\"/></Table></Database></R>",
                    {}},
        WarningCase{"NoDatabaseElement",
                    "<R><Table name=\"t\"/></R>",
                    {{0,
                      "no Database element below the root element R: nothing will be "
                      "created"}}},
        WarningCase{"OnlyTheRootIsADatabase",
                    "<Database name=\"d\"/>",
                    {{0,
                      "no Database element below the root element Database: nothing will be "
                      "created (the root element itself is never read as one)"}}},
        WarningCase{"CaseOnlyDifferences",
                    "<R>\n<DataBase name=\"x\">\n<TABLE name=\"t\"><field name=\"a\" "
                    "type=\"int\"/></TABLE>\n<procedure name=\"p\">SELECT 1</procedure>"
                    "</DataBase></R>",
                    {{0, "no Database element below the root element R: nothing will be created"},
                     {2,
                      "the element DataBase is read past: element names are matched with "
                      "their case, and only Database is read"},
                     {3,
                      "the element TABLE is read past: element names are matched with their "
                      "case, and only Table is read"},
                     {3,
                      "the element field is read past: element names are matched with their "
                      "case, and only Field is read"},
                     {4,
                      "the element procedure is read past: element names are matched with "
                      "their case, and only Procedure is read"}}},
        // A root of another case is never read whatever its name; nor is a prefixed name.
        WarningCase{"RootAndPrefixedNamesAreNoCaseDifference",
                    "<database xmlns:x=\"urn:x\"><x:Database name=\"x\"/><Database "
                    "name=\"d\"/></database>",
                    {}},
        WarningCase{"FieldTypeWrittenFirst",
                    "<R><Database name=\"d\"><Table name=\"t\">\n<Field type=\"int NOT NULL\" "
                    "name=\"ID\"/></Table></Database></R>",
                    {{2, kFieldOrder + "\"type\" is read as the column name; \"name\" is read as "
                                       "the column type"}}},
        WarningCase{"FieldNameWrittenSecond",
                    "<R><Database name=\"d\"><Table name=\"t\"><Field id=\"1\" Name=\"ID\" "
                    "TYPE=\"int\"/></Table></Database></R>",
                    {{1, kFieldOrder + "\"Name\" is read as the column type; \"TYPE\" is not "
                                       "read"}}},
        WarningCase{"NameNotFirstOnOtherElements",
                    "<R><Database id=\"1\" name=\"d\"><Table key=\"k\" name=\"t\"><Field "
                    "name=\"a\" type=\"int\"/></Table><Procedure body=\"x\" "
                    "name=\"p\">SELECT 1</Procedure></Database></R>",
                    {{1,
                      "the attributes of a Database element are read by their position, not "
                      "by their name (first the database name): \"name\" is not read"},
                     {1,
                      "the attributes of a Table element are read by their position, not by "
                      "their name (first the table name): \"name\" is not read"},
                     {1,
                      "the attributes of a Procedure element are read by their position, not "
                      "by their name (first the procedure name): \"name\" is not read"}}}),
    [](const testing::TestParamInfo<WarningCase>& info) { return info.param.what; });

TEST(DescriptionWarningLimitTest, KeepsTwentyAndCountsTheRest) {
    const FixtureDirectory files;
    std::string xml = "<R><Database name=\"d\"><Table name=\"t\">";
    // Each lowercase field draws one warning, and the Database above keeps the warning about the
    // whole file away, so there are exactly 25.
    for (int i = 0; i < 25; ++i) {
        xml += "<field name=\"c\" type=\"int\"/>";
    }
    DescriptionFile description;
    ASSERT_TRUE(description.Load(files.Write("objects.xml", xml + "</Table></Database></R>")));
    // The extra entry is the closing summary: 20 warnings are kept and 25 - 20 = 5 are counted in
    // its text. A change of kMaxWarnings therefore needs a change of that text too.
    ASSERT_EQ(description.Warnings().size(), DescriptionFile::kMaxWarnings + 1);
    EXPECT_EQ(description.Warnings().back().text, "and 5 more warnings like these");
    // A new load starts afresh.
    ASSERT_TRUE(description.Load(files.Write("good.xml", "<R><Database name=\"d\"/></R>")));
    EXPECT_TRUE(description.Warnings().empty());
}

}  // namespace
}  // namespace brindle::test
