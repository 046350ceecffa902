// On demand, not a test: a deploy against the integration server (SQLSERVER_TEST_SERVER, _USER
// and _PASSWORD, see the README) timed against a bare client that sends the same creation
// statements over one connection per database, the same deploy without and holding the server's
// deployment lock, and four deploys at once (four disjoint sets of
// databases on the one server, each run as brindle-cli --parallel runs a server) against one;
// for that pair the databases are made beforehand (see Bench::Create).
// Also times each existence query form that a Babelfish server is asked, the earlier
// catalogue-view forms among them. Skips when the variables are unset.
//   brindle-live-bench [DATABASES TABLES]      (default: 2 40, a procedure per table)
// BRINDLE_BENCH_ROUNDS (default 3) sets how many times each pair is timed; medians are compared.
// Every database made here has a name unique to this process and is dropped afterwards.
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "benchmarks/Rounds.h"
#include "deploy/DeploymentDialect.h"
#include "deploy/DeploymentObserver.h"
#include "deploy/DeploymentOptions.h"
#include "deploy/DeploymentRun.h"
#include "deploy/KnownObjects.h"
#include "platform/Error.h"
#include "platform/ado/Connection.h"
#include "platform/ado/Recordset.h"
#include "tests/deploy/TestArguments.h"
#include "tests/support/TestServer.h"

namespace {

using Clock = std::chrono::steady_clock;

double Seconds(Clock::duration d) {
    return std::chrono::duration<double>(d).count();
}

double Time(const std::function<void()>& work) {
    const auto start = Clock::now();
    work();
    return Seconds(Clock::now() - start);
}

struct Bench {
    testsupport::TestServer server;
    int databases = 2;
    int tables = 40;
    std::string tag = "BrindleBench" + std::to_string(::getpid());

    platform::SecretText password;

    //! The login's values for `database` (empty: the server itself); they point at `password`.
    platform::ado::OleDbProperties Login(const std::string& database) const {
        return {server.server, database, server.user, &password};
    }

    std::string Database(int set, int d) const {
        return tag + "S" + std::to_string(set) + "D" + std::to_string(d);
    }

    //! The description of one set of databases: each with its tables and a procedure per table.
    std::string Description(int set) const {
        std::string xml = "<Objects>";
        for (int d = 0; d < databases; ++d) {
            xml += "<Database name=\"" + Database(set, d) + "\">";
            for (int t = 0; t < tables; ++t) {
                const std::string table = "T" + std::to_string(t);
                xml += "<Table name=\"" + table +
                       "\"><Field name=\"Id\" type=\"int NOT NULL PRIMARY KEY\"/>"
                       "<Field name=\"Name\" type=\"nvarchar(100) NOT NULL\"/>"
                       "<Field name=\"Amount\" type=\"decimal(9,2) NULL\"/>"
                       "<Field name=\"At\" type=\"datetime NULL\"/></Table>"
                       "<Procedure name=\"List" +
                       table + "\">SELECT Id, Name FROM " + table + "</Procedure>";
            }
            xml += "</Database>";
        }
        return xml + "</Objects>";
    }

    //! Makes the databases of `set` beforehand: one Babelfish instance cannot create databases
    //! for several sessions at once ("tuple concurrently updated"), which separate servers
    //! never ask of it.
    void Create(int set) const {
        auto connection = brindle::SqlServerConnectionFactory()();
        connection->Open(Login(""));
        for (int d = 0; d < databases; ++d) {
            connection->Execute("CREATE DATABASE [" + Database(set, d) + "]");
        }
    }

