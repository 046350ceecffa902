// Which failures of a statement mean that the server went away, and how the tools then name it.

#include <gtest/gtest.h>

#include <stdexcept>
#include <string>

#include "platform/Errors.h"
#include "platform/odbc/OdbcError.h"
#include "platform/sqlserver/ConnectFailure.h"

namespace platform::sqlserver {
namespace {

odbc::OdbcError Failure(const std::string& sqlState, const std::string& message) {
    return odbc::OdbcError({{sqlState, 0, message}}, "no record");
}

TEST(LostConnection, ALinkFailureOrADeadConnectionIsLostAndNothingElseIs) {
    struct Case {
        const char* sqlState;
        bool dead;
        bool lost;
    };
    const Case cases[] = {
        {"08S01", false, true},  // communication link failure (FreeTDS, Microsoft's drivers)
        {"08003", false, true},  // connection not open
        {"08007", false, true},  // connection failure during a transaction
        {"08001", true, true},
        // FreeTDS's state for an unknown database (911), on a connection that stays up.
        {"08004", false, false},
        {"08004", true, true},
        {"HY000", true, true},    // FreeTDS's "Unknown error" on a closed socket
        {"HY000", false, false},  // a general error on a live connection
        {"42000", false, false},  // a syntax error or a refused permission
        {"42S02", false, false},
        {"23000", false, false},
        {"HYT00", false, false},  // a timeout: the connection is still there
        {"", false, false},
        {"80S01", false, false},  // only the class counts, at the front
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.sqlState) + (c.dead ? ", dead" : ""));
        EXPECT_EQ(MeansConnectionLost(Failure(c.sqlState, "x"), c.dead), c.lost);
    }
}

TEST(LostConnection, TheWarningBeforeTheFailureDoesNotDecide) {
    // The main record is the first that is not a warning.
    const odbc::OdbcError failure(
        {{"01000", 0, "Changed database context"}, {"08S01", 20004, "Read from the server failed"}},
        "no record");
    EXPECT_TRUE(MeansConnectionLost(failure, false));
    const odbc::OdbcError syntax(
        {{"01000", 0, "Changed database context"}, {"42000", 102, "Incorrect syntax"}}, "x");
    EXPECT_FALSE(MeansConnectionLost(syntax, false));
}

TEST(LostConnection, NamesTheServerAndKeepsTheDriversText) {
    const Error error =
        DescribeLostConnection("db1, port 14330", Failure("08S01", "Communication link failure"));
    EXPECT_EQ(error.Number(), errors::kConnectionLost);
    // What the run's handlers pass up instead of turning into an outcome.
    EXPECT_TRUE(errors::IsConnectionLost(error));
    EXPECT_FALSE(errors::IsConnectionLost(Error(errors::kUserError, "x")));
    EXPECT_FALSE(errors::IsConnectionLost(Failure("08S01", "not yet described")));
    EXPECT_FALSE(errors::IsConnectionLost(std::runtime_error("x")));
    EXPECT_EQ(error.Description(),
              "The connection to db1, port 14330 was lost. Communication link failure");
}

}  // namespace
}  // namespace platform::sqlserver
