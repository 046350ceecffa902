// A run whose saves go out over several connections: the rows, scripts and failures it records
// are those of a one-connection run over the same catalogue, whatever order the connections
// finish in; a lost connection ends the run at its table; a stop finishes the tables in hand.

#include "generator/GenerateScripts.h"

#include "generator/ResultsTable.h"
#include "generator/catalogue/ProcedureSaver.h"
#include "platform/Errors.h"

#include "FakeCatalogue.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <future>
#include <mutex>
#include <set>
#include <string>
#include <thread>
#include <vector>

namespace {

using varnel::GenerateScripts;

//! What the save connections of one run did, seen from every one of their threads.
struct SaverRecord {
    std::mutex mutex;
    //! "Create(owner.name)", "Alter(owner.name)", "Grant(owner.name TO role)" in the order sent.
    std::vector<std::string> sent;
    //! The threads that sent statements.
    std::set<std::thread::id> threads;
    std::atomic<int> tablesBegun{0};

    void Add(const std::string& entry) {
        const std::lock_guard lock(mutex);
        sent.push_back(entry);
        threads.insert(std::this_thread::get_id());
    }
};

//! A save connection that answers as FakeStoredProcedures does for the same store (its refusals,
//! its existing procedures), waiting a little for some names so that later tables finish first.
class FakeSaver : public varnel::ProcedureSaver {
public:
    FakeSaver(const fake::ProcedureStore& store, SaverRecord& record,
              std::function<void(const std::string& name)> before)
        : store_(store), record_(record), before_(std::move(before)) {}

    void Create(const std::string& owner, const std::string& name,
                const varnel::SharedText& text) override {
        Send("Create", owner, name);
        static_cast<void>(text);
    }
    void Alter(const std::string& owner, const std::string& name,
               const varnel::SharedText& text) override {
        Send("Alter", owner, name);
        static_cast<void>(text);
    }
    void Grant(const std::string& owner, const std::string& name,
               const std::string& role) override {
        record_.Add("Grant(" + Shown(owner, name) + " TO " + role + ")");
        if (store_.failures.count("Grant") != 0) {
            throw store_.failures.at("Grant");
        }
    }

private:
    static std::string Shown(const std::string& owner, const std::string& name) {
        return (owner.empty() ? "dbo" : owner) + "." + name;
    }
    void Send(const char* what, const std::string& owner, const std::string& name) {
        if (name.ends_with("_SELECT")) {
            ++record_.tablesBegun;
        }
        if (before_) {
            before_(name);
        }
        record_.Add(std::string(what) + "(" + Shown(owner, name) + ")");
        if (const auto refused = store_.refused.find(name); refused != store_.refused.end()) {
            throw refused->second;
        }
    }
    const fake::ProcedureStore& store_;
    SaverRecord& record_;
    std::function<void(const std::string& name)> before_;
};

//! A fake database that can open save connections.
class SavingDatabase : public fake::FakeDatabase {
public:
    SavingDatabase(fake::ProcedureStore& store, SaverRecord& record)
        : FakeDatabase("shop", store), store_(store), record_(record) {}
    std::vector<std::unique_ptr<varnel::ProcedureSaver>> OpenSavers(std::size_t count) override {
        opened += count;
        std::vector<std::unique_ptr<varnel::ProcedureSaver>> savers;
        for (std::size_t i = 0; i < count; ++i) {
            savers.push_back(std::make_unique<FakeSaver>(store_, record_, before));
        }
        return savers;
    }
    std::size_t opened = 0;
    std::function<void(const std::string& name)> before;

private:
    fake::ProcedureStore& store_;
    SaverRecord& record_;
};

std::shared_ptr<fake::FakeTable> Numbered(int i) {
    char name[16];
    std::snprintf(name, sizeof name, "T%03d", i);
    // Every seventh table has no key: two procedures instead of four.
    std::vector<fake::Col> columns{
        i % 7 == 3 ? fake::Col("id", "int") : fake::Col("id", "int").Key(),
        fake::Col("name", "varchar").Len(20)};
    auto table = std::make_shared<fake::FakeTable>(name, std::move(columns));
    if (i % 5 == 1) {
        table->owner = "sales";
    }
    return table;
}

//! One run over `tables` numbered tables, on `connections` connections.
struct SavingRun {
    SavingRun(int tables, std::size_t connections) {
        database = std::make_shared<SavingDatabase>(store, record);
        for (int i = 0; i < tables; ++i) {
            database->tables.push_back(Numbered(i));
        }
        options.saveConnections = connections;
    }
    bool Execute() {
        run = GenerateScripts::Create(
            [this] {
                auto server = std::make_shared<fake::FakeServer>();
                server->databases.databases.push_back(database);
                return server;
            },
            services, options);
        return run->Execute("srv", "shop");
    }
    std::vector<std::vector<std::optional<std::string>>> Rows() const {
        std::vector<std::vector<std::optional<std::string>>> rows;
        for (std::size_t i = 0; i < run->Results()->RowCount(); ++i) {
            const auto& row = run->Results()->RowAt(i);
            rows.emplace_back(row.begin(), row.end());
        }
        return rows;
    }

