// Several brindle-cli deploys, and several varnel-cli runs, at once on one server, run as programs
// the way a deploy pipeline starts them, against the integration server named by
// SQLSERVER_TEST_SERVER, SQLSERVER_TEST_USER and SQLSERVER_TEST_PASSWORD; skipped otherwise.
// Every database made here has a name unique to this process and is dropped afterwards.
#include <gtest/gtest.h>

#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <future>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include <nlohmann/json.hpp>

#include "deploy/DeploymentOptions.h"
#include "deploy/DeploymentRun.h"
#include "generator/live/LiveOptions.h"
#include "platform/Error.h"
#include "platform/ExitStatus.h"
#include "platform/ado/Connection.h"
#include "platform/ado/Recordset.h"
#include "platform/sqlserver/ApplicationLock.h"
#include "tests/support/ProgramRun.h"
#include "tests/support/SqlServerTest.h"
#include "tests/support/TemporaryDirectory.h"

namespace {

using testsupport::ProgramResult;
using Clock = std::chrono::steady_clock;

// Checks that deploys and procedure runs started together take turns through a lock on the SQL
// Server, and that the lock goes away with its holder. A test picks a database name, prepares a
// description file or tables, and starts the real programs as child processes, either several at
// once or behind a forked process that holds the lock. It then compares exit statuses and reported
// texts with what a separate plain connection finds on the server. The expected totals in the
// tests are worked out from this number of simultaneous runs, so changing it means changing them
// too.
constexpr int kAtOnce = 4;

// The helpers fall into three groups: those that start the programs, those that set up or inspect
// the server directly, and those that tally program output. Direct access opens a fresh connection
// per call, so a check does not depend on the session of the program under test.
class TakingTurnsTest : public testsupport::SqlServerTest {
protected:
    //! A plain connection of the test's own; `database` empty for none.
    std::unique_ptr<platform::ado::Connection> Open(const std::string& database) const {
        auto connection = brindle::SqlServerConnectionFactory()();
        connection->Open({Server().server, database, Server().user, &Password()});
        return connection;
    }

    //! Writes `text` to the file at `path`.
    static void Write(const std::string& path, const std::string& text) {
        std::FILE* out = std::fopen(path.c_str(), "w");
        // ASSERT needs a function that returns void, and on failure it leaves this helper, not the
        // calling test.
        ASSERT_NE(out, nullptr);
        std::fwrite(text.data(), 1, text.size(), out);
        std::fclose(out);
    }

    // Gives a name only. The database is made later, by a deploy or by MakeTables, whose CREATE
    // DATABASE needs it not to exist yet.
    std::string Database(const std::string& name) { return OwnDatabase("Turns", name); }

    //! How many objects named `name` the database has.
    int Count(const std::string& database, const std::string& name) const {
        const auto rows =
            Open(database)->Query("SELECT COUNT(*) FROM sys.objects WHERE name = ?", {name});
        // No row or a null gives -1, which matches none of the expected counts, so a query without
        // an answer is not mistaken for "no such object".
        return rows.empty() || rows[0].empty() || !rows[0][0] ? -1 : std::stoi(*rows[0][0]);
    }

    // The server and user go in front of the caller's words, so a test can add options of its own,
    // even a second --server. The password travels in the environment instead of among the
    // program's arguments. setsid gives the program a session of its own, and -w waits for it, so
    // that its exit status comes back.
    ProgramResult Brindle(std::vector<std::string> words) const {
        words.insert(words.begin(), {"--server", Server().server, "--user", Server().user});
        return testsupport::RunProgram(
            "env BRINDLE_PASSWORD=" + testsupport::ShellQuoted(Server().password) + " setsid -w",
            BRINDLE_CLI, words, scratch_.Path());
    }

    // Works as Brindle does, but the password variable is the one this program reads.
    ProgramResult Varnel(std::vector<std::string> words) const {
        words.insert(words.begin(), {"--server", Server().server, "--user", Server().user});
        return testsupport::RunProgram(
            "env VARNEL_PASSWORD=" + testsupport::ShellQuoted(Server().password) + " setsid -w",
            VARNEL_CLI, words, scratch_.Path());
    }

