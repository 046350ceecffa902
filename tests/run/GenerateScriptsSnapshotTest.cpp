// Generation runs over the in-memory catalogue: what a run leaves in the results table and in
// the catalogue, for the paths where the catalogue's answers decide the outcome.

#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "generator/GenerateScripts.h"
#include "generator/ResultsTable.h"
#include "generator/WindowServices.h"
#include "generator/snapshot/SnapshotDatabases.h"
#include "generator/snapshot/SnapshotFile.h"
#include "generator/snapshot/SnapshotServer.h"

namespace varnel {

using namespace varnel::snapshot;
namespace {

// Each test pastes JSON fragments into a catalogue holding the single database "pubs", runs
// GenerateScripts over it with RecordingServices in place of a window, and compares what is left
// behind. The catalogue is shared between the test and the run, so procedures the run saves can be
// read back from it once Execute returns. Outcomes per table come from the run's results table,
// and errors that end a run come from the recorded messages. A keyed table adds four procedures
// and a keyless one two, which is where the expected counts come from.
const std::string kCrLf = "\r\n";

// Window services that never block: they record what the run asked for.
class RecordingServices : public WindowServices {
public:
    void ShowBusyCursor() override { ++busy; }
    void RestoreCursor() override { ++restored; }
    void DoEvents() override {
        ++events;
        // Calling an empty std::function throws, so tests that set no hook rely on this check.
        if (onEvents) {
            onEvents();
        }
    }
    void ShowMessage(const std::string& text, const std::string& caption) override {
        // Caption and text are joined so that one comparison covers both, as in "Varnel|Error #
        // 911 - ...".
        messages.push_back(caption + "|" + text);
    }
    void Beep() override {}

    int busy = 0;
    int restored = 0;
    int events = 0;
    std::vector<std::string> messages;
    std::function<void()> onEvents;
};

// A database "pubs" with the given flags, tables and procedures (JSON list contents).
std::shared_ptr<SnapshotDatabases> Catalogue(const std::string& flags, const std::string& tables,
                                             const std::string& procedures = "") {
    // The flags land directly after the name's closing quote, so non-empty flags must bring their
    // own leading comma, as in `, "caseSensitive": true`. Tables and procedures go between
    // brackets that are already there, so they are passed as comma-separated items without
    // brackets.
    return SnapshotDatabases::Create(SnapshotFile::Parse(
        R"({"format": "varnel-schema/1", "databases": [{"name": "pubs")" + flags +
            R"(, "tables": [)" + tables + R"(], "procedures": [)" + procedures + "]}]}",
        "fixture.json"));
}

// The raw string needs the delimiter j because the default value ('none') is followed by a double
// quote, and that pair of characters would end a plain raw string early. With a primary key the
// table gets all four procedures.
const std::string kKeyed =
    R"j({"name": "T", "primaryKey": ["id"], "columns": [
        {"name": "id", "type": "int", "length": 4, "identity": true},
        {"name": "name", "type": "varchar", "length": 20, "default": "('none')"}]})j";
// Without a primary key just Select and Insert are generated, and Update and Delete stay null in
// the row.
const std::string kKeyless =
    R"({"name": "Log", "columns": [{"name": "line", "type": "varchar", "length": 80}]})";
// It has a primary key like an ordinary table, so the systemObject flag is what keeps it out of a
// run.
const std::string kSystem =
    R"({"name": "sysstuff", "systemObject": true, "primaryKey": ["id"],
        "columns": [{"name": "id", "type": "int", "length": 4}]})";

// Name and text are pasted in unescaped, so neither may hold a double quote, a backslash or a line
// break.
std::string Procedure(const std::string& name, const std::string& text = "CREATE PROCEDURE old") {
    return R"({"name": ")" + name + R"(", "text": ")" + text + R"("})";
}

struct Outcome {
    bool completed;
    std::shared_ptr<GenerateScripts> run;
};

