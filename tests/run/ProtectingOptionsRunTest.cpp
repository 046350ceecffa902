// Runs with the options for procedures that protect the data, over the in-memory catalogue:
// optimistic concurrency by rowversion and the inserted row (the exact texts written), and the
// check and keeping of procedures that differ from what the run writes (the outcomes, and what is
// left in the catalogue).

#include <gtest/gtest.h>

#include <initializer_list>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json.hpp>

#include "generator/GenerateScripts.h"
#include "generator/GenerationOptions.h"
#include "generator/ResultsTable.h"
#include "generator/catalogue/StoredProcedure.h"
#include "generator/snapshot/SnapshotDatabases.h"
#include "generator/snapshot/SnapshotFile.h"
#include "generator/snapshot/SnapshotServer.h"
#include "tests/support/QuietServices.h"

namespace varnel {

using namespace varnel::snapshot;
namespace {

// The lines of a procedure text, joined by CR LF; no line end after the last.
std::string Lines(std::initializer_list<std::string_view> lines) {
    // Lines({"a", "b"}) gives "a\r\nb". A closing "" adds no characters of its own but does bring
    // a separator, so the expected insert texts that end in "" end with a CR LF.
    std::string text;
    // A flag rather than a test for empty text, so that an empty first line would still be
    // followed by its line end.
    bool first = true;
    for (const std::string_view line : lines) {
        if (!first) {
            text += "\r\n";
        }
        first = false;
        text += line;
    }
    return text;
}

// Builds a fresh catalogue with the one database "shop" and its role "App", which the grants of
// the keep test name. Both arguments are pasted unescaped between the brackets of their JSON
// arrays: each must be a comma-separated list of objects without brackets, and "" gives an empty
// array. Anything put into the text must therefore be escaped beforehand, as the `stored` helpers
// below do by dumping JSON.
std::shared_ptr<SnapshotDatabases> Catalogue(const std::string& tables,
                                             const std::string& procedures = "") {
    return SnapshotDatabases::Create(SnapshotFile::Parse(
        R"({"format": "varnel-schema/1", "databases": [{"name": "shop", "roles": ["App"],)"
        R"( "tables": [)" +
            tables + R"(], "procedures": [)" + procedures + "]}]}",
        "fixture.json"));
}

// What a test looks at after a run. It holds the catalogue next to the run, since the run's
// results and the procedures left in the catalogue are checked separately: a dry run or a kept
// procedure reports an outcome while the stored text stays as it was.
struct Ran {
    std::shared_ptr<GenerateScripts> run;
    std::shared_ptr<SnapshotDatabases> catalogue;
    // The return value of Execute. The tests assert it before they read any results of the run
    // under test.
    bool completed = false;

    // The four outcomes of the first row, in the order Select, Delete, Update, Insert.
    std::vector<std::string> Outcomes() const {
        std::vector<std::string> outcomes;
        // The order fixed here is the one in which the expected lists below are written.
        for (const char* field : {"Select", "Delete", "Update", "Insert"}) {
            // Row 0 is the table under test, as the tests put a single table into the catalogue. A
            // field without a value reads as "-", so two runs can be compared even where a table
            // gets no such procedure.
            outcomes.push_back(
                run->Results()->RowAt(0)[ResultsTable::FieldIndex(field)].value_or("-"));
        }
        return outcomes;
    }
    // The text of the procedure `name` in the catalogue after the run; "" when there is none.
    std::string Saved(const std::string& name) const {
        // The schema is held in a local so that the procedures walked below stay alive for the
        // whole loop.
        const SchemaSnapshot schema = catalogue->Schema();
        for (const auto& procedure : schema.databases.at(0).procedures) {
            // The comparison is exact, letter case included: a stored ZK_COUNTRY_UPDATE is not
            // found as zk_Country_UPDATE.
            if (procedure.name == name) {
                return procedure.text;
            }
        }
        return {};
    }
};

// Runs the generator once on the database "shop" that Catalogue builds. The run works on the
// catalogue passed in, so a caller that keeps its own pointer sees the same changes as the
// returned Ran.
Ran RunWith(std::shared_ptr<SnapshotDatabases> catalogue, const GenerationOptions& options) {
    testsupport::QuietServices services;
    Ran ran;
    // Moved before the factory is made; from here on the parameter is empty, and ran.catalogue has
    // to be used in its place.
    ran.catalogue = std::move(catalogue);
    ran.run = GenerateScripts::Create(SnapshotServer::Factory(ran.catalogue), services, options);
    ran.completed = ran.run->Execute("offline", "shop");
    return ran;
}

// A two-part key and a rowversion, with columns whose parameters take the names the procedures
// would give the old rowversion ("@ORIGINAL_Version") and their table variable ("@row").
const std::string kLine = R"json({"name": "Line", "primaryKey": ["OrderId", "LineNo"], "columns": [
    {"name": "OrderId", "type": "int"}, {"name": "LineNo", "type": "int"},
    {"name": "ORIGINAL_Version", "type": "int"}, {"name": "row", "type": "int"},
    {"name": "Version", "type": "timestamp"}]})json";
