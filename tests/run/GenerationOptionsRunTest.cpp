// Runs with generation options over the in-memory catalogue, which answers as a live server
// would: the texts each option writes, the outcomes it leaves, and the script file's forms.

#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "generator/GenerateScripts.h"
#include "generator/GenerationOptions.h"
#include "generator/ResultsTable.h"
#include "generator/ResultsTableObserver.h"
#include "generator/ScriptFile.h"
#include "generator/WindowServices.h"
#include "generator/snapshot/SnapshotDatabases.h"
#include "generator/snapshot/SnapshotFile.h"
#include "generator/snapshot/SnapshotServer.h"
#include "tests/support/QuietServices.h"

namespace varnel {

using namespace varnel::snapshot;
namespace {

// A database `name` with the given flags, tables and procedures (JSON list contents).
std::shared_ptr<SnapshotDatabases> Catalogue(const std::string& flags, const std::string& tables,
                                             const std::string& procedures = "",
                                             const std::string& name = "pubs") {
    // The database name is pasted between quotes, with the closing one added separately before the
    // flags. A name may hold a bracket, but a double quote or backslash would have to arrive
    // already escaped for JSON. Flags that are not empty start with a comma.
    return SnapshotDatabases::Create(SnapshotFile::Parse(
        R"({"format": "varnel-schema/1", "databases": [{"name": ")" + name + "\"" + flags +
            R"(, "tables": [)" + tables + R"(], "procedures": [)" + procedures + "]}]}",
        "fixture.json"));
}

// The identity key id and one plain column v keep the expected texts short while still covering
// the out parameter and the WHERE clause.
const std::string kKeyed = R"({"name": "K", "primaryKey": ["id"], "columns": [
    {"name": "id", "type": "int", "length": 4, "identity": true},
    {"name": "v", "type": "varchar", "length": 10}]})";
const std::string kKeyless =
    R"({"name": "L", "columns": [{"name": "line", "type": "varchar", "length": 80}]})";

// Everything a test looks at after a run. The catalogue is kept beside the run so that Saved can
// read what the run left in it.
struct Ran {
    std::shared_ptr<GenerateScripts> run;
    std::shared_ptr<SnapshotDatabases> catalogue;
    bool completed = false;
    std::vector<std::string> messages;

    // Gives nullopt for a null field, so an expected null can be compared directly.
    std::optional<std::string> Field(std::size_t row, std::string_view name) const {
        return run->Results()->RowAt(row)[ResultsTable::FieldIndex(name)];
    }
    std::vector<ProcedureSchema> Saved() const {
        return catalogue->Schema().databases.at(0).procedures;
    }
};

// The services end with this function, so their messages are copied into the result, and callers
// only read from the finished run.
Ran RunWith(std::shared_ptr<SnapshotDatabases> catalogue, GenerationOptions options,
            const std::string& database = "pubs") {
    testsupport::QuietServices services;
    Ran ran;
    // Moved before the factory is made, which is why the next line uses ran.catalogue and not the
    // emptied parameter.
    ran.catalogue = std::move(catalogue);
    ran.run = GenerateScripts::Create(SnapshotServer::Factory(ran.catalogue), services, options);
    ran.completed = ran.run->Execute("offline", database);
    ran.messages = services.messages;
    return ran;
}

// Compared character by character, tabs and line breaks included. This text has no line break at
// its end, unlike the insert text below.
const std::string kSelectK =
    "CREATE PROCEDURE [zk_K_SELECT]\r\n\t@id\tint\r\nAS\r\nSELECT\r\n\tid,\r\n\tv\r\n"
    "FROM \t[K]\r\nWHERE\t\tid = @id";
// The identity column is an out parameter, is left out of the column list, and is filled from
// SCOPE_IDENTITY() after the insert. The length 10 of column v shows up as varchar(10).
const std::string kInsertK =
    "CREATE PROCEDURE [zk_K_INSERT]\r\n\t@id\tint out,\r\n\t@v\tvarchar(10)\r\nAS\r\n\r\n"
    "INSERT INTO [K] (\r\n\tv)\r\nValues (\r\n\t@v)\r\n\r\nSET @id = SCOPE_IDENTITY()\r\n";

