// A live run against the integration server (SQLSERVER_TEST_SERVER, _USER and _PASSWORD, see
// the README), reached through the server text as varnel-cli takes it, timed at several sizes: the
// catalogue read, the saves and the whole run, against a replay of the run's own script over one
// connection on the same server. Run on demand (never by ctest):
//   export SQLSERVER_TEST_SERVER=127.0.0.1 SQLSERVER_TEST_USER=... SQLSERVER_TEST_PASSWORD=...
//   build/benchmarks/varnel-live-bench [TABLES...]      (default: 60 500 2000)
// Each size gets a throwaway database of TABLES tables of 10 columns, dropped afterwards.
// VARNEL_BENCH_ROUNDS (default 3) sets how many runs and replays are timed; VARNEL_BENCH_DETAIL
// prints each of them and the time of each catalogue statement of the last run.
//   build/benchmarks/varnel-live-bench --jobs N [TABLES...]   (default: 2000)
// times, each on a fresh database of its own, a run on one connection, a run with its saves over
// N connections (varnel-cli --jobs N) and a bare replay of the one-connection run's script over
// one connection; each database is dropped after its step, and the command in
// VARNEL_BENCH_VACUUM (for Babelfish, a vacuumdb of its PostgreSQL database) is run then, so that
// the server's catalogue holds no dead rows of the round before. The tables are made and
// dropped over several connections at once. Each size prints the medians: the one-connection
// run's own work (its time less the time its session waited for the server) and its catalogue
// read, and the replay's time for its first and its last 1,000 tables, which differ when the
// server's cost of one save grows with the procedures it holds; then the process's peak
// resident memory (VmHWM). VARNEL_BENCH_DETAIL prints each round.

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <exception>
#include <fstream>
#include <memory>
#include <random>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "benchmarks/Rounds.h"
#include "generator/GenerateScripts.h"
#include "generator/live/Connector.h"
#include "generator/live/LiveServer.h"
#include "generator/live/OdbcSession.h"
#include "platform/Error.h"
#include "platform/SqlName.h"
#include "platform/odbc/Environment.h"
#include "platform/sqlserver/SqlServerConnection.h"
#include "platform/sqlserver/SqlServerDriver.h"
#include "tests/support/QuietServices.h"
#include "tests/support/TestServer.h"

namespace {

using Clock = std::chrono::steady_clock;

double Seconds(Clock::duration d) {
    return std::chrono::duration<double>(d).count();
}

// Forwards to a real session and keeps the time spent reading and saving, and every save.
class TimingSession : public varnel::live::Session {
public:
    explicit TimingSession(const platform::sqlserver::ConnectionRequest& request)
        : inner_(std::make_shared<varnel::live::OdbcSession>(request)) {}
    void UseDatabase(const std::string& database) override {
        const auto start = Clock::now();
        inner_->UseDatabase(database);
        reading += Clock::now() - start;
    }
    std::vector<Row> Query(const std::string& sql) override {
        const auto start = Clock::now();
        auto rows = inner_->Query(sql);
        const auto spent = Clock::now() - start;
        reading += spent;
        reads.emplace_back(sql.substr(0, sql.find('\n')), spent);
        return rows;
    }
    void Execute(const std::string& sql) override {
        script.push_back(sql);
        const auto start = Clock::now();
        inner_->Execute(sql);
        saving += Clock::now() - start;
    }
    std::uint64_t StatementCount() const override { return inner_->StatementCount(); }
    platform::sqlserver::ServerProduct Product() override {
        const auto start = Clock::now();
        const auto product = inner_->Product();
        reading += Clock::now() - start;
        return product;
    }