// Identity, a default, a computed column and a rowversion, in a schema of its own.
const std::string kItem = R"json({"name": "Item", "owner": "sales", "primaryKey": ["Id"],
    "columns": [{"name": "Id", "type": "int", "identity": true},
    {"name": "Name", "type": "nvarchar", "length": 20, "default": "(N'none')"},
    {"name": "Twice", "type": "int", "computed": true},
    {"name": "Stamp Value", "type": "timestamp"}]})json";
// A key the insert gives no value (computed).
const std::string kCoded = R"json({"name": "Coded", "primaryKey": ["Code"], "columns": [
    {"name": "Number", "type": "int"}, {"name": "Code", "type": "int", "computed": true},
    {"name": "Note", "type": "varchar", "length": 20, "default": "('-')"}]})json";
// A key of its own values, one with a default.
const std::string kCountry = R"json({"name": "Country", "primaryKey": ["code"], "columns": [
    {"name": "code", "type": "char", "length": 2, "default": "('xx')"},
    {"name": "title", "type": "varchar", "length": 40}]})json";
// Neither key nor identity.
const std::string kLog = R"json({"name": "Log", "columns": [
    {"name": "At", "type": "datetime"}, {"name": "Rv", "type": "timestamp"}]})json";

// Shared end of the expected delete and update texts, indented as the body of IF NOT EXISTS. With
// severity 16 RAISERROR reports an error but does not leave the procedure, which is why the update
// puts the reading of the new rowversion under ELSE.
const std::string kStale =
    "\tRAISERROR (N'The row was changed or deleted since it was read.', 16, 1)";