    //! `run` started kAtOnce times at once; their results in the order started.
    template <typename Run>
    std::vector<ProgramResult> AtOnce(const Run& run) const {
        std::vector<std::future<ProgramResult>> runs;
        for (int i = 0; i < kAtOnce; ++i) {
            // The async policy forces a thread per run; with the default policy a run could be
            // deferred until get() and the runs would follow one another instead of overlapping.
            // Each run receives its index.
            runs.push_back(std::async(std::launch::async, run, i));
        }
        std::vector<ProgramResult> results;
        for (auto& result : runs) {
            // get() blocks until that run has ended, so the results keep the starting order
            // whichever finishes first.
            results.push_back(result.get());
        }
        return results;
    }

    //! A process of its own that takes `resource`'s lock in `database` and holds it until it is
    //! killed; returns its process id once it holds the lock.
    pid_t Holder(const std::string& database, const std::string& resource) const {
        // The pipe carries a single byte from child to parent: '1' once the lock is held, '0' if
        // it could not be had. The checks here are EXPECT because ASSERT cannot be used in a
        // function that returns a value.
        int ready[2];
        EXPECT_EQ(::pipe(ready), 0);
        const pid_t child = ::fork();
        if (child == 0) {
            ::close(ready[0]);
            char held = '0';
            try {
                // The connection is opened after the fork, so it belongs to the child alone and
                // ends when the child is killed.
                auto connection = Open(database);
                const auto rows = connection->Query(platform::sqlserver::ApplicationLock::TryBatch(
                    resource, std::chrono::milliseconds(5000)));
                held = !rows.empty() && rows[0][0] && *rows[0][0] == "0" ? '1' : '0';
                const ssize_t written = ::write(ready[1], &held, 1);
                static_cast<void>(written);
                // Sleeping here keeps the connection in scope, and with it the session that holds
                // the lock. Leaving the block would close it.
                for (;;) {
                    ::pause();
                }
            } catch (...) {
                // An exception before the answer was sent still has '0' in held, so the parent is
                // released from its read and reports the failure.
                const ssize_t written = ::write(ready[1], &held, 1);
                static_cast<void>(written);
            }
            ::_exit(1);
        }
        ::close(ready[1]);
        char held = '0';
        // Blocks until the child has answered, which is why the lock is already held when the
        // caller goes on. The parent's write end is closed by now, so a child that dies silently
        // gives end of file, not an endless wait.
        EXPECT_EQ(::read(ready[0], &held, 1), 1);
        ::close(ready[0]);
        EXPECT_EQ(held, '1') << "the holder could not take the lock";
        return child;
    }

    // SIGKILL cannot be caught, so the holder releases nothing itself and the server has to free
    // the lock when the connection drops. waitpid then reaps the child, so none is left as a
    // zombie.
    static void Kill(pid_t holder) {
        ::kill(holder, SIGKILL);
        int status = 0;
        ::waitpid(holder, &status, 0);
    }

    //! A description of two databases of twelve tables and three procedures each.
    std::string Description(const std::string& first, const std::string& second) const {
        std::string xml = "<Objects>";
        for (const std::string& database : {first, second}) {
            xml += "<Database name=\"" + database + "\">";
            for (int t = 0; t < 12; ++t) {
                xml += "<Table name=\"t" + std::to_string(t) +
                       "\"><Field name=\"Id\" type=\"int NOT NULL PRIMARY KEY\"/>"
                       "<Field name=\"Note\" type=\"varchar(40) NULL\"/></Table>";
            }
            for (int p = 0; p < 3; ++p) {
                // Procedure p0 reads t0, p1 reads t1 and p2 reads t2, so each depends on a table
                // described before it in the same database.
                xml += "<Procedure name=\"p" + std::to_string(p) + "\">SELECT Id FROM t" +
                       std::to_string(p) + "</Procedure>";
            }
            xml += "</Database>";
        }
        return xml + "</Objects>";
    }

    //! How many objects of each state the JSON reports of brindle-cli runs give, all together.
    static std::map<std::string, int> States(const std::vector<ProgramResult>& results) {
        std::map<std::string, int> states;
        for (const ProgramResult& result : results) {
            // Only standard output is parsed, so messages on standard error do not disturb it.
            // Output that is not JSON throws and fails the test.
            const auto report = nlohmann::json::parse(result.out);
            for (const auto& object : report["objects"]) {
                ++states[object["state"].get<std::string>()];
            }
        }
        return states;
    }

