/*
 * Compares a table's columns as a description file declares them with the rows the server reports,
 * and pins the differences CompareColumns finds. Most cases go through one parameterised test: a
 * type text for column C meets one server row, and the result, put into words by Described, must
 * equal the expected list in content and order. The plain tests at the end cover whole tables,
 * where columns are paired by name and either side may lack one. No server is contacted, since
 * Column builds the rows by hand.
 */
#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include "deploy/ColumnDrift.h"

namespace brindle {
namespace {

using Row = platform::ado::Connection::Row;

//! A row of INFORMATION_SCHEMA.COLUMNS; "" stands for NULL.
Row Column(const std::string& name, const std::string& type, const std::string& length,
           const std::string& precision, const std::string& scale, const std::string& nullable) {
    // Only length, precision and scale pass through here, because a type may have none of them: an
    // int has no character length and a varchar no precision. Name, type and nullability are
    // passed on as given.
    const auto cell = [](const std::string& value) -> std::optional<std::string> {
        if (value.empty()) {
            return std::nullopt;
        }
        return value;
    };
    return {name, type, cell(length), cell(precision), cell(scale), nullable};
}

struct DriftCase {
    std::string label;
    std::string typeText;  //!< of the file's column "C"
    // A DriftCase holds one server row, so missing and extra columns can't be expressed here and
    // have tests of their own below.
    Row server;            //!< the server's column "C"
    //! Described() of each difference, in order; empty for none.
    std::vector<std::string> expected;
};

void PrintTo(const DriftCase& c, std::ostream* os) {
    *os << c.label;
}

class ColumnDriftTest : public ::testing::TestWithParam<DriftCase> {};

// Both sides hold a single column named C, so a reported difference can only concern its type,
// length or nullability. Comparing whole vectors also fails on a surplus difference, not just on a
// wrong text.
TEST_P(ColumnDriftTest, ComparesOneColumn) {
    std::vector<std::string> found;
    for (const ColumnDifference& difference :
         CompareColumns({{"C", GetParam().typeText}}, {GetParam().server})) {
        found.push_back(Described(difference));
    }
    EXPECT_EQ(found, GetParam().expected);
}

// The row carries precision 10 and scale 0 although the text "int" states neither. The cases that
// expect no difference against it therefore also show that an int's precision is not reported as a
// length.
const Row kInt = Column("C", "int", "", "10", "0", "YES");
const Row kIntNotNull = Column("C", "int", "", "10", "0", "NO");

// Length, precision and scale share one wording: decimal(9,2) against precision 9 and scale 3
// gives "length 9,3, the file says 9,2". A server length of -1 means max. Once the type differs
// the length is not reported as well, so int against varchar with length 10 yields a type and a
// nullability difference only. For an alias type such as sysname, nullability is compared only
// when the file states it: plain "sysname" accepts NO, "sysname NULL" does not.
INSTANTIATE_TEST_SUITE_P(
    Cases, ColumnDriftTest,
    ::testing::Values(
        DriftCase{"SameInt", "int NULL", kInt, {}},
        // Unstated nullability is NULL, except for keys and identities.
        DriftCase{"UnstatedIsNullable", "int", kInt, {}},
        DriftCase{"PrimaryKeyIsNotNull", "int PRIMARY KEY", kIntNotNull, {}},
        DriftCase{"IdentityIsNotNull", "int IDENTITY(1,1)", kIntNotNull, {}},
        DriftCase{"DefaultNullIsNoNullability", "int NOT NULL DEFAULT NULL", kIntNotNull, {}},
        DriftCase{"NotNullInsideACheckIsNoNullability", "int CHECK (C IS NOT NULL)", kInt, {}},
        DriftCase{"NullabilityDiffers",
                  "int NOT NULL",
                  kInt,
                  {"column C: nullability NULL, the file says NOT NULL"}},
        DriftCase{"TypeDiffers",
                  "int NULL",
                  Column("C", "bigint", "", "19", "0", "YES"),
                  {"column C: type bigint, the file says int"}},
        DriftCase{"TypeNamesIgnoreCaseAndSynonyms", "INTEGER NULL", kInt, {}},
        DriftCase{"CharacterVaryingIsVarchar",
                  "character varying(20)",
                  Column("C", "varchar", "20", "", "", "YES"),
                  {}},
        DriftCase{"NationalCharacterVaryingIsNvarchar",
                  "national character varying(20)",
                  Column("C", "nvarchar", "20", "", "", "YES"),
                  {}},
        DriftCase{"LengthDiffers",
                  "varchar(50) NULL",
                  Column("C", "varchar", "40", "", "", "YES"),
                  {"column C: length 40, the file says 50"}},
        DriftCase{"CharWithoutLengthIsOne", "char", Column("C", "char", "1", "", "", "YES"), {}},
        DriftCase{"MaxLength", "nvarchar(max)", Column("C", "nvarchar", "-1", "", "", "YES"), {}},
        DriftCase{"MaxAgainstALength",
                  "nvarchar(MAX)",
                  Column("C", "nvarchar", "4000", "", "", "YES"),
                  {"column C: length 4000, the file says max"}},
        DriftCase{"PrecisionAndScale",
                  "decimal(9,2) NOT NULL",
                  Column("C", "decimal", "", "9", "2", "NO"),
                  {}},
        DriftCase{"ScaleDiffers",
                  "decimal(9,2)",
                  Column("C", "decimal", "", "9", "3", "YES"),
                  {"column C: length 9,3, the file says 9,2"}},
        DriftCase{
            "DecimalDefaultsTo18And0", "numeric", Column("C", "numeric", "", "18", "0", "YES"), {}},
        DriftCase{"TypeAndNullabilityBothDiffer",
                  "int NOT NULL",
                  Column("C", "varchar", "10", "", "", "YES"),
                  {"column C: type varchar, the file says int",
                   "column C: nullability NULL, the file says NOT NULL"}},
        // An alias type is reported by its base type, differently on each product.
        DriftCase{"AliasTypeByNullabilityOnly",
                  "sysname",
                  Column("C", "varchar", "128", "", "", "NO"),
                  {}},
        DriftCase{"AliasTypeNullable",
                  "sysname NULL",
                  Column("C", "nvarchar", "128", "", "", "NO"),
                  {"column C: nullability NOT NULL, the file says NULL"}},
        DriftCase{"ComputedColumnByNameOnly",
                  "AS (A + B)",
                  Column("C", "int", "", "10", "0", "YES"),
                  {}}));

// Id pairs with ID and Name with name, which leaves Email on the file's side and NOTE on the
// server's. NOTE comes first in the server's rows, yet the missing column is expected before the
// extra one.
TEST(ColumnDrift, NamesMissingAndExtraColumnsMatchingNamesWithoutCase) {
    const std::vector<FileColumn> file = {
        {"Id", "int NOT NULL"}, {"Name", "varchar(50)"}, {"Email", "varchar(254)"}};
    const ServerColumns server = {Column("NOTE", "varchar", "10", "", "", "YES"),
                                  Column("ID", "int", "", "10", "0", "NO"),
                                  Column("name", "varchar", "50", "", "", "YES")};
    std::vector<std::string> found;
    for (const ColumnDifference& difference : CompareColumns(file, server)) {
        found.push_back(std::string(DifferenceText(difference.kind)) + " " + difference.column);
    }
    EXPECT_EQ(found, (std::vector<std::string>{"missing Email", "extra NOTE"}));
}

// Missing columns come in the file's order, so B is second. The size is asserted first because
// indexing a shorter vector would be undefined.
TEST(ColumnDrift, TableWithoutColumnsOnTheServerMissesEveryColumn) {
    const auto differences = CompareColumns({{"A", "int"}, {"B", "int"}}, {});
    ASSERT_EQ(differences.size(), 2u);
    EXPECT_EQ(differences[0].kind, ColumnDifference::Kind::Missing);
    EXPECT_EQ(differences[1].column, "B");
}

}  // namespace
}  // namespace brindle
