/*
 * Checks how driver diagnostics become errors, without a database: StripVendorTags shortens a
 * message, OdbcError picks the record that describes the failure, and Check turns a return code
 * into a pass or a throw. The records are written by hand, and Check is given a null handle, so it
 * has no records to read.
 */
#include <gtest/gtest.h>

#include <sqlext.h>

#include <string>
#include <vector>

#include "platform/Error.h"
#include "platform/odbc/Diagnostics.h"
#include "platform/odbc/OdbcError.h"

namespace platform::odbc {
namespace {

TEST(StripVendorTagsTest, RemovesOnlyTheLeadingTags) {
    // Removal stops at the first character outside a tag, so the quoted [x] stays, and a bracket
    // without its closing partner is left as text.
    const std::vector<std::pair<std::string, std::string>> cases = {
        {"[unixODBC][FreeTDS][SQL Server]Login failed for user 'sa'.",
         "Login failed for user 'sa'."},
        {"[Microsoft][ODBC Driver 18 for SQL Server][SQL Server]Invalid object name 'x'.",
         "Invalid object name 'x'."},
        {"ERROR: relation \"t\" does not exist;\nError while executing the query",
         "ERROR: relation \"t\" does not exist;\nError while executing the query"},
        {"[FreeTDS][SQL Server]Invalid column name '[x]'.", "Invalid column name '[x]'."},
        {"Plain [bracketed] text", "Plain [bracketed] text"},
        {"[unterminated tag", "[unterminated tag"},
        {"", ""},
    };
    for (const auto& [raw, stripped] : cases) {
        EXPECT_EQ(StripVendorTags(raw), stripped) << raw;
    }
}

TEST(OdbcErrorTest, TheFirstRealErrorGivesNumberMessageAndState) {
    // SQLSTATE class 01 is a warning, so the 01000 record is passed over although it comes first,
    // and 28000 is chosen. The three records are still kept.
    const OdbcError error({{"01000", 5701, "Changed database context to 'master'."},
                           {"28000", 18456, "Login failed for user 'sa'."},
                           {"08001", 0, "Unable to connect to data source"}},
                          "fallback");
    EXPECT_EQ(error.SqlState(), "28000");
    EXPECT_EQ(error.NativeError(), 18456);
    EXPECT_EQ(error.Description(), "Login failed for user 'sa'.");
    EXPECT_STREQ(error.what(), "Login failed for user 'sa'.");
    // The number is the server's own number on top of a base, so subtracting the base gives 18456
    // back.
    EXPECT_EQ(static_cast<std::int64_t>(error.Number()) - platform::Error::kServerErrorBase, 18456);
    EXPECT_EQ(error.Records().size(), 3u);
}

TEST(OdbcErrorTest, WarningsOnlyOrNoRecordsStillDescribeTheFailure) {
    // Without a real error the warning supplies state and message; the fallback text is for the
    // case without records.
    const OdbcError warningsOnly({{"01004", 0, "String data, right truncated"}}, "fallback");
    EXPECT_EQ(warningsOnly.SqlState(), "01004");
    EXPECT_EQ(warningsOnly.Description(), "String data, right truncated");

    const OdbcError none({}, "SQLExecDirectW failed without a diagnostic record.");
    EXPECT_EQ(none.SqlState(), "");
    EXPECT_EQ(none.Description(), "SQLExecDirectW failed without a diagnostic record.");
    EXPECT_EQ(none.Number(), platform::Error::kServerErrorBase);
}

TEST(CheckTest, PassesSuccessAndNoDataThrowsForFailures) {
    // SQL_NO_DATA is returned and not thrown, so a caller can tell the end of a result from an
    // error.
    for (const SQLRETURN rc : {SQL_SUCCESS, SQL_SUCCESS_WITH_INFO, SQL_NO_DATA}) {
        EXPECT_EQ(Check(rc, SQL_HANDLE_ENV, SQL_NULL_HANDLE, "SQLTest"), rc);
    }
    for (const SQLRETURN rc : {SQL_ERROR, SQL_INVALID_HANDLE}) {
        try {
            Check(rc, SQL_HANDLE_ENV, SQL_NULL_HANDLE, "SQLTest");
            ADD_FAILURE() << "no error for " << rc;
        } catch (const platform::Error& error) {
            // Caught as the one error type, with the call named since no record exists.
            EXPECT_NE(std::string(error.Description()).find("SQLTest"), std::string::npos);
        }
    }
}

}  // namespace
}  // namespace platform::odbc