    void Drop(int set) const {
        auto connection = brindle::SqlServerConnectionFactory()();
        connection->Open(Login(""));
        for (int d = 0; d < databases; ++d) {
            try {
                connection->Execute("DROP DATABASE [" + Database(set, d) + "]");
            } catch (const platform::Error&) {
                // not made
            }
        }
    }
};

//! The creation statements of a deploy to an empty server, each with its database.
struct Statement {
    std::string database;
    brindle::ObjectKind kind;
    std::string text;
};

class StatementCollector : public brindle::DeploymentObserver {
public:
    void ObjectSettled(const brindle::DeployedObject& object) override {
        statements.push_back({object.database, object.kind, object.statement});
    }
    void RunFailed(const brindle::DeploymentFailure& failure) override {
        std::fprintf(stderr, "dry run failed: %s\n", failure.description.c_str());
    }
    std::vector<Statement> statements;
};

//! Where a run's time goes: opens (the login, and the server's first answer on a new session
//! within it), creation statements, and every other statement.
struct Spent {
    double open = 0;
    double create = 0;
    double query = 0;
    int opens = 0;
    int creates = 0;
    int queries = 0;
    //! statement text (its parameters aside) -> count and time, for the other statements
    std::map<std::string, std::pair<int, double>> byText;
};

class TimingConnection : public platform::ado::Connection {
public:
    explicit TimingConnection(Spent& spent)
        : inner_(brindle::SqlServerConnectionFactory()()), spent_(spent) {}
    void Open(const platform::ado::OleDbProperties& properties) override {
        spent_.open += Time([&] { inner_->Open(properties); });
        ++spent_.opens;
    }
    std::unique_ptr<platform::ado::Recordset> Execute(
        const std::string& text, const std::vector<std::string>& parameters) override {
        std::unique_ptr<platform::ado::Recordset> result;
        const double seconds = Time([&] { result = inner_->Execute(text, parameters); });
        if (text.rfind("CREATE", 0) == 0) {
            spent_.create += seconds;
            ++spent_.creates;
        } else {
            spent_.query += seconds;
            ++spent_.queries;
            auto& [count, total] = spent_.byText[text];
            ++count;
            total += seconds;
        }
        return result;
    }
    std::vector<Row> Query(const std::string& text,
                           const std::vector<std::string>& parameters) override {
        std::vector<Row> rows;
        const double seconds = Time([&] { rows = inner_->Query(text, parameters); });
        spent_.query += seconds;
        ++spent_.queries;
        auto& [count, total] = spent_.byText[text];
        ++count;
        total += seconds;
        return rows;
    }
    void Close() override { inner_->Close(); }
    bool IsOpen() const override { return inner_->IsOpen(); }
    platform::ado::ServerProduct Product() override {
        platform::ado::ServerProduct product{};
        const double seconds = Time([&] { product = inner_->Product(); });
        spent_.query += seconds;
        ++spent_.queries;
        auto& [count, total] = spent_.byText["(which product)"];
        ++count;
        total += seconds;
        return product;
    }

private:
    std::unique_ptr<platform::ado::Connection> inner_;
    Spent& spent_;
};

void Print(const char* label, const Spent& spent) {
    std::printf("  %-28s opens %d: %.3f s, creations %d: %.3f s, other statements %d: %.3f s\n",
                label, spent.opens, spent.open, spent.creates, spent.create, spent.queries,
                spent.query);
    for (const auto& [text, use] : spent.byText) {
        std::printf("    %4d x %7.2f ms  %.90s\n", use.first, use.second * 1000 / use.first,
                    text.c_str());
    }
}

//! Tells where a run failed.
class FailureStep : public brindle::DeploymentObserver {
public:
    void ObjectSettled(const brindle::DeployedObject&) override {}
    void RunFailed(const brindle::DeploymentFailure& failure) override { step = failure.step; }
    std::string step;
};

//! A deploy as the component runs it, holding the server's deployment lock when `locked`.
std::string Deploy(const Bench& bench, const std::string& file, Spent* spent = nullptr,
                   bool locked = false) {
    const brindle::test::TestArguments arguments({bench.server.server}, bench.server.user,
                                                 bench.server.password);
    FailureStep failure;
    const brindle::ConnectionFactory timed =
        [spent]() -> std::unique_ptr<platform::ado::Connection> {
        return std::make_unique<TimingConnection>(*spent);
    };
    brindle::DeploymentOptions options;
    options.observer = &failure;
    if (locked) {
        options.lockTimeout = brindle::kDefaultLockTimeout;
    }
    const std::string result = brindle::RunDeployment(
        file, arguments, spent != nullptr ? timed : brindle::SqlServerConnectionFactory(), options);
    return failure.step.empty() ? result : result + " (at " + failure.step + ")";
}

//! Sends `statements` as a client would that knows nothing is there: one connection per
//! database, each database's statements on its own connection.
void BareClient(const Bench& bench, const std::vector<Statement>& statements, Spent& spent) {
    auto connection = std::make_unique<TimingConnection>(spent);
    connection->Open(bench.Login(""));
    for (const Statement& statement : statements) {
        connection->Execute(statement.text, {});
        if (statement.kind == brindle::ObjectKind::Database) {
            connection->Close();
            connection->Open(bench.Login(statement.database));
        }
    }
}

void TimeQueries(const Bench& bench, const std::string& database) {
    auto connection = brindle::SqlServerConnectionFactory()();
    connection->Open(bench.Login(database));
    const bool babelfish = connection->Product() == platform::ado::ServerProduct::Babelfish;
    std::vector<std::string> tables;
    for (int t = 0; t < 40; ++t) {
        tables.push_back("T" + std::to_string(t));
    }
    const brindle::KnownObjects known(database, {"dbo", "guest"}, "dbo");
    std::vector<std::string> names;
    for (const std::string& table : tables) {
        for (std::string& name : known.Lookups(table)) {
            names.push_back(std::move(name));
        }
    }
    const brindle::ExistenceQuery together =
        brindle::DeploymentDialect::For(platform::ado::ServerProduct::Babelfish)
            .ObjectsQuery(names);
    struct Form {
        const char* label;
        std::string text;
        std::vector<std::string> parameters;
        bool babelfishOnly;
    };
    const std::vector<Form> forms = {
        {"sys.databases, LOWER (before)",
         "SELECT * FROM sys.databases WHERE LOWER(name)=LOWER(?)",
         {database},
         true},
        {"DB_ID, row when found (before)", "SELECT 1 WHERE DB_ID(?) IS NOT NULL", {database}, true},
        {"DB_ID value (now, Babelfish)", "SELECT DB_ID(?)", {database}, true},
        {"sysDatabases (SQL Server)",
         "SELECT * FROM Master.DBO.sysDatabases WHERE Name=?",
         {database},
         false},
        {"<db>.sys.objects, LOWER (before)",
         "SELECT * FROM [" + database + "].sys.objects WHERE LOWER(name)=LOWER(?)",
         {"T7"},
         true},
        {"sys.objects, exact name", "SELECT * FROM sys.objects WHERE name=?", {"T7"}, false},
        {"sys.schemas", "SELECT name FROM sys.schemas", {}, false},
        {"OBJECT_ID per schema (one object)",
         "SELECT 1 WHERE OBJECT_ID(?) IS NOT NULL OR OBJECT_ID(?) IS NOT NULL",
         {"[dbo].[T7]", "[guest].[T7]"},
         true},
        {"OBJECT_IDs of 40 tables (now, Babelfish)", together.text, together.parameters, true},
        {"<db>.DBO.sysObjects (SQL Server)",
         "SELECT * FROM [" + database + "].DBO.sysObjects WHERE Name=?",
         {"T7"},
         false},
    };
    constexpr int kRepeat = 50;
    // Babelfish's parser learns each form of statement anew in every session: the first of a
    // form, after one other statement, costs far more than the next.
    std::printf(
        "existence query forms on the database's own connection: the first on a new session "
        "(after one other statement), and the mean of %d more:\n",
        kRepeat);
    for (const Form& form : forms) {
        if (form.babelfishOnly && !babelfish) {
            continue;
        }
        try {
            auto fresh = brindle::SqlServerConnectionFactory()();
            fresh->Open(bench.Login(database));
            fresh->Execute("SELECT 1", {});
            const double first = Time([&] { fresh->Query(form.text, form.parameters); });
            const double seconds = Time([&] {
                for (int i = 0; i < kRepeat; ++i) {
                    connection->Query(form.text, form.parameters);
                }
            });
            std::printf("  %-42s %7.2f ms first, %7.2f ms then\n", form.label, first * 1000,
                        seconds * 1000 / kRepeat);
        } catch (const platform::Error& error) {
            std::printf("  %-42s refused: %s\n", form.label, error.Description().c_str());
        }
    }
}

}  // namespace

