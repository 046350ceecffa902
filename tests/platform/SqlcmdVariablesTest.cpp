// sqlcmd's variables as both programs read them: filled in only where the option was left out,
// and the password read from the first variable that is set, every one of them then removed.
// The statement log's text of a statement.

#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <optional>
#include <string>
#include <vector>

#include "platform/SecretPrompt.h"
#include "platform/SqlcmdVariables.h"
#include "platform/sqlserver/StatementLog.h"

namespace {

using platform::sqlcmd::Arguments;

// Copies the words into strings so that comparisons go by content. Two pointers to C strings
// cannot be read as a list of strings, so the braces select the vector's iterator-range
// constructor.
std::vector<std::string> Words(const Arguments& arguments) {
    return {arguments.Values(), arguments.Values() + arguments.Count()};
}

// The environment belongs to the whole process, so whatever a test sets has to be removed again,
// or later tests would see it. TearDown also runs after a failed ASSERT.
class SqlcmdVariablesTest : public testing::Test {
protected:
    void SetUp() override { ::setenv(platform::sqlcmd::kServer, "db9,1433", 1); }
    void TearDown() override {
        ::unsetenv(platform::sqlcmd::kServer);
        ::unsetenv("SQLCMD_TEST_FIRST");
        ::unsetenv("SQLCMD_TEST_SECOND");
    }
};

TEST_F(SqlcmdVariablesTest, AVariableStandsOnlyForAnOptionLeftOut) {
    struct Case {
        std::vector<const char*> typed;
        std::vector<std::string> parsed;
    };
    // A filled-in option goes directly after the program name, ahead of everything typed. That
    // keeps it in front of a "--", behind which it would no longer count as an option.
    const std::vector<Case> cases = {
        {{"p", "-d", "pubs"}, {"p", "--server", "db9,1433", "-d", "pubs"}},
        {{"p", "--server", "x"}, {"p", "--server", "x"}},
        {{"p", "--server=x"}, {"p", "--server=x"}},
        {{"p", "-S", "x"}, {"p", "-S", "x"}},
        {{"p", "-Sx"}, {"p", "-Sx"}},
        // A value that merely begins like the option is no option.
        {{"p", "--servers", "x"}, {"p", "--server", "db9,1433", "--servers", "x"}},
        // What follows "--" is no option at all.
        {{"p", "--", "-S"}, {"p", "--server", "db9,1433", "--", "-S"}},
    };
    for (const Case& c : cases) {
        Arguments arguments(static_cast<int>(c.typed.size()), c.typed.data());
        // The second argument is the spelling that gets inserted; the list holds every spelling
        // whose presence keeps the variable out.
        arguments.Fill(platform::sqlcmd::kServer, "--server", {"--server", "-S"});
        EXPECT_EQ(Words(arguments), c.parsed) << c.typed.back();
    }
    // A variable set to nothing is as good as unset.
    ::setenv(platform::sqlcmd::kServer, "", 1);
    const char* typed[] = {"p"};
    Arguments arguments(1, typed);
    // The return value tells whether anything was inserted, and the count shows that the arguments
    // were left alone.
    EXPECT_FALSE(arguments.Fill(platform::sqlcmd::kServer, "--server", {"--server", "-S"}));
    EXPECT_EQ(arguments.Count(), 1);
}

TEST_F(SqlcmdVariablesTest, TheValueTypedLastForAnOption) {
    // "json" wins over "text" because it comes later, and "xml" is ignored because it follows
    // "--". Both ways of writing a value, as a separate word and after "=", are read.
    const char* typed[] = {"p", "--format", "text", "--format=json", "--", "--format", "xml"};
    const Arguments arguments(7, typed);
    EXPECT_EQ(arguments.Value("--format"), "json");
    EXPECT_EQ(arguments.Value("--file"), std::nullopt);
}

TEST_F(SqlcmdVariablesTest, ThePasswordComesFromTheFirstVariableSetAndBothAreRemoved) {
    ::setenv("SQLCMD_TEST_FIRST", "tool's own", 1);
    ::setenv("SQLCMD_TEST_SECOND", "sqlcmd's", 1);
    // The order of the list decides, not the order of setting. The second variable is removed too,
    // although its value was not needed.
    auto secret = platform::ReadSecret({"SQLCMD_TEST_FIRST", "SQLCMD_TEST_SECOND"}, "");
    ASSERT_TRUE(secret);
    EXPECT_EQ(secret->Reveal(), "tool's own");
    EXPECT_EQ(std::getenv("SQLCMD_TEST_FIRST"), nullptr);
    EXPECT_EQ(std::getenv("SQLCMD_TEST_SECOND"), nullptr) << "no child inherits either";

    ::setenv("SQLCMD_TEST_SECOND", "sqlcmd's", 1);
    // The first variable is gone since the call above, so the search now falls through to the
    // second.
    secret = platform::ReadSecret({"SQLCMD_TEST_FIRST", "SQLCMD_TEST_SECOND"}, "");
    ASSERT_TRUE(secret);
    EXPECT_EQ(secret->Reveal(), "sqlcmd's");
}

TEST(StatementLogTest, EachStatementOnItsLinesWithItsTimeAndServer) {
    using platform::sqlserver::SentStatement;
    // 2026-12-25 09:01:19.031 UTC.
    const auto when =
        std::chrono::system_clock::time_point(std::chrono::milliseconds(1798189279031));
    // Both lists are declared ahead of the cases, which hold pointers to them.
    const std::vector<std::optional<std::string>> none;
    const std::vector<std::optional<std::string>> values = {"O'Brien", std::nullopt};
    struct Case {
        std::string server;
        std::string sql;
        const std::vector<std::optional<std::string>>* parameters;
        std::string text;
    };
    // Lines after the first are indented by four blanks, CR LF becomes a plain line feed, and a
    // line end at the close of the statement adds no empty line. Without a server its name and
    // colon are both dropped. Parameters appear as SQL literals, with quotes doubled and a missing
    // value as NULL.
    const std::vector<Case> cases = {
        {"db1, port 1433", "SELECT 1", &none, "09:01:19.031 db1, port 1433: SELECT 1\n"},
        {"", "SELECT 1", &none, "09:01:19.031 SELECT 1\n"},
        {"db1", "CREATE PROCEDURE p\r\nAS\r\nSELECT 1\r\n", &none,
         "09:01:19.031 db1: CREATE PROCEDURE p\n    AS\n    SELECT 1\n"},
        {"db1", "SELECT ?\nWHERE ?", &values,
         "09:01:19.031 db1: SELECT ?\n    WHERE ?\n    -- parameters: 'O''Brien', NULL\n"},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(platform::sqlserver::LogText(SentStatement{c.server, c.sql, *c.parameters, when}),
                  c.text);
    }
}

}  // namespace
