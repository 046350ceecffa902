// Both tools, run as programs the way a user types them, against a server that goes away in the
// middle of the run: the integration server named by SQLSERVER_TEST_SERVER, SQLSERVER_TEST_USER
// and SQLSERVER_TEST_PASSWORD (skipped otherwise), reached through a loopback forwarder that the
// test cuts once the run is under way, as a killed server or a failed network would end it. The
// real server goes on. Every database made here has a name unique to this process and is dropped
// afterwards.
#include <gtest/gtest.h>

#include <unistd.h>

#include <chrono>
#include <functional>
#include <future>
#include <memory>
#include <sstream>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include "deploy/DeploymentRun.h"
#include "platform/Error.h"
#include "platform/ado/Connection.h"
#include "platform/ado/Recordset.h"
#include "platform/sqlserver/ServerTarget.h"
#include "tests/support/ProgramRun.h"
#include "tests/support/SqlServerTest.h"
#include "tests/support/TcpForwarder.h"
#include "tests/support/TemporaryDirectory.h"

namespace {

using testsupport::ProgramResult;
using testsupport::TcpForwarder;

using testsupport::Lines;

bool StartsWith(const std::string& text, const std::string& start) {
    return text.rfind(start, 0) == 0;
}

class LostServerLiveTest : public testsupport::SqlServerTest {
protected:
    void SetUp() override {
        SqlServerTest::SetUp();
        if (IsSkipped()) {
            return;
        }
        const auto target = platform::sqlserver::ServerTarget::Parse(Server().server);
        if (!target.TcpPort()) {
            GTEST_SKIP() << "the forwarder needs the server's port, which a named instance hides";
        }
        host_ = target.host;
        port_ = *target.TcpPort();
    }

    //! A plain connection of the test's own, straight to the server; `database` empty for none.
    std::unique_ptr<platform::ado::Connection> Open(const std::string& database) const {
        auto connection = brindle::SqlServerConnectionFactory()();
        connection->Open({Server().server, database, Server().user, &Password()});
        return connection;
    }

    std::string Database(const std::string& name) { return OwnDatabase("Lost", name); }

    //! A forwarder to the test server; `held`: it forwards nothing until released.
    std::unique_ptr<TcpForwarder> Forwarder(bool held = false) const {
        return std::make_unique<TcpForwarder>(host_, port_, held);
    }

    //! `program` with `words`, the login's password in `variable`, started on a thread of its own.
    std::future<ProgramResult> Start(const char* program, const char* variable,
                                     std::vector<std::string> words) const {
        words.insert(words.end(), {"--user", Server().user});
        // varnel-cli quiet: its standard error then holds only the errors, not the summary.
        if (std::string_view(program) == VARNEL_CLI) {
            words.push_back("--quiet");
        }
        const std::string prefix = std::string("env ") + variable + "=" +
                                   testsupport::ShellQuoted(Server().password) + " setsid -w";
        return std::async(std::launch::async, [=, this] {
            return testsupport::RunProgram(prefix, program, words, scratch_.Path());
        });
    }

