// varnel-cli --jobs against a real server, run as a user runs it: the saves over several
// connections give the outputs of a one-connection run byte for byte, a save the server refuses
// fails its table only, and Ctrl-C during the run ends it with whole tables.

#include <gtest/gtest.h>

#include <signal.h>
#include <sys/types.h>

#include <chrono>
#include <cstdio>
#include <fstream>
#include <future>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "platform/ExitStatus.h"
#include "platform/sqlserver/SqlServerConnection.h"
#include "tests/live/SqlServerFixture.h"
#include "tests/support/ProgramRun.h"
#include "tests/support/TemporaryDirectory.h"

namespace varnel::live::testing {
namespace {

constexpr int kTables = 240;

std::string TableName(int i) {
    char name[16];
    std::snprintf(name, sizeof name, "T%03d", i);
    return name;
}

//! `text` with every `from` replaced by `to`.
std::string Replaced(std::string text, const std::string& from, const std::string& to) {
    for (std::size_t at = text.find(from); at != std::string::npos;
         at = text.find(from, at + to.size())) {
        text.replace(at, from.size(), to);
    }
    return text;
}

class VarnelCliJobsOnSqlServer : public SqlServerFixture {
protected:
    std::vector<std::string> Schema() const override {
        std::vector<std::string> schema;
        // A few hundred tables in batches of forty: keys, an identity, a default, no key.
        std::string batch;
        for (int i = 0; i < kTables; ++i) {
            const std::string name = TableName(i);
            batch += i % 9 == 4
                         ? "CREATE TABLE dbo." + name + " (A int NULL, B nvarchar(20) NULL);\n"
                         : "CREATE TABLE dbo." + name +
                               " (Id int IDENTITY(1,1) NOT NULL PRIMARY KEY, Name nvarchar(30)"
                               " NOT NULL DEFAULT (N'none'), Price decimal(9,2) NULL);\n";
            if (i % 40 == 39) {
                schema.push_back(batch);
                batch.clear();
            }
        }
        if (!batch.empty()) {
            schema.push_back(batch);
        }
        // A procedure whose name differs from one table's select only in letter case: the run
        // does not take it for its own, and the server refuses to create the other one.
        schema.push_back("CREATE PROCEDURE dbo.ZK_T137_SELECT AS SELECT 1 AS One");
        return schema;
    }

    //! varnel-cli on the throwaway database with `arguments`; `pidFile` set: the program's process
    //! id is written there as it starts.
    testsupport::ProgramResult Cli(const std::vector<std::string>& arguments,
                                   const std::string& pidFile = "") {
        std::vector<std::string> all = {"--server",    ServerTextWithPort(), "--user",
                                        Server().user, "--database",         DatabaseName()};
        all.insert(all.end(), arguments.begin(), arguments.end());
        std::string prefix =
            "env VARNEL_PASSWORD=" + testsupport::ShellQuoted(Server().password) + " setsid -w";
        if (!pidFile.empty()) {
            prefix += " sh -c " +
                      testsupport::ShellQuoted("echo $$ > " + testsupport::ShellQuoted(pidFile) +
                                               "; exec \"$0\" \"$@\"");
        }
        return testsupport::RunProgram(prefix, VARNEL_CLI, all, temporary_.Path());
    }

    int Procedures() {
        return std::stoi(
            Scalar("SELECT COUNT(*) FROM sys.procedures WHERE name LIKE 'zk[_]T%'").value_or("-1"));
    }