// Every case runs over the one table K and checks the same things: the four outcomes, the first
// and last procedure text in the script, the Error field, the list of failed saves and the names
// left in the catalogue.
TEST(GenerationOptionsRunTest, EachOptionShapesTheTextsAndOutcomes) {
    struct Case {
        const char* what;
        std::string flags;
        std::string procedures;
        GenerationOptions options;
        std::vector<const char*> outcomes;  // Select, Delete, Update, Insert
        std::string selectText;             // the first procedure of the Script field
        std::string insertText;             // the last
        std::optional<std::string> error;
        std::vector<std::string> failed;
        std::vector<std::string> saved;  // names in the catalogue afterwards
    };
    GenerationOptions standard;
    GenerationOptions prefixed;
    prefixed.prefix = "usp_";
    GenerationOptions bracketPrefix;
    // A closing bracket inside a bracketed name is written twice, so the script must show
    // [p]]K_SELECT] while the catalogue stores the bare name p]K_SELECT.
    bracketPrefix.prefix = "p]";
    GenerationOptions nocount;
    nocount.setNocount = true;
    GenerationOptions dryRun;
    dryRun.dryRun = true;
    GenerationOptions grantKnown;
    // Spelled differently from the role "app" in the fixtures; the database ignores case unless
    // told otherwise, so the grant is accepted.
    grantKnown.grants = {"App"};
    // Copied from the granting options so that the two settings are tested together.
    GenerationOptions dryGrant = grantKnown;
    dryGrant.dryRun = true;
    const std::vector<std::string> standardNames = {"zk_K_SELECT", "zk_K_DELETE", "zk_K_UPDATE",
                                                    "zk_K_INSERT"};
    // The search resumes behind the text just inserted, so a replacement that contains the
    // searched string cannot loop forever. Replacing [zk_ by [p]] turns [zk_K_SELECT] into
    // [p]]K_SELECT].
    const auto replaced = [](std::string text, const std::string& from, const std::string& to) {
        for (auto at = text.find(from); at != std::string::npos;
             at = text.find(from, at + to.size())) {
            text.replace(at, from.size(), to);
        }
        return text;
    };
    // Two cases start with procedures in place. In the dry run the existing zk_K_SELECT makes that
    // outcome "Alter", yet the catalogue ends up with just that one name. Where creating is
    // denied, Select does not exist and fails, while the other three exist and are altered; the
    // run completes and lists zk_K_SELECT as its one failed save.
    const std::vector<Case> cases{
        {"no option",
         "",
         "",
         standard,
         {"Create", "Create", "Create", "Create"},
         kSelectK,
         kInsertK,
         std::nullopt,
         {},
         standardNames},
        {"prefix",
         "",
         "",
         prefixed,
         {"Create", "Create", "Create", "Create"},
         "CREATE PROCEDURE [usp_K_SELECT]\r\n\t@id\tint\r\nAS\r\nSELECT\r\n\tid,\r\n\tv\r\n"
         "FROM \t[K]\r\nWHERE\t\tid = @id",
         replaced(kInsertK, "zk_", "usp_"),
         std::nullopt,
         {},
         {"usp_K_SELECT", "usp_K_DELETE", "usp_K_UPDATE", "usp_K_INSERT"}},
        {"prefix with a bracket",
         "",
         "",
         bracketPrefix,
         {"Create", "Create", "Create", "Create"},
         replaced(kSelectK, "[zk_", "[p]]"),
         replaced(kInsertK, "[zk_", "[p]]"),
         std::nullopt,
         {},
         {"p]K_SELECT", "p]K_DELETE", "p]K_UPDATE", "p]K_INSERT"}},
        {"set nocount",
         "",
         "",
         nocount,
         {"Create", "Create", "Create", "Create"},
         "CREATE PROCEDURE [zk_K_SELECT]\r\n\t@id\tint\r\nAS\r\nSET NOCOUNT ON\r\nSELECT\r\n"
         "\tid,\r\n\tv\r\nFROM \t[K]\r\nWHERE\t\tid = @id",
         "CREATE PROCEDURE [zk_K_INSERT]\r\n\t@id\tint out,\r\n\t@v\tvarchar(10)\r\nAS\r\n"
         "SET NOCOUNT ON\r\n\r\nINSERT INTO [K] (\r\n\tv)\r\nValues (\r\n\t@v)\r\n\r\n"
         "SET @id = SCOPE_IDENTITY()\r\n",
         std::nullopt,
         {},
         standardNames},
        {"dry run: outcomes as the saves would have been, nothing saved",
         "",
         R"({"name": "zk_K_SELECT", "text": "CREATE PROCEDURE old"})",
         dryRun,
         {"Alter", "Create", "Create", "Create"},
         kSelectK,
         kInsertK,
         std::nullopt,
         {},
         {"zk_K_SELECT"}},
        {"grant to a role the database has, named in another letter case",
         R"(, "roles": ["app"])",
         "",
         grantKnown,
         {"Create", "Create", "Create", "Create"},
         kSelectK,
         kInsertK,
         std::nullopt,
         {},
         standardNames},
        {"grant after each save that succeeded",
         R"(, "canCreateProcedures": false, "roles": ["app"])",
         R"({"name": "zk_K_DELETE", "text": "CREATE PROCEDURE old"},
            {"name": "zk_K_UPDATE", "text": "CREATE PROCEDURE old"},
            {"name": "zk_K_INSERT", "text": "CREATE PROCEDURE old"})",
         grantKnown,
         {"Failed", "Alter", "Alter", "Alter"},
         kSelectK,
         kInsertK,
         "\r\n\r\nCREATE PROCEDURE permission denied in database 'pubs'.",
         {"zk_K_SELECT"},
         {"zk_K_DELETE", "zk_K_UPDATE", "zk_K_INSERT"}},
        {"dry run grants nothing",
         R"(, "roles": ["app"])",
         "",
         dryGrant,
         {"Create", "Create", "Create", "Create"},
         kSelectK,
         kInsertK,
         std::nullopt,
         {},
         {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const Ran ran = RunWith(Catalogue(c.flags, kKeyed, c.procedures), c.options);
        // On failure the run's first message is printed, if there is one. An ASSERT that fails
        // leaves the whole test, so later cases are not run.
        ASSERT_TRUE(ran.completed) << (ran.messages.empty() ? "" : ran.messages[0]);
        ASSERT_EQ(ran.run->Results()->RowCount(), 1u);
        // Must keep the order of the outcomes in Case, since both are read with the same index.
        const char* fields[] = {"Select", "Delete", "Update", "Insert"};
        for (std::size_t f = 0; f < 4; ++f) {
            EXPECT_EQ(ran.Field(0, fields[f]), c.outcomes[f]) << fields[f];
        }
        const std::string script = ran.run->Script(0);
        // The 8 is the length of the separator behind each procedure: line break, GO and two more
        // line breaks, 2 + 2 + 2 + 2.
        EXPECT_EQ(script.substr(0, c.selectText.size() + 8), c.selectText + "\r\nGO\r\n\r\n");
        // Sizes are unsigned, so without this check a script that is too short would make the
        // subtraction below wrap around and substr throw.
        ASSERT_GE(script.size(), c.insertText.size() + 8);
        EXPECT_EQ(script.substr(script.size() - c.insertText.size() - 8),
                  c.insertText + "\r\nGO\r\n\r\n");
        EXPECT_EQ(ran.Field(0, "Script"), script);
        EXPECT_EQ(ran.Field(0, "Error"), c.error);
        // There is one list for each results row, and the assertion on RowCount above guarantees
        // the entry at 0.
        EXPECT_EQ(ran.run->FailedSaves().at(0), c.failed);
        std::vector<std::string> saved;
        for (const ProcedureSchema& procedure : ran.Saved()) {
            saved.push_back(procedure.name);
        }
        EXPECT_EQ(saved, c.saved);
        // What was saved is exactly what the script holds.
        for (const ProcedureSchema& procedure : ran.Saved()) {
            // Procedures the run did not replace still have the fixture's text, which the script
            // does not contain; this happens in the dry run.
            if (procedure.text != "CREATE PROCEDURE old") {
                EXPECT_NE(script.find(procedure.text + "\r\nGO\r\n"), std::string::npos)
                    << procedure.name;
            }
        }
    }
}

// The catalogue offers K, L, a second L owned by audit, and a system table. No pattern, not even
// "*", may bring the system table in.
TEST(GenerationOptionsRunTest, PatternsChooseTheRowsAndSystemTablesStayOut) {
    const std::string tables =
        kKeyed + "," + kKeyless +
        R"(, {"name": "L", "owner": "audit", "columns": [{"name": "x", "type": "int"}]},
        {"name": "sysstuff", "systemObject": true, "columns": [{"name": "x", "type": "int"}]})";
    struct Case {
        std::vector<std::string> tables;
        std::vector<std::string> excludes;
        std::vector<std::string> rows;  // TableName of each row
    };
    // An empty table list means all user tables. A pattern without an owner matches under any
    // owner, so "L" takes both L and audit.L, while "dbo.L" takes the one for which the fixture
    // names no owner. Matching ignores case, as "k" shows. Excludes are applied to what the
    // patterns chose, and excluding everything still gives a completed run with no rows.
    const std::vector<Case> cases{
        // clang-format off
        {{}, {}, {"K", "L", "audit.L"}},
        {{"k"}, {}, {"K"}},
        {{"L"}, {}, {"L", "audit.L"}},
        {{"audit.*"}, {}, {"audit.L"}},
        {{"dbo.L"}, {}, {"L"}},
        {{"*.L"}, {}, {"L", "audit.L"}},
        {{"*"}, {"audit.*"}, {"K", "L"}},
        {{}, {"L"}, {"K"}},
        {{"K", "audit.L"}, {}, {"K", "audit.L"}},
        {{"K"}, {"*"}, {}},
        // clang-format on
    };
    for (const Case& c : cases) {
        GenerationOptions options;
        options.tables = c.tables;
        options.excludes = c.excludes;
        // A fresh catalogue for each case, so that the procedures counted below come from this run
        // alone.
        const Ran ran = RunWith(Catalogue("", tables), options);
        ASSERT_TRUE(ran.completed);
        std::vector<std::string> rows;
        for (std::size_t row = 0; row < ran.run->Results()->RowCount(); ++row) {
            rows.push_back(ran.Field(row, "TableName").value_or(""));
        }
        EXPECT_EQ(rows, c.rows) << (c.tables.empty() ? "-" : c.tables[0]);
        // The expected count is worked out from the rows: 4 for the keyed K and 2 for a keyless
        // table. With no pattern that is 4 + 2 + 2 = 8.
        EXPECT_EQ(ran.Saved().size(), [&] {
            std::size_t procedures = 0;
            for (const std::string& row : rows) {
                procedures += row == "K" ? 4u : 2u;
            }
            return procedures;
        }());
    }
}