    //! Asks `count` again and again until it gives at least `least`; false after a minute.
    static bool WaitForCount(const std::function<long()>& count, long least) {
        const auto end = std::chrono::steady_clock::now() + std::chrono::minutes(1);
        while (std::chrono::steady_clock::now() < end) {
            try {
                if (count() >= least) {
                    return true;
                }
            } catch (const platform::Error&) {
                // not there yet
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
        }
        return false;
    }

    //! Says nothing on standard error but that it waits for the deployment lock, which another
    //! deploy to the shared test server may hold, and its closing summary of each server.
    static void OnlyWaitsForTheLock(const std::string& errors) {
        for (const std::string& line : Lines(errors)) {
            const bool waits =
                line.find(": another deploy holds the deployment lock; waiting up to ") !=
                std::string::npos;
            const bool summary = StartsWith(line, "brindle-cli: 127.0.0.1,") &&
                                 line.find(" procedure") != std::string::npos;
            EXPECT_TRUE(waits || summary) << line;
        }
    }

    //! The first value of `sql` on `connection` as a number.
    static long Number(platform::ado::Connection& connection, const std::string& sql) {
        const auto rows = connection.Query(sql, {});
        return rows.empty() || rows[0].empty() || !rows[0][0] ? -1 : std::stol(*rows[0][0]);
    }

    std::string host_;
    std::uint16_t port_ = 0;
    testsupport::TemporaryDirectory scratch_{"lost-server"};
};

TEST_F(LostServerLiveTest, VarnelCliEndsTheRunWithOneMessageAndKeepsWhatItDid) {
    constexpr int kTables = 300;
    const std::string database = Database("Varnel");
    Open("")->Execute("CREATE DATABASE [" + database + "]");
    {
        auto connection = Open(database);
        for (int first = 0; first < kTables; first += 50) {
            std::string batch;
            for (int t = first; t < first + 50; ++t) {
                batch += "CREATE TABLE dbo.T" + std::to_string(1000 + t) +
                         " (id int NOT NULL PRIMARY KEY, v varchar(20) NULL);\n";
            }
            connection->Execute(batch);
        }
    }
    const std::string script = (scratch_.Path() / "procedures.sql").string();
    const auto forwarder = Forwarder();
    const std::string lost = "varnel-cli: Error # 21769 - The connection to 127.0.0.1, port " +
                             std::to_string(forwarder->Port()) + " was lost. ";

    auto run =
        Start(VARNEL_CLI, "VARNEL_PASSWORD",
              {"--server", forwarder->ServerText(), "--database", database, "--script", script});
    auto watcher = Open(database);
    ASSERT_TRUE(
        WaitForCount([&] { return Number(*watcher, "SELECT COUNT(*) FROM sys.procedures"); }, 40))
        << "the run made no procedures";
    forwarder->Cut();
    const ProgramResult result = run.get();

    EXPECT_EQ(result.status, 1) << result.err;
    // One message, not one per table or procedure left.
    EXPECT_TRUE(StartsWith(result.err, lost)) << result.err;
    EXPECT_EQ(Lines(result.err).size(), 1u) << result.err;
    const std::vector<std::string> rows = Lines(result.out);
    // The tenth table's last save may be the one whose answer was cut off.
    EXPECT_GE(rows.size(), 9u);
    EXPECT_LT(rows.size(), static_cast<std::size_t>(kTables)) << "the run ended before the cut";
    for (std::size_t i = 0; i < rows.size(); ++i) {
        EXPECT_EQ(rows[i], "T" + std::to_string(1000 + i) +
                               ": Select=Create Insert=Create Update=Create Delete=Create");
    }
    // The script holds what the rows say was done, and the server has that.
    const std::string text = testsupport::ReadWholeFile(script);
    std::size_t procedures = 0;
    for (auto at = text.find("CREATE PROCEDURE "); at != std::string::npos;
         at = text.find("CREATE PROCEDURE ", at + 1)) {
        ++procedures;
    }
    EXPECT_EQ(procedures, 4 * rows.size());
    const long made = Number(*watcher, "SELECT COUNT(*) FROM sys.procedures");
    EXPECT_GE(made, static_cast<long>(4 * rows.size()));
    EXPECT_LE(made, static_cast<long>(4 * rows.size() + 4)) << "only the table in hand is more";
    watcher->Execute("USE master", {});
}

TEST_F(LostServerLiveTest, BrindleCliEndsThatServersPartWithOneMessageAloneAndInParallel) {
    constexpr int kTables = 600;
    const std::string database = Database("Brindle");
    std::string description = "<Objects><Database name=\"" + database + "\">";
    for (int t = 0; t < kTables; ++t) {
        description += "<Table name=\"B" + std::to_string(1000 + t) +
                       "\"><Field name=\"id\" type=\"int NOT NULL\"/></Table>";
    }
    description += "</Database></Objects>";
    const std::string file = (scratch_.Path() / "objects.xml").string();
    {
        std::FILE* out = std::fopen(file.c_str(), "w");
        ASSERT_NE(out, nullptr);
        std::fwrite(description.data(), 1, description.size(), out);
        std::fclose(out);
    }
    auto watcher = Open("");
    const auto tables = [&] {
        return Number(*watcher, "SELECT COUNT(*) FROM [" + database + "].sys.tables");
    };
    const auto lostLine = [](const TcpForwarder& forwarder) {
        return "The connection to 127.0.0.1, port " + std::to_string(forwarder.Port()) +
               " was lost. ";
    };

    // Alone: the failure ends the run, and the server's line says how far it got.
    {
        const auto forwarder = Forwarder();
        auto run = Start(BRINDLE_CLI, "BRINDLE_PASSWORD",
                         {"--server", forwarder->ServerText(), "--file", file});
        ASSERT_TRUE(WaitForCount(tables, 30)) << "the deploy made no tables";
        forwarder->Cut();
        const ProgramResult result = run.get();
        EXPECT_EQ(result.status, 1) << result.err;
        const std::vector<std::string> lines = Lines(result.out);
        ASSERT_EQ(lines.size(), 2u) << result.out;
        EXPECT_TRUE(StartsWith(
            lines[0], forwarder->ServerText() + ": failed at: CREATE TABLE " + database + ".DBO.B"))
            << lines[0];
        EXPECT_NE(lines[0].find("; created database " + database + ", table " + database +
                                ".B1000, table " + database + ".B1001, "),
                  std::string::npos)
            << lines[0];
        EXPECT_TRUE(StartsWith(lines[1], lostLine(*forwarder))) << lines[1];
        OnlyWaitsForTheLock(result.err);
    }
    const long before = tables();
    ASSERT_LT(before, kTables) << "the deploy ended before the cut";

    // In parallel: the other server waits (its connection held back) until the first is lost,
    // and then completes.
    {
        const auto lost = Forwarder();
        const auto other = Forwarder(true);
        auto run = Start(BRINDLE_CLI, "BRINDLE_PASSWORD",
                         {"--server", lost->ServerText(), "--server", other->ServerText(), "--file",
                          file, "--parallel", "2"});
        ASSERT_TRUE(WaitForCount(tables, before + 30)) << "the deploy made no tables";
        lost->Cut();
        other->Release();
        const ProgramResult result = run.get();
        EXPECT_EQ(result.status, 1) << result.err;
        const std::vector<std::string> lines = Lines(result.out);
        ASSERT_EQ(lines.size(), 4u) << result.out;
        EXPECT_TRUE(StartsWith(lines[0], lost->ServerText() + ": failed at: CREATE TABLE "))
            << lines[0];
        EXPECT_NE(lines[0].find("; already existed: database " + database + ", table " + database +
                                ".B1000, "),
                  std::string::npos)
            << lines[0];
        EXPECT_TRUE(StartsWith(lines[1], lost->ServerText() + ": error: " + lostLine(*lost)))
            << lines[1];
        EXPECT_TRUE(
            StartsWith(lines[2], other->ServerText() + ": created table " + database + ".B"))
            << lines[2];
        EXPECT_EQ(lines[3], "1 of 2 servers failed: " + lost->ServerText());
        OnlyWaitsForTheLock(result.err);
        EXPECT_EQ(tables(), kTables);
    }
}

}  // namespace