    fake::Log log;
    fake::ProcedureStore store;
    SaverRecord record;
    fake::FakeServices services{&log};
    std::shared_ptr<SavingDatabase> database;
    varnel::GenerationOptions options;
    std::shared_ptr<GenerateScripts> run;
};

const platform::Error kRefused = platform::Error::FromServer(
    platform::errors::kObjectExistsNumber, "There is already an object named 'x' in the database.");

TEST(SaveOverConnections, RecordsWhatAOneConnectionRunRecordsWhateverOrderTheSavesEnd) {
    struct Case {
        const char* label;
        bool existing;
        bool grants;
    };
    for (const Case c :
         {Case{"fresh database", false, false}, Case{"existing, granted", true, true}}) {
        SCOPED_TRACE(c.label);
        SavingRun one(60, 1);
        SavingRun many(60, 4);
        for (SavingRun* r : {&one, &many}) {
            // Refused saves of a few tables, one of them early and one in the middle.
            r->store.refused.emplace("zk_T002_UPDATE", kRefused);
            r->store.refused.emplace("zk_T031_SELECT", kRefused);
            if (c.existing) {
                for (int i = 0; i < 60; i += 2) {
                    char name[32];
                    std::snprintf(name, sizeof name, "zk_T%03d_INSERT", i);
                    r->store.procedures.push_back({name, i % 5 == 1 ? "sales" : "dbo", "old"});
                }
            }
            if (c.grants) {
                r->options.grants = {"app"};
            }
        }
        // Early tables wait, so that later ones finish first on the other connections.
        many.database->before = [](const std::string& name) {
            if (name < "zk_T010") {
                std::this_thread::sleep_for(std::chrono::milliseconds(3));
            }
        };
        EXPECT_TRUE(one.Execute());
        EXPECT_TRUE(many.Execute());
        EXPECT_EQ(many.database->opened, 4u);
        EXPECT_EQ(one.database->opened, 0u) << "one connection opens no other";
        ASSERT_EQ(many.Rows().size(), 60u);
        EXPECT_EQ(many.Rows(), one.Rows());
        EXPECT_EQ(many.run->FailedSaves(), one.run->FailedSaves());
        ASSERT_EQ(many.run->Procedures().size(), one.run->Procedures().size());
        for (std::size_t i = 0; i < 60; ++i) {
            EXPECT_EQ(many.run->Script(i), one.run->Script(i)) << i;
        }
        EXPECT_GT(many.record.threads.size(), 1u) << "the saves went out on several threads";
        // Each save went out once, on its connection; the grants only after a save that stood.
        std::size_t saves = 0;
        for (const auto& sent : many.record.sent) {
            saves += !sent.starts_with("Grant");
        }
        EXPECT_EQ(saves, 60u * 4 - 9 * 2);
        EXPECT_EQ(std::count(many.record.sent.begin(), many.record.sent.end(),
                             "Grant(dbo.zk_T002_UPDATE TO app)"),
                  0);
    }
}

TEST(SaveOverConnections, KeepsTheTablesInFlightWithinAWindow) {
    SavingRun r(200, 2);
    std::promise<void> release;
    std::shared_future<void> released = release.get_future().share();
    r.database->before = [released](const std::string& name) {
        if (name == "zk_T000_SELECT") {
            released.wait();
        }
    };
    // While the first table's save hangs, the run hands out a bounded number of tables.
    std::thread watcher([&] {
        std::this_thread::sleep_for(std::chrono::milliseconds(300));
        release.set_value();
    });
    int begunWhileHeld = 0;
    r.services.onDoEvents = [&] {
        if (begunWhileHeld == 0) {
            begunWhileHeld = r.record.tablesBegun.load();
        }
    };
    EXPECT_TRUE(r.Execute());
    watcher.join();
    EXPECT_EQ(r.run->Results()->RowCount(), 200u);
    EXPECT_GE(begunWhileHeld, 2);
    EXPECT_LE(begunWhileHeld, 8) << "four tables a connection at most";
}

TEST(SaveOverConnections, LostConnectionEndsTheRunAtItsTableNamingIt) {
    SavingRun r(30, 3);
    const platform::Error lost(platform::errors::kConnectionLost,
                               "The connection to srv, port 1433 was lost. Unknown error");
    r.database->before = [&lost](const std::string& name) {
        if (name == "zk_T012_DELETE") {
            throw lost;
        }
    };
    EXPECT_FALSE(r.Execute());
    ASSERT_EQ(r.services.messages.size(), 1u);
    EXPECT_EQ(r.services.messages[0].text,
              "Error # 21769 - While saving the procedures of table 'T012': The connection to "
              "srv, port 1433 was lost. Unknown error");
    EXPECT_EQ(r.run->EndingError(), platform::errors::kConnectionLost);
    // Every table before it is committed whole, and none after it.
    ASSERT_EQ(r.run->Results()->RowCount(), 12u);
    EXPECT_EQ(r.run->Results()->RowAt(11)[0], "sales.T011");
    EXPECT_EQ(r.run->Procedures().size(), 12u);
}

TEST(SaveOverConnections, StopFinishesAndRecordsTheTablesInHandOnly) {
    SavingRun r(100, 3);
    r.database->before = [](const std::string&) {
        std::this_thread::sleep_for(std::chrono::microseconds(200));
    };
    r.services.onDoEvents = [&] { r.run->StopGeneration(); };
    EXPECT_FALSE(r.Execute());
    EXPECT_TRUE(r.services.messages.empty());
    const std::size_t rows = r.run->Results()->RowCount();
    EXPECT_GE(rows, 1u);
    EXPECT_LE(rows, 12u) << "no table is handed out after the stop";
    // Every procedure sent belongs to a committed row: no table was left half saved.
    std::set<std::string> committed;
    for (const auto& row : r.run->Procedures()) {
        for (const auto& procedure : row) {
            committed.insert((procedure.owner.empty() ? "dbo" : procedure.owner) + "." +
                             procedure.name);
        }
    }
    std::set<std::string> sent;
    for (const auto& entry : r.record.sent) {
        sent.insert(entry.substr(entry.find('(') + 1, entry.size() - entry.find('(') - 2));
    }
    EXPECT_EQ(sent, committed);
}

TEST(SaveOverConnections, RunThatSavesNothingOpensNoConnection) {
    for (const bool dryRun : {true, false}) {
        SavingRun r(5, 4);
        r.options.dryRun = dryRun;
        r.options.check = !dryRun;
        EXPECT_EQ(r.Execute(), true);
        EXPECT_EQ(r.database->opened, 0u);
        EXPECT_TRUE(r.record.sent.empty());
        EXPECT_EQ(r.run->Results()->RowCount(), 5u);
    }
}

}  // namespace