    //! A database of `tables` tables with a key each, made through a plain connection.
    void MakeTables(const std::string& database, int tables) const {
        // The new database cannot be connected to before it exists, hence one connection without a
        // database and then a second one to it.
        Open("")->Execute("CREATE DATABASE [" + database + "]");
        auto connection = Open(database);
        for (int t = 0; t < tables; ++t) {
            connection->Execute("CREATE TABLE dbo.t" + std::to_string(t) +
                                " (Id int NOT NULL PRIMARY KEY, Name varchar(40) NULL, "
                                "Amount int NOT NULL DEFAULT 0)");
        }
    }

    //! How often `word` stands in the outputs of `results`.
    static int Occurrences(const std::vector<ProgramResult>& results, const std::string& word) {
        int count = 0;
        for (const ProgramResult& result : results) {
            for (auto at = result.out.find(word); at != std::string::npos;
                 at = result.out.find(word, at + 1)) {
                ++count;
            }
        }
        return count;
    }

    testsupport::TemporaryDirectory scratch_{"turns-test"};
};

TEST_F(TakingTurnsTest, DeploysOfOneDescriptionAtOnceAllSucceedAndCreateEachObjectOnce) {
    const std::string first = Database("A");
    const std::string second = Database("B");
    const std::string file = scratch_.File("objects.xml");
    Write(file, Description(first, second));

    const auto results = AtOnce([&](int) { return Brindle({"--file", file, "--format", "json"}); });
    for (const ProgramResult& result : results) {
        EXPECT_EQ(result.status, 0) << result.out << result.err;
    }
    // 2 databases, 24 tables and 6 procedures: each created by exactly one of the deploys.
    const auto states = States(results);
    EXPECT_EQ(states.at("created"), 32);
    // Four deploys report 32 objects each, 128 in all: 32 created by one of them and 96 found by
    // the other three.
    EXPECT_EQ(states.at("existed"), 3 * 32);
    for (const std::string& database : {first, second}) {
        // The first and last table and procedure are looked up on the server itself, so the
        // reports are not the only evidence.
        for (const char* name : {"t0", "t11", "p0", "p2"}) {
            EXPECT_EQ(Count(database, name), 1) << database << " " << name;
        }
    }

    // Run again, nothing is created.
    const ProgramResult again = Brindle({"--file", file, "--format", "json"});
    EXPECT_EQ(again.status, 0) << again.err;
    // count() is used because the state is expected to be missing from the map, where at() would
    // throw.
    EXPECT_EQ(States({again}).count("created"), 0u);
}

TEST_F(TakingTurnsTest, RunsOnOneDatabaseAtOnceAllSucceedAndEachProcedureIsMadeOnce) {
    const std::string database = Database("V");
    MakeTables(database, 15);

    const auto results = AtOnce([&](int) { return Varnel({"--database", database}); });
    for (const ProgramResult& result : results) {
        EXPECT_EQ(result.status, 0) << result.out << result.err;
    }
    // 15 tables of four procedures: the first run creates them, the others alter them.
    EXPECT_EQ(Occurrences(results, "=Create"), 60);
    // Three later runs over 60 procedures give 180 altered; a run that overlapped the first could
    // create or fail instead and upset these sums.
    EXPECT_EQ(Occurrences(results, "=Alter"), 3 * 60);
    EXPECT_EQ(Occurrences(results, "=Failed"), 0);
    EXPECT_EQ(Count(database, "zk_t7_UPDATE"), 1);

    const ProgramResult again = Varnel({"--database", database});
    EXPECT_EQ(again.status, 0) << again.err;
    EXPECT_EQ(Occurrences({again}, "=Alter"), 60);
}

TEST_F(TakingTurnsTest, AKilledHolderLeavesNoLockBehind) {
    const std::string shop = Database("K");
    const std::string file = scratch_.File("shop.xml");
    Write(file, "<Objects><Database name=\"" + shop +
                    "\"><Table name=\"T\"><Field name=\"Id\" type=\"int\"/></Table>"
                    "</Database></Objects>");
    // A deploy that waits behind another, which is killed: it goes on at once.
    pid_t holder = Holder("master", brindle::kDeploymentLock);
    // Taken once the holder has the lock, so the time measured below covers the whole wait.
    const auto started = Clock::now();
    auto deploy = std::async(std::launch::async, [&] {
        return Brindle({"--file", file, "--lock-timeout", "60"});
    });
    // Gives the deploy time to start and reach the held lock; killed sooner, the holder might be
    // gone before anyone waited, and the waiting message checked below would be missing.
    std::this_thread::sleep_for(std::chrono::seconds(2));
    Kill(holder);
    const ProgramResult deployed = deploy.get();
    EXPECT_EQ(deployed.status, 0) << deployed.out << deployed.err;
    EXPECT_NE(deployed.err.find("another deploy holds the deployment lock; waiting up to 60 s"),
              std::string::npos)
        << deployed.err;
    // Half the 60 s lock timeout, so passing shows that the deploy went on because the holder
    // died, not near the end of its allowance.
    EXPECT_LT(Clock::now() - started, std::chrono::seconds(30));
    EXPECT_EQ(Count(shop, "T"), 1);

    // The same for a run on a database.
    const std::string database = Database("L");
    MakeTables(database, 2);
    // This lock is taken in the database the run works on, whereas the deploy's is taken in
    // master.
    holder = Holder(database, varnel::live::kProcedureLock);
    auto run = std::async(std::launch::async, [&] {
        return Varnel({"--database", database, "--lock-timeout", "60"});
    });
    std::this_thread::sleep_for(std::chrono::seconds(2));
    Kill(holder);
    const ProgramResult ran = run.get();
    EXPECT_EQ(ran.status, 0) << ran.out << ran.err;
    EXPECT_NE(ran.err.find("another run holds its procedure lock; waiting up to 60 s"),
              std::string::npos)
        << ran.err;
    // Two tables with four procedures each, all new to this database.
    EXPECT_EQ(Occurrences({ran}, "=Create"), 8);

    // And a holder killed before anyone waits leaves nothing at all to wait for.
    Kill(Holder("master", brindle::kDeploymentLock));
    // With no time allowed for waiting, success and the absence of the word "waiting" together
    // show that the lock was free.
    const ProgramResult after = Brindle({"--file", file, "--lock-timeout", "0"});
    EXPECT_EQ(after.status, 0) << after.out << after.err;
    EXPECT_EQ(after.err.find("waiting"), std::string::npos) << after.err;
}

TEST_F(TakingTurnsTest, AWaitThatRunsOutFailsWithItsMessage) {
    const std::string shop = Database("W");
    const std::string file = scratch_.File("shop.xml");
    Write(file, "<Objects><Database name=\"" + shop + "\"/></Objects>");
    const pid_t holder = Holder("master", brindle::kDeploymentLock);
    const ProgramResult deploy = Brindle({"--file", file, "--lock-timeout", "1"});
    // Brindle already passes the server once, so naming it again makes two targets of the same
    // server. Both meet the same held lock, hence "2 of 2" below.
    const ProgramResult parallel = Brindle(
        {"--file", file, "--lock-timeout", "1", "--parallel", "2", "--server", Server().server});
    // Killed only after both deploys have ended, so each of them ran its full wait against a held
    // lock, and before the checks, so the holder does not linger.
    Kill(holder);
    EXPECT_EQ(deploy.status, platform::exit_status::kLockTimeout) << deploy.out << deploy.err;
    EXPECT_NE(deploy.out.find("Another deploy holds the deployment lock of server " +
                              Server().server + ", and it was not let go of within 1 s"),
              std::string::npos)
        << deploy.out;
    EXPECT_EQ(parallel.status, platform::exit_status::kLockTimeout) << parallel.out << parallel.err;
    EXPECT_NE(parallel.out.find("2 of 2 servers failed"), std::string::npos) << parallel.out;
    // Nothing was created behind the lock.
    EXPECT_EQ(Open("")->Query("SELECT DB_ID(?)", {shop}).at(0).at(0), std::nullopt);

    const std::string database = Database("X");
    MakeTables(database, 1);
    const pid_t runHolder = Holder(database, varnel::live::kProcedureLock);
    const ProgramResult run = Varnel({"--database", database, "--lock-timeout", "1"});
    Kill(runHolder);
    EXPECT_EQ(run.status, platform::exit_status::kLockTimeout) << run.out << run.err;
    EXPECT_NE(
        run.err.find("Another run holds the procedure lock of database " + database +
                     " on server " + Server().server + ", and it was not let go of within 1 s"),
        std::string::npos)
        << run.err;
    // Expects exactly 0: the run gave up before making any procedure for the one table, t0.
    EXPECT_EQ(Count(database, "zk_t0_SELECT"), 0);
}

}  // namespace
