#include "generator/snapshot/BaseTypes.h"

#include <gtest/gtest.h>

namespace varnel::snapshot {
namespace {

TEST(BaseTypesTest, BaseTypesAreKnownInAnyLetterCaseAndNothingElseIs) {
    const struct {
        const char* type;
        bool base;
    } cases[] = {
        {"int", true},
        {"NVarChar", true},
        {"uniqueidentifier", true},    // the longest name
        {"UNIQUEIDENTIFIERS", false},  // longer than any
        {"bigint", true},              // the first, and the last below
        {"xml", true},
        {"", false},
        {"in", false},
        {"varchar(10)", false},
        {"sysname", false},  // an alias type
        {"rowversion", false},
        {"\xC4\xB1nt", false},  // a dotless i is no i
    };
    for (const auto& c : cases) {
        EXPECT_EQ(BaseTypes::IsBaseType(c.type), c.base) << c.type;
    }
}

}  // namespace
}  // namespace varnel::snapshot
