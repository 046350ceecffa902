/*
 * Checks how error numbers and texts are put together for display, and that numbers with different
 * meanings do not coincide.
 */
#include <gtest/gtest.h>

#include "platform/Error.h"
#include "platform/Errors.h"

namespace platform::errors {
namespace {

TEST(Errors, FormattedAsTheToolsShowThem) {
    // A server's own number reads as the server gave it; the tools' own as they always read.
    EXPECT_EQ(FormatError(Error::FromServer(18456, "Login failed for user 'ann'.")),
              "Error # 18456 - Login failed for user 'ann'.");
    EXPECT_EQ(FormatError(kSnapshotError, "bad"), "Error # 50000 - bad");
    EXPECT_EQ(FormatError(kObjectNotSet, kObjectNotSetText),
              "Error # 393307 - Object variable or With block variable not set");
    // Negative numbers keep their sign in the shown text.
    EXPECT_EQ(FormatError(kUnspecifiedFailure, "x"), "Error # -245755 - x");
}

TEST(Errors, NumbersAreDistinctWhereTheirMeaningsDiffer) {
    // Add a new number of this group here to have it compared with the others.
    const std::int32_t access[] = {
        kMalformedCatalogue, kBadConnectionText,   kNoDriver,       kNotConnected, kNotFound,
        kBadProcedureText,   kWrongProcedureState, kLockNotGranted, kWaitStopped,  kConnectionLost};
    for (std::size_t i = 0; i < std::size(access); ++i) {
        // Starting at i + 1 compares each pair once and never a number with itself: 10 numbers
        // give 45 pairs.
        for (std::size_t j = i + 1; j < std::size(access); ++j) {
            EXPECT_NE(access[i], access[j]);
        }
    }
    EXPECT_NE(kFileError, kUserError);
}

}  // namespace
}  // namespace platform::errors