int main(int argc, char** argv) {
    const auto server = testsupport::TestServer::FromEnvironment();
    if (!server) {
        std::printf("skipped: %s\n", testsupport::TestServer::kSkipMessage);
        return 0;
    }
    Bench bench{*server, 2, 40, "BrindleBench" + std::to_string(::getpid()),
                platform::SecretText(std::string(server->password))};
    if (argc == 3) {
        bench.databases = std::atoi(argv[1]);
        bench.tables = std::atoi(argv[2]);
    }
    constexpr int kSets = 4;
    brindle::test::FixtureDirectory files;
    std::vector<std::string> descriptions;
    for (int set = 0; set < kSets; ++set) {
        descriptions.push_back(
            files.Write("set" + std::to_string(set) + ".xml", bench.Description(set)));
    }
    std::printf("%d databases x %d tables, a procedure each, on %s\n", bench.databases,
                bench.tables, server->server.c_str());
    try {
        // The statements, as a dry run against the empty server gives them.
        StatementCollector collector;
        const brindle::test::TestArguments arguments({server->server}, server->user,
                                                     server->password);
        brindle::DeploymentOptions dry;
        dry.dryRun = true;
        dry.observer = &collector;
        brindle::RunDeployment(descriptions[0], arguments, brindle::SqlServerConnectionFactory(),
                               dry);

        // Each pair is timed BRINDLE_BENCH_ROUNDS times (default 3), taking turns in the order
        // A, B, B, A, A, ..., so that neither always comes first on a server that drifts; the
        // medians are compared. The breakdowns are the first round's.
        const int rounds = benchsupport::RoundsFrom("BRINDLE_BENCH_ROUNDS");
        std::vector<double> bares;
        std::vector<double> deploys;
        Spent bareSpent;
        Spent deploySpent;
        Spent againSpent;
        double again = 0;
        for (int round = 0; round < rounds; ++round) {
            for (int step = 0; step < 2; ++step) {
                if (benchsupport::FirstOfPairAt(round, step)) {
                    Spent spent;
                    bares.push_back(Time([&] { BareClient(bench, collector.statements, spent); }));
                    if (round == 0) {
                        bareSpent = spent;
                    }
                } else {
                    Spent spent;
                    std::string result;
                    deploys.push_back(
                        Time([&] { result = Deploy(bench, descriptions[0], &spent); }));
                    if (result != "Success") {
                        bench.Drop(0);
                        std::printf("deploy failed: %s\n", result.c_str());
                        return 1;
                    }
                    if (round == 0) {
                        deploySpent = spent;
                        again = Time([&] { Deploy(bench, descriptions[0], &againSpent); });
                        TimeQueries(bench, bench.Database(0, 0));
                    }
                }
                bench.Drop(0);
            }
        }

        // What the deployment lock costs: the same deploy without it and holding it.
        std::vector<double> unlockedRuns;
        std::vector<double> lockedRuns;
        Spent lockedSpent;
        Deploy(bench, descriptions[0], &lockedSpent, true);
        bench.Drop(0);
        for (int round = 0; round < rounds; ++round) {
            for (int step = 0; step < 2; ++step) {
                const bool locked = !benchsupport::FirstOfPairAt(round, step);
                std::string result;
                (locked ? lockedRuns : unlockedRuns).push_back(Time([&] {
                    result = Deploy(bench, descriptions[0], nullptr, locked);
                }));
                bench.Drop(0);
                if (result != "Success") {
                    std::printf("deploy failed: %s\n", result.c_str());
                    return 1;
                }
            }
        }

        // Four servers at once, each its own run with its own connection and password copy,
        // against one, both into databases made beforehand (see Bench::Create).
        std::vector<double> singles;
        std::vector<double> parallels;
        for (int round = 0; round < rounds; ++round) {
            for (int step = 0; step < 2; ++step) {
                if (benchsupport::FirstOfPairAt(round, step)) {
                    bench.Create(0);
                    std::string one;
                    singles.push_back(Time([&] { one = Deploy(bench, descriptions[0]); }));
                    bench.Drop(0);
                    if (one != "Success") {
                        std::printf("deploy into existing databases failed: %s\n", one.c_str());
                        return 1;
                    }
                    continue;
                }
                for (int set = 0; set < kSets; ++set) {
                    bench.Create(set);
                }
                std::vector<std::string> results(kSets);
                parallels.push_back(Time([&] {
                    std::vector<std::jthread> workers;
                    for (int set = 0; set < kSets; ++set) {
                        workers.emplace_back(
                            [&, set] { results[set] = Deploy(bench, descriptions[set]); });
                    }
                }));
                bool failed = false;
                for (int set = 0; set < kSets; ++set) {
                    bench.Drop(set);
                    if (results[set] != "Success") {
                        std::printf("parallel deploy %d failed: %s\n", set, results[set].c_str());
                        failed = true;
                    }
                }
                if (failed) {
                    return 1;
                }
            }
        }
        const double bare = benchsupport::Median(bares);
        const double deploy = benchsupport::Median(deploys);
        const double single = benchsupport::Median(singles);
        const double parallel = benchsupport::Median(parallels);

        std::printf("%zu creation statements; medians of %d rounds\n", collector.statements.size(),
                    rounds);
        std::printf("each round, bare client / deploy / one server / 4 at once:");
        for (int round = 0; round < rounds; ++round) {
            std::printf("  %.3f %.3f %.3f %.3f", bares[round], deploys[round], singles[round],
                        parallels[round]);
        }
        std::printf("\n");
        std::printf("bare client:                    %7.3f s\n", bare);
        std::printf("deploy to an empty server:      %7.3f s  (%.2fx the bare client)\n", deploy,
                    deploy / bare);
        std::printf("deploy again, all there:        %7.3f s\n", again);
        std::printf("where the time went:\n");
        Print("bare client", bareSpent);
        Print("deploy", deploySpent);
        Print("deploy again", againSpent);
        Print("deploy holding the lock", lockedSpent);
        const double unlocked = benchsupport::Median(unlockedRuns);
        const double lockedDeploy = benchsupport::Median(lockedRuns);
        std::printf("each round, without the lock / holding it:");
        for (int round = 0; round < rounds; ++round) {
            std::printf("  %.3f %.3f", unlockedRuns[round], lockedRuns[round]);
        }
        std::printf("\n");
        std::printf("deploy without the lock:        %7.3f s\n", unlocked);
        std::printf("deploy holding the lock:        %7.3f s  (%.3fx without it)\n", lockedDeploy,
                    lockedDeploy / unlocked);
        std::printf("into existing empty databases:  %7.3f s  one server\n", single);
        std::printf("4 servers at once (--parallel): %7.3f s  (%.2fx one server)\n", parallel,
                    parallel / single);
    } catch (const platform::Error& error) {
        std::fprintf(stderr, "failed: %s\n", error.Description().c_str());
        for (int set = 0; set < kSets; ++set) {
            bench.Drop(set);
        }
        return 1;
    }
    return 0;
}
