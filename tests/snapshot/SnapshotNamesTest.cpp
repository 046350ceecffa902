#include "generator/snapshot/SnapshotNames.h"

#include <gtest/gtest.h>

#include <string>

namespace varnel::snapshot {
namespace {

TEST(SnapshotNamesTest, KeysFoldByTheCaseRuleAfterWhatTheBufferHolds) {
    const struct {
        const char* name;
        bool caseSensitive;
        const char* key;
    } cases[] = {
        {"", false, ""},
        {"Order_Details", false, "order_details"},
        {"Order_Details", true, "Order_Details"},
        {"B\xC3\x9C"
         "CHER",
         false,
         "b\xC3\xBC"
         "cher"},  // Ü folds beyond ASCII
        {"B\xC3\x9C"
         "CHER",
         true,
         "B\xC3\x9C"
         "CHER"},
        {"AB\xFF"
         "CD",
         false,
         "ab\xFF"
         "cd"},  // not UTF-8: its ASCII letters alone fold
    };
    for (const auto& c : cases) {
        EXPECT_EQ(SnapshotNames::Key(c.name, c.caseSensitive), c.key) << c.name;
        // Appended after what the buffer already holds, which stays as it was.
        std::string buffer = "Kept";
        SnapshotNames::AppendKey(buffer, c.name, c.caseSensitive);
        EXPECT_EQ(buffer, std::string("Kept") + c.key) << c.name;
    }
    std::string reused = "old text, longer than any key below";
    SnapshotNames::AssignQualifiedKey(reused, "", "T", false);
    EXPECT_EQ(reused, std::string("dbo\0t", 5));
    EXPECT_EQ(reused, SnapshotNames::QualifiedKey("DBO", "t", false));
}

}  // namespace
}  // namespace varnel::snapshot