// The services are passed by reference; the tests declare them before the Outcome, so they outlive
// the run it holds.
Outcome RunOver(const std::shared_ptr<SnapshotDatabases>& catalogue, RecordingServices& services,
                const std::string& database = "pubs", bool stopFirst = false) {
    auto run = GenerateScripts::Create(SnapshotServer::Factory(catalogue), services);
    // The stop request needs an existing run and has to precede Execute, which leaves this as the
    // one place for it.
    if (stopFirst) {
        run->StopGeneration();
    }
    const bool completed = run->Execute("offline", database);
    return {completed, run};
}

// A null field comes back as nullopt, which equals no string, so comparing it with "Create" fails
// the test instead of throwing. FieldIndex turns the column name into the position within the row.
std::optional<std::string> Field(const GenerateScripts& run, std::size_t row,
                                 std::string_view name) {
    return run.Results()->RowAt(row)[ResultsTable::FieldIndex(name)];
}

// Returns a copy of the list as it stands now, so it has to be called after the run whose saves
// are wanted.
std::vector<ProcedureSchema> Saved(const SnapshotDatabases& catalogue) {
    return catalogue.Schema().databases.at(0).procedures;
}

TEST(GenerateScriptsSnapshotTest, RepeatedRunAltersWhatTheFirstCreated) {
    // Once over the same catalogue, once over the snapshot saved after the first run.
    for (const bool reload : {false, true}) {
        SCOPED_TRACE(reload ? "reloaded from the saved snapshot" : "same catalogue");
        auto catalogue = Catalogue("", kKeyed + "," + kKeyless);
        RecordingServices services;
        const Outcome first = RunOver(catalogue, services);
        ASSERT_TRUE(first.completed);
        ASSERT_EQ(first.run->Results()->RowCount(), 2u);
        EXPECT_EQ(Field(*first.run, 0, "Select"), "Create");
        EXPECT_EQ(Field(*first.run, 1, "Insert"), "Create");
        ASSERT_EQ(Saved(*catalogue).size(), 6u);
        // In this pass the second run can find the procedures only if Format wrote them out and
        // Parse read them back. The variable is replaced, so the later count is taken from the
        // reloaded catalogue.
        if (reload) {
            catalogue = SnapshotDatabases::Create(
                SnapshotFile::Parse(SnapshotFile::Format(catalogue->Schema()), "saved.json"));
        }
        const Outcome second = RunOver(catalogue, services);
        ASSERT_TRUE(second.completed);
        // A field that was filled must turn into "Alter" and a null one must stay null. Row 1 is
        // the keyless table: its Insert goes from "Create" to "Alter", while its Update is null
        // both times.
        for (std::size_t row = 0; row < 2; ++row) {
            for (const char* field : {"Select", "Insert", "Update", "Delete"}) {
                const auto before = Field(*first.run, row, field);
                EXPECT_EQ(Field(*second.run, row, field),
                          before ? std::optional<std::string>("Alter") : std::nullopt)
                    << "row " << row << " " << field;
            }
            EXPECT_EQ(Field(*second.run, row, "Error"), std::nullopt);
        }
        EXPECT_EQ(Saved(*catalogue).size(), 6u) << "altered, not added again";
        EXPECT_TRUE(services.messages.empty());
    }
}