    Clock::duration reading{};
    Clock::duration saving{};
    std::vector<std::string> script;
    std::vector<std::pair<std::string, Clock::duration>> reads;

private:
    std::shared_ptr<varnel::live::OdbcSession> inner_;
};

class TimingConnector : public varnel::live::Connector {
public:
    TimingConnector() = default;
    std::vector<DataSource> DataSources() override { return {}; }
    std::vector<std::string> Drivers() override { return {"FreeTDS"}; }
    std::shared_ptr<varnel::live::Session> Open(
        const platform::sqlserver::ConnectionRequest& request) override {
        const auto start = Clock::now();
        auto opened = std::make_shared<TimingSession>(request);
        opening += Clock::now() - start;
        // The run's own connection is the first; the save connections follow.
        if (!session) {
            session = opened;
        }
        sessions.push_back(opened);
        return opened;
    }
    std::shared_ptr<TimingSession> session;
    std::vector<std::shared_ptr<TimingSession>> sessions;
    Clock::duration opening{};
};

std::string RandomHex() {
    std::random_device device;
    std::mt19937_64 engine(device());
    char text[17];
    std::snprintf(text, sizeof text, "%016llx", static_cast<unsigned long long>(engine()));
    return text;
}

// Runs `statements` in batches of `size`, one batch per statement sent.
void ExecuteInBatches(platform::sqlserver::SqlServerConnection& connection,
                      const std::vector<std::string>& statements, std::size_t size) {
    for (std::size_t i = 0; i < statements.size(); i += size) {
        std::string batch;
        for (std::size_t j = i; j < statements.size() && j < i + size; ++j) {
            batch += statements[j] + ";\n";
        }
        connection.Execute(batch);
    }
}

// The request that reaches the integration server as varnel-cli --server does.
platform::sqlserver::ConnectionRequest Request(const testsupport::TestServer& server,
                                               const platform::SecretText& password) {
    platform::sqlserver::ConnectionRequest request;
    request.target = platform::sqlserver::ServerTarget::Parse(server.server);
    request.driver = platform::sqlserver::ChooseDriver(platform::odbc::Environment().Drivers());
    request.user = server.user;
    request.password = &password;
    return request;
}

// One run of the generator: its whole time, the time its session spent reading and saving, and
// what it saved.
struct RunTimes {
    double whole = 0;
    double open = 0;
    double reading = 0;
    double saving = 0;
    bool completed = false;
    unsigned long long statements = 0;
    std::vector<std::string> script;
    std::vector<std::pair<std::string, Clock::duration>> reads;
};

RunTimes RunOnce(const testsupport::TestServer& server, const std::string& database,
                 std::size_t jobs = 1) {
    auto connector = std::make_shared<TimingConnector>();
    varnel::live::LiveOptions options;
    options.user = server.user;
    options.password = std::make_shared<const platform::SecretText>(std::string(server.password));
    testsupport::QuietServices services;
    varnel::GenerationOptions generation;
    generation.saveConnections = jobs;
    auto run = varnel::GenerateScripts::Create(
        [connector, options]() -> std::shared_ptr<varnel::SQLServer> {
            return std::make_shared<varnel::live::LiveServer>(options, connector);
        },
        services, generation);
    RunTimes times;
    const auto start = Clock::now();
    times.completed = run->Execute(server.server, database);
    times.whole = Seconds(Clock::now() - start);
    for (const std::string& message : services.messages) {
        std::fprintf(stderr, "%s\n", message.c_str());
    }
    times.open = Seconds(connector->opening);
    if (const auto& session = connector->session) {
        times.reading = Seconds(session->reading);
        times.reads = session->reads;
    }
    for (const auto& each : connector->sessions) {
        times.saving = std::max(times.saving, Seconds(each->saving));
        times.statements += each->StatementCount();
        times.script.insert(times.script.end(), each->script.begin(), each->script.end());
    }
    return times;
}

// The time of a replay, whole and for each successive slice of its statements.
struct ReplayTimes {
    double whole = 0;
    std::vector<double> slices;
};

// The same statements over one new connection, as a bare client sends them; the time of each
// `slice` statements is kept as well.
ReplayTimes ReplayOnce(const testsupport::TestServer& server, const platform::SecretText& password,
                       const std::string& database, const std::vector<std::string>& script,
                       std::size_t slice = 0) {
    ReplayTimes times;
    const auto start = Clock::now();
    auto sliceStart = start;
    platform::sqlserver::SqlServerConnection replay(Request(server, password));
    replay.Execute("USE " + platform::BracketName(database));
    std::size_t sent = 0;
    for (const std::string& sql : script) {
        // The run's lock is the run's own: a bare client takes none, so it lets go of none.
        if (sql.rfind("EXEC sp_releaseapplock", 0) == 0) {
            continue;
        }
        replay.Execute(sql);
        if (slice != 0 && ++sent % slice == 0) {
            const auto now = Clock::now();
            times.slices.push_back(Seconds(now - sliceStart));
            sliceStart = now;
        }
    }
    times.whole = Seconds(Clock::now() - start);
    return times;
}

// The table definitions of a database of `tables` tables of 10 columns.
std::vector<std::string> TableDefinitions(int tables) {
    std::vector<std::string> ddl;
    for (int t = 0; t < tables; ++t) {
        const std::string table = "T" + std::to_string(t);
        ddl.push_back(
            "CREATE TABLE dbo." + table +
            " (id int IDENTITY(1,1) NOT NULL PRIMARY KEY, name varchar(50) NULL,"
            " code char(4) NULL DEFAULT ('none'), qty int NULL, price numeric(9,2) NULL,"
            " stamp datetime2(3) NULL DEFAULT (sysutcdatetime()), note nvarchar(200) NULL,"
            " flag bit NULL DEFAULT ((0)), guid uniqueidentifier NULL,"
            " data varbinary(max) NULL)");
    }
    return ddl;
}

// The drops of the four procedures a run makes for each of `tables` tables, of any it made.
std::vector<std::string> ProcedureDrops(int tables) {
    std::vector<std::string> drops;
    for (int t = 0; t < tables; ++t) {
        for (const char* kind : {"SELECT", "DELETE", "UPDATE", "INSERT"}) {
            drops.push_back("DROP PROCEDURE IF EXISTS dbo.zk_T" + std::to_string(t) + "_" + kind);
        }
    }
    return drops;
}

// The drops of the tables of TableDefinitions(tables).
std::vector<std::string> TableDrops(int tables) {
    std::vector<std::string> drops;
    for (int t = 0; t < tables; ++t) {
        drops.push_back("DROP TABLE dbo.T" + std::to_string(t));
    }
    return drops;
}

// Runs `statements` in database `database`, in batches of `size`, over several connections at
// once: otherwise making and clearing the tables is the longest part of a round.
void ExecuteSpread(const platform::sqlserver::ConnectionRequest& request,
                   const std::string& database, const std::vector<std::string>& statements,
                   std::size_t size) {
    constexpr std::size_t kConnections = 8;
    std::vector<std::exception_ptr> failures(kConnections);
    std::vector<std::thread> threads;
    for (std::size_t c = 0; c < kConnections; ++c) {
        threads.emplace_back([&, c] {
            try {
                platform::sqlserver::SqlServerConnection connection(request);
                connection.Execute("USE " + platform::BracketName(database));
                std::vector<std::string> share;
                for (std::size_t i = c; i < statements.size(); i += kConnections) {
                    share.push_back(statements[i]);
                }
                ExecuteInBatches(connection, share, size);
            } catch (...) {
                failures[c] = std::current_exception();
            }
        });
    }
    for (std::thread& thread : threads) {
        thread.join();
    }
    for (const std::exception_ptr& failure : failures) {
        if (failure) {
            std::rethrow_exception(failure);
        }
    }
}

// A new database of `tables` tables, its name returned.
std::string FreshDatabase(platform::sqlserver::SqlServerConnection& admin,
                          const platform::sqlserver::ConnectionRequest& request, int tables) {
    const std::string name = "varnel_bench_" + RandomHex();
    admin.Execute("CREATE DATABASE " + platform::BracketName(name));
    ExecuteSpread(request, name, TableDefinitions(tables), 50);
    return name;
}

// Drops database `name` of `tables` tables, and vacuums the server's catalogue as
// VARNEL_BENCH_VACUUM says.
void DropDatabase(platform::sqlserver::SqlServerConnection& admin,
                  const platform::sqlserver::ConnectionRequest& request, const std::string& name,
                  int tables) {
    // Babelfish runs out of lock space dropping a database of thousands of objects at once, so
    // the run's procedures and then the tables go first, a batch at a time.
    ExecuteSpread(request, name, ProcedureDrops(tables), 100);
    ExecuteSpread(request, name, TableDrops(tables), 100);
    admin.Execute("DROP DATABASE " + platform::BracketName(name));
    if (const char* vacuum = std::getenv("VARNEL_BENCH_VACUUM"); vacuum && *vacuum) {
        if (std::system(vacuum) != 0) {
            std::fprintf(stderr, "VARNEL_BENCH_VACUUM failed: %s\n", vacuum);
        }
    }
}

// The process's peak resident memory, in kB, from /proc/self/status.
long PeakResidentKb() {
    std::ifstream status("/proc/self/status");
    for (std::string line; std::getline(status, line);) {
        if (line.rfind("VmHWM:", 0) == 0) {
            return std::atol(line.c_str() + 6);
        }
    }
    return -1;
}

// One connection, `jobs` connections and a bare replay, each on a fresh database, in turns. Of
// the one-connection run, the time that its session waited for the server is set apart from the
// rest (the run's own work: connecting, scripting and deciding each save); and the replay's time
// for its first and its last 1,000 tables shows how the server's cost of one save changes as the
// server's procedures grow in number.
void MeasureJobs(const testsupport::TestServer& server, int tables, int rounds, std::size_t jobs) {
    const platform::SecretText password{std::string(server.password)};
    const platform::sqlserver::ConnectionRequest request = Request(server, password);
    platform::sqlserver::SqlServerConnection admin(request);
    // One slice per 1,000 tables: their four saves each.
    constexpr std::size_t kSlice = 4000;
    std::vector<double> ones;
    std::vector<double> ownTimes;
    std::vector<double> reads;
    std::vector<double> manys;
    std::vector<double> replays;
    std::vector<double> firstSlices;
    std::vector<double> lastSlices;
    bool same = true;
    for (int round = 0; round < rounds; ++round) {
        std::string name = FreshDatabase(admin, request, tables);
        const RunTimes one = RunOnce(server, name);
        DropDatabase(admin, request, name, tables);
        ones.push_back(one.whole);
        ownTimes.push_back(one.whole - one.reading - one.saving);
        reads.push_back(one.reading);

        name = FreshDatabase(admin, request, tables);
        const RunTimes many = RunOnce(server, name, jobs);
        DropDatabase(admin, request, name, tables);
        manys.push_back(many.whole);
        same = same && one.completed && many.completed && many.script.size() == one.script.size();

        name = FreshDatabase(admin, request, tables);
        const ReplayTimes replay = ReplayOnce(server, password, name, one.script, kSlice);
        DropDatabase(admin, request, name, tables);
        replays.push_back(replay.whole);
        if (!replay.slices.empty()) {
            firstSlices.push_back(replay.slices.front());
            lastSlices.push_back(replay.slices.back());
        }
        if (std::getenv("VARNEL_BENCH_DETAIL")) {
            std::printf(
                "  round %d: one %.3f s (server's reads %.3f s, saves %.3f s), --jobs %zu %.3f s,"
                " replay %.3f s (per 1,000 tables:",
                round, one.whole, one.reading, one.saving, jobs, many.whole, replay.whole);
            for (const double each : replay.slices) {
                std::printf(" %.2f", each);
            }
            std::printf(")\n");
            std::fflush(stdout);
        }
    }
    const double one = benchsupport::Median(ones);
    const double many = benchsupport::Median(manys);
    const double replay = benchsupport::Median(replays);
    std::printf(
        "%6d tables%s, median of %d, %u cores: one connection %7.3f s (own work %6.3f s,"
        " catalogue read %6.3f s), --jobs %zu %7.3f s, replay on one connection %7.3f s"
        " (first 1,000 tables %6.3f s, last %6.3f s); jobs/replay %.2f, one/replay %.2f;"
        " peak RSS %ld kB\n",
        tables, same ? "" : " (a run incomplete or different)", rounds,
        std::thread::hardware_concurrency(), one, benchsupport::Median(ownTimes),
        benchsupport::Median(reads), jobs, many, replay, benchsupport::Median(firstSlices),
        benchsupport::Median(lastSlices), many / replay, one / replay, PeakResidentKb());
    std::fflush(stdout);
}

void Measure(const testsupport::TestServer& server, int tables, int rounds) {
    const platform::SecretText password{std::string(server.password)};
    const std::string name = "varnel_bench_" + RandomHex();
    platform::sqlserver::SqlServerConnection admin(Request(server, password));
    admin.Execute("CREATE DATABASE " + platform::BracketName(name));
    admin.Execute("USE " + platform::BracketName(name));
    const std::vector<std::string> ddl = TableDefinitions(tables);
    const std::vector<std::string> drops = ProcedureDrops(tables);
    ExecuteInBatches(admin, ddl, 50);

    // Runs and replays take turns in the order run, replay, replay, run, run, ..., each on a
    // database without the procedures, so that neither always comes first on a server that
    // drifts; the medians are compared.
    std::vector<RunTimes> runs;
    std::vector<double> replays;
    for (int round = 0; round < rounds; ++round) {
        for (int step = 0; step < 2; ++step) {
            if (benchsupport::FirstOfPairAt(round, step)) {
                runs.push_back(RunOnce(server, name));
            } else {
                replays.push_back(ReplayOnce(server, password, name, runs.front().script).whole);
            }
            ExecuteInBatches(admin, drops, 100);
        }
    }

    const auto median = [&](double RunTimes::*member) {
        std::vector<double> values;
        for (const RunTimes& run : runs) {
            values.push_back(run.*member);
        }
        return benchsupport::Median(values);
    };
    bool completed = true;
    for (const RunTimes& run : runs) {
        completed = completed && run.completed && run.script == runs.front().script;
    }
    const double whole = median(&RunTimes::whole);
    const double replay = benchsupport::Median(replays);
    std::printf(
        "%6d tables%s, median of %d: open %6.3f s, catalogue read %6.3f s, saves %7.3f s (%zu),"
        " whole run %7.3f s (%llu statements); replay %7.3f s; run/replay %.2f\n",
        tables, completed ? "" : " (a run incomplete or different)", rounds,
        median(&RunTimes::open), median(&RunTimes::reading), median(&RunTimes::saving),
        runs.front().script.size(), whole, runs.front().statements, replay, whole / replay);
    if (std::getenv("VARNEL_BENCH_DETAIL")) {
        for (std::size_t i = 0; i < runs.size(); ++i) {
            std::printf(
                "  run %zu: whole %.3f s, open %.3f s, reads %.3f s, saves %.3f s; replay %.3f s\n",
                i, runs[i].whole, runs[i].open, runs[i].reading, runs[i].saving,
                i < replays.size() ? replays[i] : 0.0);
        }
        for (const auto& [sql, spent] : runs.back().reads) {
            std::printf("  %7.1f ms  %s\n", Seconds(spent) * 1000, sql.c_str());
        }
    }
    std::fflush(stdout);
    // Babelfish runs out of lock space dropping a database of thousands of objects at once.
    ExecuteInBatches(admin, TableDrops(tables), 100);
    admin.Execute("USE master");
    admin.Execute("DROP DATABASE " + platform::BracketName(name));
}

}  // namespace

int main(int argc, char** argv) {
    const auto server = testsupport::TestServer::FromEnvironment();
    if (!server) {
        std::fprintf(stderr, "%s\n", testsupport::TestServer::kSkipMessage);
        return 2;
    }
    const int rounds = benchsupport::RoundsFrom("VARNEL_BENCH_ROUNDS");
    std::vector<int> sizes;
    std::size_t jobs = 0;
    int first = 1;
    if (argc > 2 && std::string(argv[1]) == "--jobs") {
        jobs = static_cast<std::size_t>(std::atoi(argv[2]));
        first = 3;
    }
    for (int i = first; i < argc; ++i) {
        sizes.push_back(std::atoi(argv[i]));
    }
    if (sizes.empty()) {
        sizes = jobs != 0 ? std::vector<int>{2000} : std::vector<int>{60, 500, 2000};
    }
    try {
        for (const int size : sizes) {
            if (jobs != 0) {
                MeasureJobs(*server, size, rounds, jobs);
            } else {
                Measure(*server, size, rounds);
            }
        }
    } catch (const platform::Error& error) {
        std::fprintf(stderr, "Error # %d - %s\n", error.Number(), error.Description().c_str());
        return 1;
    }
    return 0;
}
