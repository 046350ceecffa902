// Both programs against the test server, run as a user runs them from a shell set up for sqlcmd:
// with only SQLCMD* variables, with --verbose (whose log never shows a password), and the exit
// status of each kind of ending that needs a server.

#include <gtest/gtest.h>

#include <fstream>
#include <optional>
#include <string>
#include <vector>

#include "platform/ExitStatus.h"
#include "platform/sqlserver/SqlServerConnection.h"
#include "tests/live/SqlServerFixture.h"
#include "tests/support/ProgramRun.h"
#include "tests/support/TemporaryDirectory.h"

namespace varnel::live::testing {
namespace {

namespace exit_status = platform::exit_status;
using Result = testsupport::ProgramResult;

class SqlcmdConventionsOnSqlServer : public SqlServerFixture {
protected:
    std::vector<std::string> Schema() const override {
        return {"CREATE TABLE dbo.K (id int NOT NULL PRIMARY KEY, v varchar(10) NULL)"};
    }

    void SetUp() override {
        SqlServerFixture::SetUp();
        if (IsSkipped()) {
            return;
        }
        // A table and a procedure in the throwaway database, which the fixture drops.
        made_ = "Made_" + RandomHex(6);
        description_ = directory_.File("objects.xml");
        std::ofstream(description_)
            << "<Objects><Database name=\"" << DatabaseName() << "\"><Table name=\"" << made_
            << "\"><Field name=\"id\" type=\"int NOT NULL\"/></Table>"
               "<Procedure name=\"List_"
            << made_ << "\">SELECT 1 AS one</Procedure></Database>"
            << "</Objects>";
    }

    // `program` with `arguments` and exactly the login variables of `environment`: every
    // password and sqlcmd variable of the caller's is taken away first.
    Result Run(const char* program, const std::vector<std::string>& arguments,
               const std::vector<std::string>& environment) const {
        std::string prefix =
            "env -u VARNEL_PASSWORD -u BRINDLE_PASSWORD -u SQLCMDSERVER -u SQLCMDUSER "
            "-u SQLCMDPASSWORD -u SQLCMDDBNAME";
        for (const std::string& variable : environment) {
            prefix += " " + testsupport::ShellQuoted(variable);
        }
        return testsupport::RunProgram(prefix + " setsid -w", program, arguments,
                                       directory_.Path());
    }

    // sqlcmd's variables for the test server and `user` with `password`.
    std::vector<std::string> Sqlcmd(const std::string& user, const std::string& password) const {
        return {"SQLCMDSERVER=" + ServerTextWithPort(), "SQLCMDUSER=" + user,
                "SQLCMDPASSWORD=" + password, "SQLCMDDBNAME=" + DatabaseName()};
    }

