#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include "deploy/KnownObjects.h"

namespace brindle {
namespace {

// Where a name asked about (and answered missing) meets one the run made since: whether this
// side can say that they mean one object, or must leave it to the server (nullopt).
struct MeetingCase {
    const char* name;
    std::string database;
    //! Where a name made without a schema lands; nullopt for a procedure's.
    std::optional<std::string> unqualifiedSchema;
    std::string made;
    std::string asked;
    std::optional<bool> exists;
};

void PrintTo(const MeetingCase& c, std::ostream* os) {
    *os << c.name;
}

class KnownObjectsTest : public ::testing::TestWithParam<MeetingCase> {};

TEST_P(KnownObjectsTest, NameMadeSinceCountsOnlyWhereItSurelyMeansTheSameObject) {
    const MeetingCase& c = GetParam();
    KnownObjects known(c.database, {"dbo", "guest", "archive"}, c.unqualifiedSchema);
    known.Answered(c.asked, false);
    known.Answered(c.made, false);
    known.Created(c.made);
    EXPECT_EQ(known.Exists(c.asked), c.exists);
}

const std::string kLong(64, 'L');
const std::string kLongest(63, 'L');

INSTANTIATE_TEST_SUITE_P(
    Cases, KnownObjectsTest,
    ::testing::Values(
        MeetingCase{"OtherLetterCase", "Sales", "dbo", "Customer", "cUSTOMER", true},
        MeetingCase{"OtherName", "Sales", "dbo", "Customer", "Customers", false},
        MeetingCase{"MadeInDboAskedInDbo", "Sales", "dbo", "Customer", "DBO.customer", true},
        MeetingCase{"MadeInDboAskedInAnother", "Sales", "dbo", "Customer", "archive.Customer",
                    false},
        MeetingCase{"MadeInAListedSchemaAskedWithoutOne", "Sales", "dbo", "Archive.T", "t", true},
        // Made in a schema that the database did not list: a lookup in every listed schema
        // would not have found it either.
        MeetingCase{"MadeInAnUnlistedSchemaAskedWithoutOne", "Sales", "dbo", "Other.T", "T", false},
        MeetingCase{"DefaultSchemaAskedWithoutOne", "Sales", std::nullopt, "P", "p", true},
        MeetingCase{"DefaultSchemaAskedInOne", "Sales", std::nullopt, "P", "dbo.P", std::nullopt},
        MeetingCase{"NonAsciiMade", "Sales", "dbo", "Größe", "Customer", std::nullopt},
        MeetingCase{"NonAsciiAsked", "Sales", "dbo", "Customer", "Größe", std::nullopt},
        MeetingCase{"SpaceInAName", "Sales", "dbo", "[My Table]", "[MY TABLE ]", std::nullopt},
        MeetingCase{"LongestComparedName", "Sales", "dbo", kLongest, kLongest, true},
        MeetingCase{"NameThatBabelfishShortens", "Sales", "dbo", kLong, kLong, std::nullopt},
        // The schema's own name is "<database>_<schema>", shortened past 63 bytes.
        MeetingCase{"SchemaThatBabelfishShortens", std::string(58, 'D'), "dbo", "Archive.T",
                    "archive.T", std::nullopt}));

TEST(KnownObjects, AnswersOnlyForNamesAskedAbout) {
    KnownObjects known("Sales", {"dbo"}, "dbo");
    known.Answered("Customer", true);
    known.Answered("Orders", false);
    EXPECT_EQ(known.Exists("Customer"), true);
    EXPECT_EQ(known.Exists("Orders"), false);
    EXPECT_EQ(known.Exists("customer"), std::nullopt);  // the server compares, not the map
    // Nothing made since, so even a name not compared here keeps the server's answer.
    known.Answered("Größe", false);
    EXPECT_EQ(known.Exists("Größe"), false);
}

TEST(KnownObjects, LookupsNameEachSchemaOrTheOneGiven) {
    const KnownObjects known("Sales", {"dbo", "a]b"}, "dbo");
    EXPECT_EQ(known.Lookups("T"), (std::vector<std::string>{"[dbo].[T]", "[a]]b].[T]"}));
    EXPECT_EQ(known.Lookups("[x]]y]"), (std::vector<std::string>{"[dbo].[x]]y]", "[a]]b].[x]]y]"}));
    EXPECT_EQ(known.Lookups("Archive.T"), (std::vector<std::string>{"[Archive].[T]"}));
    EXPECT_TRUE(KnownObjects("Sales", {}, "dbo").Lookups("T").empty());
}

}  // namespace
}  // namespace brindle