TEST(GenerateScriptsSnapshotTest, TheCatalogueHoldsExactlyTheScriptedTexts) {
    const auto catalogue = Catalogue("", kKeyed);
    RecordingServices services;
    const Outcome outcome = RunOver(catalogue, services);
    ASSERT_TRUE(outcome.completed);
    const auto saved = Saved(*catalogue);
    ASSERT_EQ(saved.size(), 4u);
    std::string expected;
    // The order in which the procedures are saved, which is also their order within the script.
    const std::vector<std::string> order = {"zk_T_SELECT", "zk_T_DELETE", "zk_T_UPDATE",
                                            "zk_T_INSERT"};
    for (std::size_t i = 0; i < order.size(); ++i) {
        EXPECT_EQ(saved[i].name, order[i]);
        // rfind with start position 0 tests for a prefix: it gives 0 if the text begins with the
        // string and npos otherwise.
        EXPECT_EQ(saved[i].text.rfind("CREATE PROCEDURE [" + order[i] + "]" + kCrLf, 0), 0u);
        expected += saved[i].text + kCrLf + "GO" + kCrLf + kCrLf;
    }
    ASSERT_EQ(outcome.run->Procedures().size(), 1u);
    EXPECT_EQ(outcome.run->Script(0), expected);
    EXPECT_EQ(Field(*outcome.run, 0, "Script"), expected);
}

struct CaseRuleCase {
    // Also used as the suffix of the test's name, so it must be unique and made of letters, digits
    // or underscores.
    const char* what;
    const char* flags;
    const char* select;
    const char* error;  // nullptr: Error stays null
    std::size_t saved;
};

void PrintTo(const CaseRuleCase& c, std::ostream* os) {
    *os << c.what;
}

class CaseDifferingProcedureTest : public testing::TestWithParam<CaseRuleCase> {};

// The catalogue holds ZK_T_SELECT while the run wants zk_T_SELECT, so the names differ in case
// alone. The run adds instead of altering, and the database's case rule settles the result.
// Ignoring case, the add is refused, leaving 1 old + 3 new = 4 procedures; respecting case, it
// succeeds and gives 1 + 4 = 5.
TEST_P(CaseDifferingProcedureTest, IsNeverAlteredAndAddDecides) {
    const CaseRuleCase& c = GetParam();
    const auto catalogue = Catalogue(c.flags, kKeyed, Procedure("ZK_T_SELECT"));
    RecordingServices services;
    const Outcome outcome = RunOver(catalogue, services);
    ASSERT_TRUE(outcome.completed);
    EXPECT_EQ(Field(*outcome.run, 0, "Select"), c.select);
    EXPECT_EQ(Field(*outcome.run, 0, "Delete"), "Create");
    EXPECT_EQ(Field(*outcome.run, 0, "Error"),
              c.error ? std::optional<std::string>(kCrLf + kCrLf + c.error) : std::nullopt);
    const auto saved = Saved(*catalogue);
    ASSERT_EQ(saved.size(), c.saved);
    EXPECT_EQ(saved[0].name, "ZK_T_SELECT");
    EXPECT_EQ(saved[0].text, "CREATE PROCEDURE old") << "the differing procedure is left alone";
}

INSTANTIATE_TEST_SUITE_P(
    Cases, CaseDifferingProcedureTest,
    testing::Values(
        CaseRuleCase{"caseInsensitive", "", "Failed",
                     "There is already an object named 'zk_T_SELECT' in the database.", 4},
        CaseRuleCase{"caseSensitive", R"(, "caseSensitive": true)", "Create", nullptr, 5}),
    [](const testing::TestParamInfo<CaseRuleCase>& info) { return std::string(info.param.what); });

// Only the Select procedure exists beforehand, so it is the one save that takes the alter path and
// is refused; the other three are created. The message speaks of ALTER although the script text
// begins with CREATE PROCEDURE.
TEST(GenerateScriptsSnapshotTest, RefusedSaveFailsButKeepsItsText) {
    const std::string denied = "ALTER PROCEDURE permission denied in database 'pubs'.";
    const auto catalogue =
        Catalogue(R"(, "canAlterProcedures": false)", kKeyed, Procedure("zk_T_SELECT"));
    RecordingServices services;
    const Outcome outcome = RunOver(catalogue, services);
    ASSERT_TRUE(outcome.completed);
    EXPECT_EQ(Field(*outcome.run, 0, "Select"), "Failed");
    EXPECT_EQ(Field(*outcome.run, 0, "Insert"), "Create");
    EXPECT_EQ(Field(*outcome.run, 0, "Error"), kCrLf + kCrLf + denied);
    const std::string script = outcome.run->Script(0);
    EXPECT_EQ(script.rfind("CREATE PROCEDURE [zk_T_SELECT]" + kCrLf, 0), 0u)
        << "the failed procedure's text still leads the script";
    EXPECT_EQ(Saved(*catalogue)[0].text, "CREATE PROCEDURE old");
}