    testsupport::TemporaryDirectory directory_{"sqlcmd-conventions-live"};
    std::string made_;
    std::string description_;
};

TEST_F(SqlcmdConventionsOnSqlServer, BothProgramsRunWithOnlySqlcmdVariables) {
    const auto environment = Sqlcmd(Server().user, Server().password);
    const Result varnel = Run(VARNEL_CLI, {}, environment);
    ASSERT_EQ(varnel.status, exit_status::kSuccess) << varnel.out << varnel.err;
    EXPECT_EQ(varnel.out, "K: Select=Create Insert=Create Update=Create Delete=Create\n");
    EXPECT_EQ(varnel.err,
              "varnel-cli: 1 table, 4 procedures: 4 created, 0 altered, 0 failed; 0 grants\n");
    EXPECT_EQ(Scalar("SELECT COUNT(*) FROM sys.procedures WHERE name LIKE 'zk[_]K[_]%'"), "4");

    const Result brindle = Run(BRINDLE_CLI, {"--file", description_}, environment);
    ASSERT_EQ(brindle.status, exit_status::kSuccess) << brindle.out << brindle.err;
    EXPECT_NE(brindle.out.find("created table " + DatabaseName() + "." + made_), std::string::npos)
        << brindle.out;
    // The summary ends standard error; another deploy of the shared server may have been waited
    // for before it.
    const std::string summary = "brindle-cli: " + ServerTextWithPort() +
                                ": 1 database, 1 table, 1 procedure: 2 created, 1 already "
                                "existed\n";
    ASSERT_GE(brindle.err.size(), summary.size()) << brindle.err;
    EXPECT_EQ(brindle.err.substr(brindle.err.size() - summary.size()), summary);
    EXPECT_NE(Scalar("SELECT OBJECT_ID('dbo." + made_ + "')"), std::nullopt);

    // Run again: everything is there, and the variables still do for a check.
    const Result check = Run(BRINDLE_CLI, {"--file", description_, "--check"}, environment);
    EXPECT_EQ(check.status, exit_status::kSuccess) << check.out << check.err;
    const Result again = Run(VARNEL_CLI, {}, environment);
    EXPECT_EQ(again.status, exit_status::kSuccess) << again.err;
    EXPECT_EQ(again.out.rfind("K: Select=Alter Insert=Alter Update=Alter Delete=Alter\n", 0), 0u)
        << again.out;
}

// The log names every statement with its time, and a password never: not the login's, in
// either stream, of either program. The login's password is made for the test, so that it is
// in no statement by chance.
TEST_F(SqlcmdConventionsOnSqlServer, VerboseLogsEveryStatementButNoPassword) {
    std::string refusal;
    const auto login = MakeReadOnlyLogin({"dbo"}, refusal);
    if (!login) {
        GTEST_SKIP() << "the test login may not make logins: " << refusal;
    }
    const auto& [user, password] = *login;
    const auto environment = Sqlcmd(user, password);
    const Result varnel = Run(VARNEL_CLI, {"--verbose", "--dry-run"}, environment);
    EXPECT_EQ(varnel.status, exit_status::kSuccess) << varnel.err;
    const Result brindle =
        Run(BRINDLE_CLI, {"--verbose", "--file", description_, "--format", "json"}, environment);
    // A login that may only read: the creation is refused by the server.
    EXPECT_EQ(brindle.status, exit_status::kFailed) << brindle.out << brindle.err;
    for (const Result* result : {&varnel, &brindle}) {
        EXPECT_EQ(result->out.find(password), std::string::npos) << result->out;
        EXPECT_EQ(result->err.find(password), std::string::npos) << result->err;
        EXPECT_EQ(result->err.find(password.substr(3, 12)), std::string::npos) << result->err;
    }
    // Each statement on its line with its time: "varnel-cli: HH:MM:SS.mmm server: SQL".
    const std::string server = "127.0.0.1";
    EXPECT_NE(varnel.err.find("SELECT object_id, schema_id, name, is_ms_shipped FROM sys.tables"),
              std::string::npos)
        << varnel.err;
    EXPECT_NE(varnel.err.find("USE [" + DatabaseName() + "]"), std::string::npos) << varnel.err;
    ASSERT_GT(varnel.err.size(), 25u);
    EXPECT_EQ(varnel.err.substr(0, 12), "varnel-cli: ");
    EXPECT_EQ(varnel.err[14], ':');
    EXPECT_EQ(varnel.err[17], ':');
    EXPECT_EQ(varnel.err[20], '.');
    EXPECT_NE(brindle.err.find("CREATE TABLE " + DatabaseName() + ".DBO." + made_ +
                               " (id int "
                               "NOT NULL)"),
              std::string::npos)
        << brindle.err;
    // Without --verbose, no statement is logged.
    const Result plain = Run(VARNEL_CLI, {"--dry-run"}, environment);
    EXPECT_EQ(plain.err.find("sys.tables"), std::string::npos) << plain.err;
}

// The kinds of ending that need a server, each with the same status in both programs.
TEST_F(SqlcmdConventionsOnSqlServer, ExitStatusesOfRunsOnTheServer) {
    std::string refusal;
    const auto login = MakeReadOnlyLogin({"dbo"}, refusal);
    struct Case {
        const char* what;
        std::vector<std::string> environment;
        int status;
    };
    std::vector<Case> cases = {
        {"success", Sqlcmd(Server().user, Server().password), exit_status::kSuccess},
        {"the login refused", Sqlcmd(Server().user, "not-" + Server().password),
         exit_status::kNoConnection},
    };
    if (login) {
        cases.push_back({"the server refuses the work", Sqlcmd(login->first, login->second),
                         exit_status::kFailed});
    }
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const Result varnel = Run(VARNEL_CLI, {"--lock-timeout", "5"}, c.environment);
        EXPECT_EQ(varnel.status, c.status) << varnel.out << varnel.err;
        const Result brindle = Run(BRINDLE_CLI, {"--file", description_}, c.environment);
        EXPECT_EQ(brindle.status, c.status) << brindle.out << brindle.err;
    }
}

}  // namespace
}  // namespace varnel::live::testing