// Roles and table patterns are checked before any work is done. A choice that cannot be met gives
// one message, no row and no saved procedure, even if other choices in the same list were fine.
TEST(GenerationOptionsRunTest, ChoicesThatTheSnapshotCannotMeetEndTheRunBeforeItsFirstTable) {
    const std::string tables = kKeyed + R"(, {"name": "sysstuff", "systemObject": true, "columns": [
            {"name": "x", "type": "int"}]})";
    struct Case {
        const char* what;
        std::string flags;
        std::vector<std::string> grants;
        std::vector<std::string> tables;
        std::string message;  // empty: the run goes ahead
    };
    // The message names the role that is missing, not the first in the list: "app" comes first and
    // exists.
    const std::string unknownRole =
        "Error # 15151 - Cannot grant EXECUTE to 'nobody': the database 'pubs' has no role or "
        "user of that name.";
    // Role names follow the database's own case rule, so APP finds app until caseSensitive is set.
    // Public is accepted without being listed among the roles. Each pattern has to match a user
    // table by itself: K does not make up for "nothing", and "sys*" fails because system tables do
    // not count as matches.
    const std::vector<Case> cases{
        {"a role of the snapshot", R"(, "roles": ["app"])", {"app"}, {}, ""},
        {"public, in any snapshot", "", {"Public"}, {}, ""},
        {"a role in another letter case", R"(, "roles": ["app"])", {"APP"}, {}, ""},
        {"a role it lacks", R"(, "roles": ["app"])", {"app", "nobody"}, {}, unknownRole},
        {"a role in another letter case on a case-sensitive database",
         R"(, "caseSensitive": true, "roles": ["app"])",
         {"APP"},
         {},
         "Error # 15151 - Cannot grant EXECUTE to 'APP': the database 'pubs' has no role or user "
         "of that name."},
        {"a pattern that matches nothing",
         "",
         {},
         {"K", "nothing"},
         "Error # 50000 - No table of the database 'pubs' matches the table pattern 'nothing'"},
        {"a pattern of system tables only",
         "",
         {},
         {"sys*"},
         "Error # 50000 - No table of the database 'pubs' matches the table pattern 'sys*'"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        GenerationOptions options;
        options.grants = c.grants;
        options.tables = c.tables;
        const Ran ran = RunWith(Catalogue(c.flags, tables), options);
        // The accepted cases end here: K alone gets its four procedures, as the system table is
        // skipped.
        if (c.message.empty()) {
            EXPECT_TRUE(ran.completed);
            EXPECT_EQ(ran.Saved().size(), 4u);
            continue;
        }
        EXPECT_FALSE(ran.completed);
        // Comparing with a list of one also proves that no second message followed.
        EXPECT_EQ(ran.messages, std::vector<std::string>{c.message});
        EXPECT_EQ(ran.run->Results()->RowCount(), 0u);
        EXPECT_TRUE(ran.Saved().empty());
    }
}