// Each failure appends two line breaks and its message to Error, so two refusals give the same
// block twice. Failed saves do not end the run, and procedures that were never generated stay null
// rather than "Failed".
TEST(GenerateScriptsSnapshotTest, TwoFailedSavesInOneRowFollowEachOther) {
    const std::string denied = "CREATE PROCEDURE permission denied in database 'pubs'.";
    const auto catalogue = Catalogue(R"(, "canCreateProcedures": false)", kKeyless);
    RecordingServices services;
    const Outcome outcome = RunOver(catalogue, services);
    ASSERT_TRUE(outcome.completed);
    EXPECT_EQ(Field(*outcome.run, 0, "Select"), "Failed");
    EXPECT_EQ(Field(*outcome.run, 0, "Insert"), "Failed");
    EXPECT_EQ(Field(*outcome.run, 0, "Delete"), std::nullopt);
    EXPECT_EQ(Field(*outcome.run, 0, "Error"), kCrLf + kCrLf + denied + kCrLf + kCrLf + denied);
    EXPECT_TRUE(Saved(*catalogue).empty());
}

// A stop request takes effect after a user table has been done, and skipped system tables do not
// count. With sysstuff, T and Log the run does T and then reports false; with sysstuff alone it
// reaches no such point and reports true.
TEST(GenerateScriptsSnapshotTest, StopBeforeExecuteDoesTheFirstUserTableOnly) {
    struct Case {
        std::string tables;
        bool completed;
        std::size_t rows;
    };
    for (const Case& c :
         {Case{kSystem + "," + kKeyed + "," + kKeyless, false, 1}, Case{kSystem, true, 0}}) {
        const auto catalogue = Catalogue("", c.tables);
        RecordingServices services;
        const Outcome outcome = RunOver(catalogue, services, "pubs", true);
        EXPECT_EQ(outcome.completed, c.completed);
        ASSERT_EQ(outcome.run->Results()->RowCount(), c.rows);
        if (c.rows == 1) {
            EXPECT_EQ(Field(*outcome.run, 0, "TableName"), "T");
            EXPECT_EQ(Saved(*catalogue).size(), 4u);
        }
        EXPECT_TRUE(services.messages.empty());
    }
}

TEST(GenerateScriptsSnapshotTest, StopDuringTheFirstTableFinishesThatTable) {
    const auto catalogue = Catalogue("", kKeyed + "," + kKeyless);
    RecordingServices services;
    auto run = GenerateScripts::Create(SnapshotServer::Factory(catalogue), services);
    // The handler reaches the run through a weak pointer, because an owning copy captured in it
    // would keep the run alive and defeat the test.
    std::weak_ptr<GenerateScripts> weak = run;
    // The window's Stop handler: stop, and let go of the run while Execute still works.
    services.onEvents = [&] {
        if (auto held = weak.lock()) {
            held->StopGeneration();
        }
        run.reset();
    };
    // Fetched in advance because `run` is empty by the time Execute returns.
    const auto results = run->Results();
    // `run` is the only owner, and the handler drops it while Execute is still running.
    EXPECT_FALSE(run->Execute("offline", "pubs"));
    // One event for one table: the second table is never begun.
    EXPECT_EQ(services.events, 1);
    ASSERT_EQ(results->RowCount(), 1u);
    EXPECT_EQ(results->RowAt(0)[ResultsTable::FieldIndex("Update")], "Create");
    EXPECT_EQ(Saved(*catalogue).size(), 4u);
}