    testsupport::TemporaryDirectory temporary_{"varnel-cli-jobs"};
};

TEST_F(VarnelCliJobsOnSqlServer, FourConnectionsGiveTheOutputsOfOneByteForByte) {
    const std::string manyScript = temporary_.File("many.sql");
    const std::string oneScript = temporary_.File("one.sql");
    // Fresh: every procedure is created over four connections, then altered over one.
    const auto many = Cli({"--jobs", "4", "--grant", "public", "--script", manyScript});
    const auto one = Cli({"--jobs", "1", "--grant", "public", "--script", oneScript});
    ASSERT_EQ(many.status, platform::exit_status::kFailed) << many.err;
    EXPECT_EQ(one.status, many.status) << one.err;
    EXPECT_NE(many.out.find("T137: Select=Failed"), std::string::npos) << many.out;
    EXPECT_EQ(Replaced(one.out, "=Alter", "=Create"), many.out);
    EXPECT_NE(many.err.find("0 altered, 1 failed"), std::string::npos) << many.err;
    const std::string script = testsupport::ReadWholeFile(manyScript);
    EXPECT_NE(script.find("zk_T239_INSERT"), std::string::npos);
    EXPECT_EQ(testsupport::ReadWholeFile(oneScript), script);
    // Every table's, the one refused aside, and the one that was there.
    EXPECT_EQ(Procedures(), kTables * 4 - (kTables + 4) / 9 * 2);

    // JSON, both altering: nothing to normalise.
    const auto manyJson = Cli({"--jobs", "4", "--format", "json", "--grant", "public"});
    const auto oneJson = Cli({"--format", "json", "--grant", "public"});
    EXPECT_EQ(manyJson.status, platform::exit_status::kFailed);
    EXPECT_EQ(oneJson.status, manyJson.status);
    EXPECT_EQ(manyJson.out, oneJson.out);
    EXPECT_EQ(manyJson.err, oneJson.err);
    EXPECT_NE(manyJson.out.find("\"T239\""), std::string::npos) << manyJson.out;
}

TEST_F(VarnelCliJobsOnSqlServer, CtrlCFinishesTheTablesInHandAndExits130) {
    const std::string pidFile = temporary_.File("pid");
    const std::string scriptFile = temporary_.File("stopped.sql");
    auto run = std::async(std::launch::async, [&] {
        return Cli({"--jobs", "4", "--script", scriptFile}, pidFile);
    });
    // Once the run has saved some tables' procedures, Ctrl-C.
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    while (Procedures() < 80 && std::chrono::steady_clock::now() < deadline) {
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    pid_t pid = 0;
    std::ifstream(pidFile) >> pid;
    ASSERT_GT(pid, 0);
    ASSERT_EQ(kill(pid, SIGINT), 0);
    const auto stopped = run.get();
    EXPECT_EQ(stopped.status, platform::exit_status::kInterrupted) << stopped.err << stopped.out;

    // The rows written are whole tables, in order, and the server holds the procedures of
    // exactly those tables: those in hand were finished, no more were begun.
    std::vector<std::string> lines;
    for (std::size_t at = 0; at < stopped.out.size();) {
        const std::size_t end = stopped.out.find('\n', at);
        lines.push_back(stopped.out.substr(at, end - at));
        at = end == std::string::npos ? stopped.out.size() : end + 1;
    }
    std::size_t rows = 0;
    int expected = 1;  // the one that was there
    for (const std::string& line : lines) {
        if (line.rfind("T", 0) != 0) {
            continue;
        }
        ASSERT_EQ(line.substr(0, 5), TableName(static_cast<int>(rows)) + ":") << line;
        expected += static_cast<int>(rows) % 9 == 4 ? 2 : 4;
        expected -= rows == 137;  // refused
        ++rows;
    }
    EXPECT_GT(rows, 0u);
    EXPECT_LT(rows, static_cast<std::size_t>(kTables)) << stopped.out;
    EXPECT_EQ(Procedures(), expected);
    // The script holds whole batches of those tables only.
    const std::string script = testsupport::ReadWholeFile(scriptFile);
    if (!script.empty()) {
        EXPECT_TRUE(script.ends_with("\r\nGO\r\n\r\n")) << script.substr(script.size() - 40);
        EXPECT_EQ(script.find("zk_" + TableName(static_cast<int>(rows)) + "_"), std::string::npos);
    }
}

}  // namespace
}  // namespace varnel::live::testing