// The settings stand in batches of their own before the procedures, because SQL Server stores both
// with a procedure when it is created. USE then makes the file independent of the database the
// session starts in.
const std::string kHeader =
    "SET ANSI_NULLS ON\r\nGO\r\nSET QUOTED_IDENTIFIER ON\r\nGO\r\nUSE [pubs]\r\nGO\r\n\r\n";
// Begins at the name, without the verb, so that the cases can put CREATE, ALTER or CREATE OR ALTER
// in front. With no key there are no parameters, which leaves the empty line before AS, and no
// WHERE clause.
const std::string kSelectL = "[zk_L_SELECT]\r\n\r\nAS\r\nSELECT\r\n\tline\r\nFROM \t[L]\r\n";
// The table has no identity column, so there is no out parameter and no SCOPE_IDENTITY() line at
// the end.
const std::string kInsertL =
    "[zk_L_INSERT]\r\n\t@line\tvarchar(80)\r\nAS\r\n\r\nINSERT INTO [L] (\r\n\tline)\r\n"
    "Values (\r\n\t@line)\r\n";

// Each form is compared as a whole file, so separators, order and header are all fixed by the
// expected text.
TEST(GenerationOptionsRunTest, ScriptFileFormsAreWhatSqlcmdRunsAsTheyStand) {
    struct Case {
        const char* what;
        ScriptFile::Form form;
        std::string flags;
        std::vector<std::string> grants;
        std::string expected;
    };
    // Ends the batch. T-SQL requires CREATE PROCEDURE to be the first statement of its batch, so
    // every procedure needs a GO before and after it.
    const std::string go = "\r\nGO\r\n\r\n";
    // Plain is the one form without the header. Grants follow directly behind their procedure, in
    // the order of the options, and the role a]b is written [a]]b]. For a server without CREATE OR
    // ALTER, a stub is created if the procedure is absent and is then altered. The stub goes
    // through EXEC because CREATE PROCEDURE cannot stand inside an IF.
    const std::vector<Case> cases{
        {"plain: the Script fields as they are",
         ScriptFile::Form::Plain,
         "",
         {},
         "CREATE PROCEDURE " + kSelectL + go + "CREATE PROCEDURE " + kInsertL + go},
        {"create",
         ScriptFile::Form::Create,
         "",
         {},
         kHeader + "CREATE PROCEDURE " + kSelectL + go + "CREATE PROCEDURE " + kInsertL + go},
        {"create with grants",
         ScriptFile::Form::Create,
         R"(, "roles": ["app", "a]b"])",
         {"app", "a]b"},
         kHeader + "CREATE PROCEDURE " + kSelectL + go + "GRANT EXECUTE ON [zk_L_SELECT] TO [app]" +
             go + "GRANT EXECUTE ON [zk_L_SELECT] TO [a]]b]" + go + "CREATE PROCEDURE " + kInsertL +
             go + "GRANT EXECUTE ON [zk_L_INSERT] TO [app]" + go +
             "GRANT EXECUTE ON [zk_L_INSERT] TO [a]]b]" + go},
        {"create or alter on a server that has it",
         ScriptFile::Form::CreateOrAlter,
         "",
         {},
         kHeader + "CREATE OR ALTER PROCEDURE " + kSelectL + go + "CREATE OR ALTER PROCEDURE " +
             kInsertL + go},
        {"create or alter on a server before it",
         ScriptFile::Form::CreateOrAlter,
         R"(, "createOrAlter": false)",
         {},
         kHeader + "IF OBJECT_ID(N'[zk_L_SELECT]', N'P') IS NULL\r\n" +
             "\tEXEC (N'CREATE PROCEDURE [zk_L_SELECT] AS RETURN')" + go + "ALTER PROCEDURE " +
             kSelectL + go + "IF OBJECT_ID(N'[zk_L_INSERT]', N'P') IS NULL\r\n" +
             "\tEXEC (N'CREATE PROCEDURE [zk_L_INSERT] AS RETURN')" + go + "ALTER PROCEDURE " +
             kInsertL + go},
        {"drop and create",
         ScriptFile::Form::DropCreate,
         "",
         {},
         kHeader + "IF OBJECT_ID(N'[zk_L_SELECT]', N'P') IS NOT NULL\r\n" +
             "\tDROP PROCEDURE [zk_L_SELECT]" + go + "CREATE PROCEDURE " + kSelectL + go +
             "IF OBJECT_ID(N'[zk_L_INSERT]', N'P') IS NOT NULL\r\n" +
             "\tDROP PROCEDURE [zk_L_INSERT]" + go + "CREATE PROCEDURE " + kInsertL + go},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        GenerationOptions options;
        options.grants = c.grants;
        options.dryRun = true;  // the file is the same whether or not the saves are made
        const Ran ran = RunWith(Catalogue(c.flags, kKeyless), options);
        ASSERT_TRUE(ran.completed);
        EXPECT_EQ(ScriptFile::Text(*ran.run, c.form), c.expected);
    }
}

