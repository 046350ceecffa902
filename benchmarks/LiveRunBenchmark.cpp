// A live run against the integration server (SQLSERVER_TEST_SERVER, _USER and _PASSWORD, see
// the README), reached through the server text as varnel-cli takes it, timed at several sizes: the
// catalogue read, the saves and the whole run, against a replay of the run's own script over one
// connection on the same server. Run on demand (never by ctest):
//   export SQLSERVER_TEST_SERVER=127.0.0.1 SQLSERVER_TEST_USER=... SQLSERVER_TEST_PASSWORD=...
//   build/benchmarks/varnel-live-bench [TABLES...]      (default: 60 500 2000)
// Each size gets a throwaway database of TABLES tables of 10 columns, dropped afterwards.
// VARNEL_BENCH_ROUNDS (default 3) sets how many runs and replays are timed; VARNEL_BENCH_DETAIL
// prints each of them and the time of each catalogue statement of the last run.

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <random>
#include <string>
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
        session = std::make_shared<TimingSession>(request);
        opening += Clock::now() - start;
        return session;
    }
    std::shared_ptr<TimingSession> session;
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

RunTimes RunOnce(const testsupport::TestServer& server, const std::string& database) {
    auto connector = std::make_shared<TimingConnector>();
    varnel::live::LiveOptions options;
    options.user = server.user;
    options.password = std::make_shared<const platform::SecretText>(std::string(server.password));
    testsupport::QuietServices services;
    auto run = varnel::GenerateScripts::Create(
        [connector, options]() -> std::shared_ptr<varnel::SQLServer> {
            return std::make_shared<varnel::live::LiveServer>(options, connector);
        },
        services);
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
        times.saving = Seconds(session->saving);
        times.statements = session->StatementCount();
        times.script = session->script;
        times.reads = session->reads;
    }
    return times;
}

// The same statements over one new connection, as a bare client sends them.
double ReplayOnce(const testsupport::TestServer& server, const platform::SecretText& password,
                  const std::string& database, const std::vector<std::string>& script) {
    const auto start = Clock::now();
    platform::sqlserver::SqlServerConnection replay(Request(server, password));
    replay.Execute("USE " + platform::BracketName(database));
    for (const std::string& sql : script) {
        replay.Execute(sql);
    }
    return Seconds(Clock::now() - start);
}

void Measure(const testsupport::TestServer& server, int tables, int rounds) {
    const platform::SecretText password{std::string(server.password)};
    const std::string name = "varnel_bench_" + RandomHex();
    platform::sqlserver::SqlServerConnection admin(Request(server, password));
    admin.Execute("CREATE DATABASE " + platform::BracketName(name));
    admin.Execute("USE " + platform::BracketName(name));
    std::vector<std::string> ddl;
    std::vector<std::string> drops;
    for (int t = 0; t < tables; ++t) {
        const std::string table = "T" + std::to_string(t);
        ddl.push_back(
            "CREATE TABLE dbo." + table +
            " (id int IDENTITY(1,1) NOT NULL PRIMARY KEY, name varchar(50) NULL,"
            " code char(4) NULL DEFAULT ('none'), qty int NULL, price numeric(9,2) NULL,"
            " stamp datetime2(3) NULL DEFAULT (sysutcdatetime()), note nvarchar(200) NULL,"
            " flag bit NULL DEFAULT ((0)), guid uniqueidentifier NULL,"
            " data varbinary(max) NULL)");
        for (const char* kind : {"SELECT", "DELETE", "UPDATE", "INSERT"}) {
            drops.push_back("DROP PROCEDURE dbo.zk_" + table + "_" + kind);
        }
    }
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
                replays.push_back(ReplayOnce(server, password, name, runs.front().script));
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
    std::vector<std::string> tableDrops;
    for (int t = 0; t < tables; ++t) {
        tableDrops.push_back("DROP TABLE dbo.T" + std::to_string(t));
    }
    ExecuteInBatches(admin, tableDrops, 100);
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
    for (int i = 1; i < argc; ++i) {
        sizes.push_back(std::atoi(argv[i]));
    }
    if (sizes.empty()) {
        sizes = {60, 500, 2000};
    }
    try {
        for (const int size : sizes) {
            Measure(*server, size, rounds);
        }
    } catch (const platform::Error& error) {
        std::fprintf(stderr, "Error # %d - %s\n", error.Number(), error.Description().c_str());
        return 1;
    }
    return 0;
}