TEST(GenerateScriptsSnapshotTest, UnknownOrEmptyDatabaseEndsTheRunWithTheServersMessage) {
    // The list elements are plain C strings, so a std::string is built for each pass.
    for (const std::string name : {"pubz", ""}) {
        SCOPED_TRACE("'" + name + "'");
        const auto catalogue = Catalogue("", kKeyed);
        RecordingServices services;
        const Outcome outcome = RunOver(catalogue, services, name);
        EXPECT_FALSE(outcome.completed);
        EXPECT_EQ(outcome.run->Results()->RowCount(), 0u);
        ASSERT_EQ(services.messages.size(), 1u);
        EXPECT_EQ(services.messages[0],
                  "Varnel|Error # 911 - Database '" + name +
                      "' does not exist. Make sure that the name is entered correctly.");
        // Restoring more often than needed is harmless, so only too few restores count as a
        // failure.
        EXPECT_GE(services.restored, services.busy) << "the cursor is back to the default";
        EXPECT_TRUE(Saved(*catalogue).empty());
    }
}

// The prefix zk_ adds 3 characters and a suffix such as _SELECT adds 7, so 120 becomes 130, over
// the limit of 128 for all four procedures.
TEST(GenerateScriptsSnapshotTest, ProcedureNameOverTheServersLimitFailsItsSaveOnly) {
    // A table name of 120 characters gives procedure names of 130.
    const std::string name(120, 'L');
    const auto catalogue = Catalogue("", R"({"name": ")" + name + R"(", "primaryKey": ["id"],
        "columns": [{"name": "id", "type": "int", "length": 4}]}, )" +
                                             kKeyless);
    RecordingServices services;
    const Outcome outcome = RunOver(catalogue, services);
    EXPECT_TRUE(outcome.completed);
    const auto& results = *outcome.run->Results();
    ASSERT_EQ(results.RowCount(), 2u);
    for (const char* field : {"Select", "Delete", "Update", "Insert"}) {
        EXPECT_EQ(results.RowAt(0)[ResultsTable::FieldIndex(field)], "Failed") << field;
    }
    const auto error = results.RowAt(0)[ResultsTable::FieldIndex("Error")].value_or("");
    // The message quotes the first 128 characters of the name: 3 + 120 + 5. It is searched for,
    // not compared, because Error holds the messages of four failed saves.
    EXPECT_NE(error.find("The identifier that starts with 'zk_" + name +
                         "_SELE' is too long. Maximum length is 128."),
              std::string::npos)
        << error;
    // The other table is done as ever.
    EXPECT_EQ(Saved(*catalogue).size(), 2u);
}

TEST(GenerateScriptsSnapshotTest, DatabaseNamesMatchRegardlessOfCase) {
    const auto catalogue = Catalogue("", kKeyed);
    RecordingServices services;
    // The temporary Outcome is gone after this line, but the test still holds the catalogue with
    // the saved procedures.
    EXPECT_TRUE(RunOver(catalogue, services, "PUBS").completed);
    EXPECT_EQ(Saved(*catalogue).size(), 4u);
}

// Skipped tables do not reach DoEvents either, so a run over nothing but system tables completes
// without a single event.
TEST(GenerateScriptsSnapshotTest, AllSystemTablesGiveNoRowAndNoEvents) {
    const auto catalogue = Catalogue("", kSystem + R"(, {"name": "sysmore", "systemObject": true,
                           "columns": [{"name": "x", "type": "int", "length": 4}]})");
    RecordingServices services;
    const Outcome outcome = RunOver(catalogue, services);
    EXPECT_TRUE(outcome.completed);
    EXPECT_EQ(outcome.run->Results()->RowCount(), 0u);
    EXPECT_EQ(services.events, 0);
    EXPECT_TRUE(Saved(*catalogue).empty());
}

}  // namespace
}  // namespace varnel