// Two kinds of quoting meet here. A name in brackets doubles its closing bracket, and a name
// inside an N'...' literal doubles its single quotes as well. O'B] therefore appears as
// [zk_O'B]]_SELECT] after DROP PROCEDURE but as [zk_O''B]]_SELECT] inside OBJECT_ID.
TEST(GenerationOptionsRunTest, NamesInTheScriptFileAreQuotedWhereverTheyStand) {
    // A database, schema and table whose names hold a quote and a bracket.
    const Ran ran = RunWith(
        Catalogue("",
                  R"({"name": "O'B]", "owner": "s'x", "columns": [{"name": "c", "type": "int"}]})",
                  "", "my]db"),
        GenerationOptions{}, "my]db");
    ASSERT_TRUE(ran.completed);
    const std::string drop = ScriptFile::Text(*ran.run, ScriptFile::Form::DropCreate);
    // Checked as a prefix, up to the first CREATE line, because the procedure bodies that follow
    // are not the subject here.
    EXPECT_EQ(drop.rfind("SET ANSI_NULLS ON\r\nGO\r\nSET QUOTED_IDENTIFIER ON\r\nGO\r\n"
                         "USE [my]]db]\r\nGO\r\n\r\n"
                         "IF OBJECT_ID(N'[s''x].[zk_O''B]]_SELECT]', N'P') IS NOT NULL\r\n"
                         "\tDROP PROCEDURE [s'x].[zk_O'B]]_SELECT]\r\nGO\r\n\r\n"
                         "CREATE PROCEDURE [s'x].[zk_O'B]]_SELECT]\r\n",
                         0),
              0u)
        << drop;
    // The flag createOrAlter set to false brings out the stub form, where the name also stands
    // inside the string given to EXEC.
    const auto old = SnapshotDatabases::Create(SnapshotFile::Parse(
        R"({"format": "varnel-schema/1", "databases": [{"name": "d", "createOrAlter": false,
            "tables": [{"name": "O'B", "columns": [{"name": "c", "type": "int"}]}]}]})",
        "old.json"));
    const Ran older = RunWith(old, GenerationOptions{}, "d");
    ASSERT_TRUE(older.completed);
    const std::string rerunnable = ScriptFile::Text(*older.run, ScriptFile::Form::CreateOrAlter);
    // Searched for anywhere in the text, since the header comes first. The quote in O'B is doubled
    // in both literals.
    EXPECT_NE(rerunnable.find("IF OBJECT_ID(N'[zk_O''B_SELECT]', N'P') IS NULL\r\n"
                              "\tEXEC (N'CREATE PROCEDURE [zk_O''B_SELECT] AS RETURN')\r\nGO\r\n"),
              std::string::npos)
        << rerunnable;
}

