/*
 * Checks how a live column turns the length the catalogue reports in bytes into a declared length,
 * first through the static rule alone, then through a constructed column.
 */
#include "generator/live/LiveColumn.h"

#include <gtest/gtest.h>

#include "generator/catalogue/DRIDefault.h"

namespace varnel::live {
namespace {

TEST(LiveColumnTest, DeclaredLengthCountsCharactersForUnicodeTypes) {
    struct Case {
        const char* type;
        std::int32_t maxLength;
        std::int32_t length;
    };
    for (const Case& c : {
             // Unicode characters take two bytes here, so 100 becomes 50, while -1, the mark of a
             // (max) type, must come through unhalved.
             Case{"nvarchar", 100, 50},
             Case{"nchar", 20, 10},
             Case{"nvarchar", -1, -1},
             Case{"varchar", -1, -1},
             Case{"varbinary", -1, -1},
             Case{"varchar", 50, 50},
             Case{"binary", 8, 8},
             Case{"ntext", 16, 16},  // the text pointer, as the catalogue reports it
             Case{"int", 4, 4},
         }) {
        EXPECT_EQ(LiveColumn::DeclaredLength(c.type, c.maxLength), c.length)
            << c.type << " " << c.maxLength;
    }
}

TEST(LiveColumnTest, TypeNameIsKeptInLowerCaseBeforeTheLengthRule) {
    LiveColumn::Values values;
    values.name = "Name";
    // A rule that compared this spelling with lower-case names would leave 80 as it is.
    values.type = "NVarChar";
    values.maxLength = 80;
    LiveColumn column(values);
    EXPECT_EQ(column.PhysicalDatatype(), "nvarchar");
    EXPECT_EQ(column.Length(), 40);
    EXPECT_EQ(column.DRIDefault()->Text(), "");
}

}  // namespace
}  // namespace varnel::live
