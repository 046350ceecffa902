// The script file written while a run goes on: it appears whole and only at the end, the run lets
// go of each text once it is written, and a write that fails midway neither stops the run nor
// touches the old file.

#include <gtest/gtest.h>
#include <sys/resource.h>

#include <csignal>
#include <filesystem>
#include <memory>
#include <string>

#include "cli/varnel/ScriptStream.h"
#include "generator/GenerateScripts.h"
#include "generator/GenerationOptions.h"
#include "generator/ResultsTable.h"
#include "generator/ScriptFile.h"
#include "generator/snapshot/SnapshotDatabases.h"
#include "generator/snapshot/SnapshotFile.h"
#include "generator/snapshot/SnapshotServer.h"
#include "platform/AtomicFile.h"
#include "platform/Error.h"
#include "tests/support/QuietServices.h"
#include "tests/support/TemporaryDirectory.h"

namespace varnel::cli {
namespace {

using platform::AtomicFile;

constexpr std::size_t kTables = 2000;

// Enough tables for a script of more than one of the file's 1 MiB blocks.
std::shared_ptr<snapshot::SnapshotDatabases> ManyTables() {
    std::string tables;
    for (std::size_t t = 0; t < kTables; ++t) {
        tables += std::string(t == 0 ? "" : ",") + R"({"name": "T)" + std::to_string(t) +
                  R"(", "primaryKey": ["id"], "columns": [
            {"name": "id", "type": "int", "identity": true},
            {"name": "name", "type": "varchar", "length": 50},
            {"name": "note", "type": "nvarchar", "length": 400}]})";
    }
    return snapshot::SnapshotDatabases::Create(snapshot::SnapshotFile::Parse(
        R"({"format": "varnel-schema/1", "databases": [{"name": "pubs", "tables": [)" + tables +
            "]}]}",
        "many.json"));
}

class ScriptStreamTest : public testing::Test {
protected:
    void SetUp() override {
        AtomicFile::Write(path_, "old");
        run_ = NewRun();
    }
    std::shared_ptr<GenerateScripts> NewRun() {
        GenerationOptions options;
        options.dryRun = true;
        return GenerateScripts::Create(snapshot::SnapshotServer::Factory(ManyTables()), services_,
                                       options);
    }
    std::ptrdiff_t Entries() const { return directory_.Entries(); }

    testsupport::TemporaryDirectory directory_{"script-stream-test"};
    std::string path_ = directory_.File("script.sql");
    testsupport::QuietServices services_;
    std::shared_ptr<GenerateScripts> run_;
};

TEST_F(ScriptStreamTest, TheFileIsTheRunsScriptAndAppearsOnlyAtTheEnd) {
    {
        ScriptStream stream(*run_, ScriptFile::Form::Create, path_);
        ASSERT_TRUE(run_->Execute("offline", "pubs"));
        EXPECT_EQ(AtomicFile::Read(path_), "old");
        stream.Finish();
    }
    // The same run again, whose script is made from the texts it keeps.
    const auto kept = NewRun();
    ASSERT_TRUE(kept->Execute("offline", "pubs"));
    const std::string expected = ScriptFile::Text(*kept, ScriptFile::Form::Create);
    ASSERT_GT(expected.size(), std::size_t{1} << 20) << "the fixture spans more than a block";
    EXPECT_EQ(AtomicFile::Read(path_), expected);
    EXPECT_EQ(Entries(), 1);
    // Every text was let go once written; names stay, for what is reported after the run.
    ASSERT_EQ(run_->Procedures().size(), kTables);
    for (const auto& row : run_->Procedures()) {
        ASSERT_EQ(row.size(), 4u);
        EXPECT_TRUE(row[0].text->empty());
        EXPECT_TRUE(row[3].text->empty());
        EXPECT_FALSE(row[3].name.empty());
    }
}

TEST_F(ScriptStreamTest, AWriteThatFailsMidwayLetsTheRunFinishAndLeavesTheOldFile) {
    // The system refuses to let any file grow beyond 512 KiB while the run goes on.
    struct rlimit before {};
    ASSERT_EQ(::getrlimit(RLIMIT_FSIZE, &before), 0);
    const auto oldSignal = std::signal(SIGXFSZ, SIG_IGN);
    bool completed = false;
    {
        ScriptStream stream(*run_, ScriptFile::Form::Plain, path_);
        struct rlimit small = before;
        small.rlim_cur = 512 * 1024;
        ASSERT_EQ(::setrlimit(RLIMIT_FSIZE, &small), 0);
        completed = run_->Execute("offline", "pubs");
        ASSERT_EQ(::setrlimit(RLIMIT_FSIZE, &before), 0);
        std::signal(SIGXFSZ, oldSignal);
        try {
            stream.Finish();
            FAIL() << "a script cut short was put in place";
        } catch (const platform::Error& error) {
            EXPECT_EQ(error.Description().rfind("Cannot write '" + path_ + "': File too large", 0),
                      0u)
                << error.Description();
        }
    }
    EXPECT_TRUE(completed);
    EXPECT_EQ(run_->Results()->RowCount(), kTables);
    EXPECT_TRUE(services_.messages.empty());
    EXPECT_EQ(AtomicFile::Read(path_), "old");
    EXPECT_EQ(Entries(), 1);
}

}  // namespace
}  // namespace varnel::cli