// Writes the script while the run goes on, as the command line does, and keeps how much of it
// stood written at each commit.
class ScriptWrittenAtEachCommit : public ResultsTableObserver {
public:
    // Members are built in the order they are declared, so text exists before writer_, whose
    // callback appends to it. The observer is registered last, in the body, when the writer is
    // ready for a commit.
    ScriptWrittenAtEachCommit(const GenerateScripts& run, ScriptFile::Form form)
        : run_(run), writer_(run, form, [this](std::string_view piece) { text += piece; }) {
        run_.Results()->AddObserver(this);
    }
    // Unregisters itself, so the results table keeps no pointer to a destroyed observer. The run
    // must still be alive here, because run_ is a reference.
    ~ScriptWrittenAtEachCommit() override { run_.Results()->RemoveObserver(this); }
    // The row number is not needed, as the writer keeps track of which rows it has written. The
    // size is noted after writing, so it includes what this commit added.
    void RowCommitted(std::size_t /*row*/) override {
        writer_.WriteNewRows();
        sizes.push_back(text.size());
    }
    // To be called once Execute has returned; it writes the last row, which no later commit would
    // bring out.
    void Finish() { writer_.Finish(); }

    std::string text;
    // One entry for each committed row, in the order of the commits.
    std::vector<std::size_t> sizes;

private:
    const GenerateScripts& run_;
    ScriptFile::Writer writer_;
};