// Runs every table twice, without options and with those of the case, and compares the procedures
// one by one. Texts that an option changes are spelled out in full; the others are compared with
// the plain run, so an option that leaks into a procedure it should not touch shows up as a
// difference.
TEST(ProtectingOptionsRunTest, EachOptionWritesItsTexts) {
    GenerationOptions concurrency;
    concurrency.rowVersionConcurrency = true;
    GenerationOptions insertedRow;
    insertedRow.insertReturnsRow = true;
    // Starts as a copy of the concurrency options, so this case covers three options together: the
    // rowversion check, the returned row and SET NOCOUNT ON.
    GenerationOptions both = concurrency;
    both.insertReturnsRow = true;
    both.setNocount = true;
    // The table is held by reference, which is sound because the cases name the constants above,
    // and these outlive the test.
    struct Case {
        const char* what;
        const std::string& table;
        GenerationOptions options;
        // Expected texts in the order of the run's Script (select, delete, update, insert, of
        // those the table gets); nullopt: as without the options.
        std::vector<std::optional<std::string>> texts;
    };
    // In the rowversion texts the WHERE clause also compares the old rowversion. A stale value
    // matches no row, OUTPUT then puts nothing into the table variable, and its emptiness raises
    // the error. In Line the columns ORIGINAL_Version and row already take @ORIGINAL_Version and
    // @row, so the added names get the suffix _2. The inserted row is read back by
    // SCOPE_IDENTITY() for Item and by @code for Country, after its default is set. Coded and Log
    // offer no key value to search by, so OUTPUT catches the row in @row.
    const std::vector<Case> cases{
        {"rowversion, two-part key, names taken",
         kLine,
         concurrency,
         {std::nullopt,
          Lines({"CREATE PROCEDURE [zk_Line_DELETE]", "\t@OrderId\tint,", "\t@LineNo\tint,",
                 "\t@ORIGINAL_Version_2\tbinary(8)", "AS",
                 "DECLARE @row_2 TABLE (Version binary(8))", "DELETE [Line]",
                 "OUTPUT deleted.Version INTO @row_2", "WHERE\tOrderId = @OrderId AND",
                 "\t[LineNo] = @LineNo AND", "\tVersion = @ORIGINAL_Version_2",
                 "IF NOT EXISTS (SELECT * FROM @row_2)", kStale}),
          Lines({"CREATE PROCEDURE [zk_Line_UPDATE]",
                 "\t@OrderId\tint,",
                 "\t@LineNo\tint,",
                 "\t@ORIGINAL_Version\tint,",
                 "\t@row\tint,",
                 "\t@ORIGINAL_OrderId\tint,",
                 "\t@ORIGINAL_LineNo\tint,",
                 "\t@ORIGINAL_Version_2\tbinary(8),",
                 "\t@Version\tbinary(8) out",
                 "AS",
                 "DECLARE @row_2 TABLE (Version binary(8))",
                 "UPDATE [Line] SET",
                 "\tOrderId = @OrderId,",
                 "\t[LineNo] = @LineNo,",
                 "\tORIGINAL_Version = @ORIGINAL_Version,",
                 "\trow = @row",
                 "OUTPUT inserted.Version INTO @row_2",
                 "WHERE\tOrderId = @ORIGINAL_OrderId AND",
                 "\t[LineNo] = @ORIGINAL_LineNo AND",
                 "\tVersion = @ORIGINAL_Version_2",
                 "IF NOT EXISTS (SELECT * FROM @row_2)",
                 kStale,
                 "ELSE",
                 "\tSELECT @Version = Version FROM @row_2"}),
          std::nullopt}},
        {"rowversion named with a blank, in a schema, with SET NOCOUNT and the inserted row",
         kItem,
         both,
         {std::nullopt,
          Lines({"CREATE PROCEDURE [sales].[zk_Item_DELETE]", "\t@Id\tint,",
                 "\t@ORIGINAL_Stamp_Value\tbinary(8)", "AS", "SET NOCOUNT ON",
                 "DECLARE @row TABLE ([Stamp Value] binary(8))", "DELETE [sales].[Item]",
                 "OUTPUT deleted.[Stamp Value] INTO @row", "WHERE\tId = @Id AND",
                 "\t[Stamp Value] = @ORIGINAL_Stamp_Value", "IF NOT EXISTS (SELECT * FROM @row)",
                 kStale}),
          Lines({"CREATE PROCEDURE [sales].[zk_Item_UPDATE]", "\t@Id\tint,",
                 "\t@Name\tnvarchar(20),", "\t@ORIGINAL_Id\tint,",
                 "\t@ORIGINAL_Stamp_Value\tbinary(8),", "\t@Stamp_Value\tbinary(8) out", "AS",
                 "SET NOCOUNT ON", "DECLARE @row TABLE ([Stamp Value] binary(8))",
                 "UPDATE [sales].[Item] SET", "\tName = @Name",
                 "OUTPUT inserted.[Stamp Value] INTO @row", "WHERE\tId = @ORIGINAL_Id AND",
                 "\t[Stamp Value] = @ORIGINAL_Stamp_Value", "IF NOT EXISTS (SELECT * FROM @row)",
                 kStale, "ELSE", "\tSELECT @Stamp_Value = [Stamp Value] FROM @row"}),
          Lines({"CREATE PROCEDURE [sales].[zk_Item_INSERT]",
                 "\t@Id\tint out,",
                 "\t@Name\tnvarchar(20) out",
                 "AS",
                 "SET NOCOUNT ON",
                 "IF @Name Is Null",
                 "\tSET @Name = (N'none')",
                 "",
                 "INSERT INTO [sales].[Item] (",
                 "\tName)",
                 "Values (",
                 "\t@Name)",
                 "",
                 "SET @Id = SCOPE_IDENTITY()",
                 "",
                 "SELECT",
                 "\tId,",
                 "\tName,",
                 "\tTwice,",
                 "\t[Stamp Value]",
                 "FROM \t[sales].[Item]",
                 "WHERE\t\tId = @Id",
                 ""})}},
        {"inserted row found by its key's parameters",
         kCountry,
         insertedRow,
         {std::nullopt, std::nullopt, std::nullopt,
          Lines({"CREATE PROCEDURE [zk_Country_INSERT]",
                 "\t@code\tchar(2) out,",
                 "\t@title\tvarchar(40)",
                 "AS",
                 "IF @code Is Null",
                 "\tSET @code = ('xx')",
                 "",
                 "INSERT INTO [Country] (",
                 "\tcode,",
                 "\ttitle)",
                 "Values (",
                 "\t@code,",
                 "\t@title)",
                 "",
                 "SELECT",
                 "\tcode,",
                 "\ttitle",
                 "FROM \t[Country]",
                 "WHERE\t\tcode = @code",
                 ""})}},
        {"inserted row of a computed key caught as the insert stored it",
         kCoded,
         insertedRow,
         {std::nullopt, std::nullopt, std::nullopt,
          Lines({"CREATE PROCEDURE [zk_Coded_INSERT]",
                 "\t@Number\tint,",
                 "\t@Note\tvarchar(20) out",
                 "AS",
                 "DECLARE @row TABLE (",
                 "\tNumber\tint,",
                 "\tCode\tint,",
                 "\tNote\tvarchar(20))",
                 "IF @Note Is Null",
                 "\tSET @Note = ('-')",
                 "",
                 "INSERT INTO [Coded] (",
                 "\tNumber,",
                 "\tNote)",
                 "OUTPUT",
                 "\tinserted.Number,",
                 "\tinserted.Code,",
                 "\tinserted.Note",
                 "INTO @row",
                 "Values (",
                 "\t@Number,",
                 "\t@Note)",
                 "",
                 "SELECT",
                 "\tNumber,",
                 "\tCode,",
                 "\tNote",
                 "FROM \t@row",
                 ""})}},
        {"inserted row of a table without key, its rowversion caught as binary(8)",
         kLog,
         insertedRow,
         {std::nullopt, Lines({"CREATE PROCEDURE [zk_Log_INSERT]",
                               "\t@At\tdatetime",
                               "AS",
                               "DECLARE @row TABLE (",
                               "\tAt\tdatetime,",
                               "\tRv\tbinary(8))",
                               "",
                               "INSERT INTO [Log] (",
                               "\tAt)",
                               "OUTPUT",
                               "\tinserted.At,",
                               "\tinserted.Rv",
                               "INTO @row",
                               "Values (",
                               "\t@At)",
                               "",
                               "SELECT",
                               "\tAt,",
                               "\tRv",
                               "FROM \t@row",
                               ""})}},
        {"rowversion without a rowversion column", kCountry, concurrency, {}},
        {"rowversion on a table without key: no update or delete", kLog, concurrency, {}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        // Each run gets a catalogue of its own because a run saves its procedures. On a shared one
        // the second run would find them stored and report Alter where the first reported Create,
        // and the comparison of outcomes at the end would fail.
        const Ran standard = RunWith(Catalogue(c.table), GenerationOptions{});
        const Ran ran = RunWith(Catalogue(c.table), c.options);
        ASSERT_TRUE(ran.completed);
        // The procedures of the only table, in script order: select, delete, update, insert. Log
        // has no key and gets just select and insert, so its insert is at index 1.
        const auto& written = ran.run->Procedures().at(0);
        const auto& usual = standard.run->Procedures().at(0);
        // An assertion, as the loop uses the same index for both lists and must not run past the
        // shorter one.
        ASSERT_EQ(written.size(), usual.size());
        for (std::size_t i = 0; i < written.size(); ++i) {
            SCOPED_TRACE(written[i].name);
            // A copy, because SET NOCOUNT ON may be inserted into it below.
            std::string expected = *usual[i].text;
            if (c.options.setNocount) {
                // The searched text is six characters long (CR LF, AS, CR LF), so adding 6 gives
                // the start of the line after AS. The statement thus becomes the first of the
                // body, where the run writes it. Of the present cases this matters for the select
                // of Item, the one text there that is not spelled out.
                const auto as = expected.find("\r\nAS\r\n") + 6;
                expected.insert(as, "SET NOCOUNT ON\r\n");
            }
            // The index is checked before the list is read, so a list shorter than the procedures,
            // or an empty one as in the last two cases, means the plain text for the rest. For
            // Country with the inserted row, indexes 0 to 2 hold nullopt and take the plain text,
            // and index 3 takes the text given.
            EXPECT_EQ(*written[i].text, i < c.texts.size() && c.texts[i] ? *c.texts[i] : expected);
            // What is saved is what is written.
            EXPECT_EQ(ran.Saved(written[i].name), *written[i].text);
        }
        // The options change what is written, not what is reported: both runs start from a
        // catalogue without procedures and must give the same four outcomes.
        EXPECT_EQ(ran.Outcomes(), standard.Outcomes());
    }
}

// Takes the texts of a plain run, stores variants of them in a new catalogue and lets a checking
// run judge each one. The outcomes are the lower-case words missing, same and differs, in place of
// the Create and Alter of a saving run.
TEST(ProtectingOptionsRunTest, CheckTellsMissingSameAndDiffersAndChangesNothing) {
    // The texts the standard run writes for Country, stored as a server might store them.
    const Ran first = RunWith(Catalogue(kCountry), GenerationOptions{});
    const auto& texts = first.run->Procedures().at(0);
    const std::string select = *texts.at(0).text;
    // The text of the delete procedure; `delete` is a keyword and cannot name a variable.
    const std::string remove = *texts.at(1).text;
    const std::string update = *texts.at(2).text;
    // Makes one procedure object for Catalogue. Dumping it as JSON escapes the line ends, tabs and
    // quotes of the text, which would otherwise break the document it is pasted into.
    const auto stored = [](const std::string& name, const std::string& text) {
        nlohmann::json procedure{{"name", name}, {"text", text}};
        return procedure.dump();
    };
    // Swaps the first six characters, CREATE, for ALTER and leaves the rest as written, beginning
    // with the blank before PROCEDURE.
    const auto altered = "ALTER" + select.substr(std::string_view("CREATE").size());
    struct Case {
        const char* what;
        std::string procedures;
        GenerationOptions options;
        std::vector<std::string> outcomes;  // Select, Delete, Update, Insert
    };
    GenerationOptions check;
    check.check = true;
    // Also asks for the inserted row, so this run would write another insert than the plain one
    // stored in the last case, and that one must count as differing.
    GenerationOptions checkOthers = check;
    checkOthers.insertReturnsRow = true;
    // Each list of outcomes also covers the procedures the case does not store, which must be
    // missing. In the second case the update is stored as ZK_COUNTRY_UPDATE and is missing too, as
    // names are compared with their letter case. The third shows where tolerance ends: "create" is
    // the same, but " --" after the end is more than white space, and a doubled blank inside the
    // text counts.
    const std::vector<Case> cases{
        {"nothing stored", "", check, {"missing", "missing", "missing", "missing"}},
        {"as written, as altered (ALTER), trailing white space, a name in other letter case",
         stored("zk_Country_SELECT", altered) + "," +
             stored("zk_Country_DELETE", remove + " \r\n\t") + "," +
             stored("ZK_COUNTRY_UPDATE", update),
         check,
         {"same", "same", "missing", "missing"}},
        {"the keyword in lower case; a comment after the end; one blank more inside",
         stored("zk_Country_SELECT", "create" + select.substr(6)) + "," +
             stored("zk_Country_DELETE", remove + " --") + "," +
             stored("zk_Country_UPDATE",
                    [&] {
                        // Works on a copy, as `update` is const and the other case needs it
                        // unchanged.
                        std::string text = update;
                        // The first SET is the one after the table name, so the text now has two
                        // blanks there.
                        text.insert(text.find("SET"), " ");
                        return text;
                    }()),
         check,
         {"same", "differs", "differs", "missing"}},
        {"leading white space counts",
         stored("zk_Country_SELECT", "\r\n" + select),
         check,
         {"differs", "missing", "missing", "missing"}},
        {"a procedure written with other options",
         stored("zk_Country_INSERT", *texts.at(3).text),
         checkOthers,
         {"missing", "missing", "missing", "differs"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        const auto catalogue = Catalogue(kCountry, c.procedures);
        // Taken before the run and compared with the whole schema afterwards, so a change to
        // anything in the catalogue would be noticed, not just one to the procedures.
        const auto before = catalogue->Schema();
        const Ran ran = RunWith(catalogue, c.options);
        ASSERT_TRUE(ran.completed);
        EXPECT_EQ(ran.Outcomes(), c.outcomes);
        EXPECT_EQ(ran.catalogue->Schema(), before) << "a check saves nothing";
        // A procedure that is missing or differs is an outcome of the check, not a failed save.
        EXPECT_TRUE(ran.run->FailedSaves().at(0).empty());
    }
}

// Stores two procedures: a select that differs from the written text by a trailing CR LF, and an
// update edited by hand. With the option the select still counts as the same and is altered, the
// update is kept, and the delete and insert, which are not stored, are created.
TEST(ProtectingOptionsRunTest, KeepChangedLeavesWhatDiffersAsItWas) {
    const Ran first = RunWith(Catalogue(kCountry), GenerationOptions{});
    const auto& texts = first.run->Procedures().at(0);
    // The header names the right procedure, so the run finds it by name, but the body is another
    // one and makes it differ.
    const std::string edit = "CREATE PROCEDURE [zk_Country_UPDATE]\r\nAS\r\nRETURN -- by hand";
    const auto stored = [](const std::string& name, const std::string& text) {
        nlohmann::json procedure{{"name", name}, {"text", text}};
        return procedure.dump();
    };
    // Delete and insert are left out on purpose, so that Create is seen next to Alter and Kept in
    // one run.
    const std::string procedures = stored("zk_Country_SELECT", *texts.at(0).text + "\r\n") + "," +
                                   stored("zk_Country_UPDATE", edit);
    struct Case {
        const char* what;
        GenerationOptions options;
        std::vector<std::string> outcomes;
        std::string update;  // the update's text in the catalogue afterwards
    };
    GenerationOptions keep;
    keep.keepChanged = true;
    // The role is the one Catalogue gives the database. It makes the run grant rights as well, and
    // a kept procedure must not lead to a failed save then either.
    keep.grants = {"App"};
    // Takes over the option and the grants; the outcomes must read the same as in the real run
    // although nothing is saved.
    GenerationOptions dryKeep = keep;
    dryKeep.dryRun = true;
    GenerationOptions standard;
    const std::vector<Case> cases{
        {"kept", keep, {"Alter", "Create", "Kept", "Create"}, edit},
        {"kept in a dry run", dryKeep, {"Alter", "Create", "Kept", "Create"}, edit},
        {"without the option the edit is written over",
         standard,
         {"Alter", "Create", "Alter", "Create"},
         *texts.at(2).text},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        // A new catalogue for each case, since the last one writes over the edit.
        const Ran ran = RunWith(Catalogue(kCountry, procedures), c.options);
        ASSERT_TRUE(ran.completed);
        EXPECT_EQ(ran.Outcomes(), c.outcomes);
        // Checked besides the outcome, because the word Kept alone would not show that the stored
        // text is untouched.
        EXPECT_EQ(ran.Saved("zk_Country_UPDATE"), c.update);
        EXPECT_TRUE(ran.run->FailedSaves().at(0).empty());
        // The script still holds what the run would write.
        EXPECT_EQ(*ran.run->Procedures().at(0).at(2).text, *texts.at(2).text);
    }
}

// Checks the comparison directly, without a run, on pairs too small to need a catalogue.
TEST(ProtectingOptionsRunTest, SameDefinitionIgnoresTheKeywordAndTrailingWhiteSpaceOnly) {
    struct Case {
        std::string_view stored;
        std::string_view written;
        bool same;
    };
    // The written side begins with CREATE in every pair; the variations are on the stored side.
    // ALTER in either letter case passes when a blank follows. A tab after it fails, ALTERED is
    // not the keyword, and PROC is not taken for PROCEDURE. After the keyword letter case counts
    // ([P] is not [p]), and so do line ends: LF is not CR LF. Trailing "\r\n  " is ignored, and an
    // empty stored text is not the same as a written one.
    const std::vector<Case> cases{
        {"CREATE PROCEDURE [p]\r\nAS\r\nRETURN", "CREATE PROCEDURE [p]\r\nAS\r\nRETURN", true},
        {"ALTER PROCEDURE [p]\r\nAS\r\nRETURN", "CREATE PROCEDURE [p]\r\nAS\r\nRETURN", true},
        {"Alter\tPROCEDURE [p]\r\nAS\r\nRETURN", "CREATE PROCEDURE [p]\r\nAS\r\nRETURN", false},
        {"alter PROCEDURE [p]\r\nAS\r\nRETURN\r\n  ", "CREATE PROCEDURE [p]\r\nAS\r\nRETURN", true},
        {"CREATE PROCEDURE [p]\nAS\nRETURN", "CREATE PROCEDURE [p]\r\nAS\r\nRETURN", false},
        {"CREATE PROCEDURE [P]\r\nAS\r\nRETURN", "CREATE PROCEDURE [p]\r\nAS\r\nRETURN", false},
        {"CREATE PROC [p]\r\nAS\r\nRETURN", "CREATE PROCEDURE [p]\r\nAS\r\nRETURN", false},
        {"ALTERED PROCEDURE [p]", "CREATE PROCEDURE [p]", false},
        {"", "CREATE PROCEDURE [p]", false},
    };
    for (const auto& c : cases) {
        // The stored text goes first and the written one second, in the order of the fields of
        // Case.
        EXPECT_EQ(StoredProcedure::SameDefinition(c.stored, c.written), c.same)
            << c.stored << " / " << c.written;
    }
}

}  // namespace
}  // namespace varnel