// Writing piece by piece during a run must give the same text, character for character, as
// ScriptFile::Text gives for the finished run, whatever the form, grants or number of tables.
TEST(GenerationOptionsRunTest, ScriptWrittenDuringTheRunIsTheScriptWrittenAfterIt) {
    struct Case {
        const char* what;
        ScriptFile::Form form;
        std::string flags;
        std::vector<std::string> grants;
        std::string tables;
    };
    // Three tables make three commits, which is the number of sizes expected below. The third has
    // an owner of its own, so its names are written with a schema.
    const std::string three = kKeyed + ", " + kKeyless +
                              R"(, {"name": "M", "owner": "s", "columns": [
                                 {"name": "m", "type": "int"}]})";
    // The last two cases have no tables and so no commit: whatever they write has to come without
    // one, which is the header for Create and nothing for Plain.
    const std::vector<Case> cases{
        {"plain", ScriptFile::Form::Plain, "", {}, three},
        {"plain with grants", ScriptFile::Form::Plain, R"(, "roles": ["app"])", {"app"}, three},
        {"create", ScriptFile::Form::Create, R"(, "roles": ["app", "b"])", {"app", "b"}, three},
        {"create or alter", ScriptFile::Form::CreateOrAlter, "", {}, three},
        {"create or alter before the server had it",
         ScriptFile::Form::CreateOrAlter,
         R"(, "createOrAlter": false)",
         {},
         three},
        {"drop and create", ScriptFile::Form::DropCreate, "", {}, three},
        {"no tables: the header alone", ScriptFile::Form::Create, "", {}, ""},
        {"no tables, plain: nothing", ScriptFile::Form::Plain, "", {}, ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        GenerationOptions options;
        options.grants = c.grants;
        options.dryRun = true;
        testsupport::QuietServices services;
        const auto catalogue = Catalogue(c.flags, c.tables);
        const auto run =
            GenerateScripts::Create(SnapshotServer::Factory(catalogue), services, options);
        // Attached before Execute, so that it sees the first commit. It is declared after the run
        // and therefore destroyed before it, as its destructor requires.
        ScriptWrittenAtEachCommit stream(*run, c.form);
        ASSERT_TRUE(run->Execute("offline", "pubs"));
        // Needed before the comparison, since the text still lacks the last row at this point.
        stream.Finish();
        EXPECT_EQ(stream.text, ScriptFile::Text(*run, c.form));
        // Without tables there are no commits, so sizes is empty and indexing it would be out of
        // bounds.
        if (!c.tables.empty()) {
            // Each commit wrote the rows before it, and nothing is left for the end but the last.
            ASSERT_EQ(stream.sizes.size(), 3u);
            EXPECT_LT(stream.sizes[1], stream.sizes[2]);
            // The third size was taken at the last commit, so the growth after it comes from
            // Finish.
            EXPECT_LT(stream.sizes[2], stream.text.size());
        }
    }
}

// Form names must match exactly, letter case included: "CREATE" throws instead of being read as
// "create", unlike table patterns, which ignore case.
TEST(GenerationOptionsRunTest, ScriptFormsAreNamedAsOnTheCommandLine) {
    EXPECT_EQ(ScriptFile::FormNamed("create"), ScriptFile::Form::Create);
    EXPECT_EQ(ScriptFile::FormNamed("create-or-alter"), ScriptFile::Form::CreateOrAlter);
    EXPECT_EQ(ScriptFile::FormNamed("drop-create"), ScriptFile::Form::DropCreate);
    EXPECT_THROW(ScriptFile::FormNamed("CREATE"), platform::Error);
}

}  // namespace
}  // namespace varnel
