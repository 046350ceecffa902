// varnel-cli's options for procedures that protect the data, against a real server and run as a
// user runs them: optimistic concurrency by rowversion, the insert that returns the row as
// stored, and --check and --keep-changed over procedures edited by hand.

#include <gtest/gtest.h>

#include <memory>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

#include "platform/Error.h"
#include "platform/sqlserver/SqlServerConnection.h"
#include "tests/live/SqlServerFixture.h"
#include "tests/support/ProgramRun.h"
#include "tests/support/TemporaryDirectory.h"

namespace varnel::live::testing {
namespace {

using Row = platform::sqlserver::SqlServerConnection::Row;

using testsupport::Lines;

constexpr std::string_view kStaleRow = "The row was changed or deleted since it was read.";

class VarnelCliProtectsOnSqlServer : public SqlServerFixture {
protected:
    std::vector<std::string> Schema() const override {
        std::vector<std::string> schema = RowVersionAllowed();
        for (const char* statement : {
                 // A two-part key, and names that meet the procedures' own: a column whose
                 // parameter is the old rowversion's name, and one whose parameter is the table
                 // variable's.
                 "CREATE TABLE dbo.Line (OrderId int NOT NULL, [LineNo] int NOT NULL,"
                 " Qty int NULL, [ORIGINAL_Row Version] int NULL, [row] int NULL,"
                 " [Row Version] rowversion, PRIMARY KEY (OrderId, [LineNo]))",
                 "INSERT INTO dbo.Line (OrderId, [LineNo], Qty) VALUES (1, 1, 10), (1, 2, 20)",
                 // Identity, a default, a computed column and a rowversion; the second table
                 // has a trigger that changes the row it inserts.
                 "CREATE TABLE dbo.Plain (Id int IDENTITY(1,1) NOT NULL PRIMARY KEY,"
                 " Name nvarchar(20) NOT NULL DEFAULT (N'none'), Price int NULL,"
                 " Twice AS (Price * 2), Stamp rowversion)",
                 "CREATE TABLE dbo.Triggered (Id int IDENTITY(1,1) NOT NULL PRIMARY KEY,"
                 " Name nvarchar(20) NOT NULL DEFAULT (N'none'), Price int NULL,"
                 " Twice AS (Price * 2), Stamp rowversion)",
                 "CREATE TRIGGER dbo.TriggeredMarks ON dbo.Triggered AFTER INSERT AS BEGIN"
                 " SET NOCOUNT ON; UPDATE t SET Name = t.Name + N'!' FROM dbo.Triggered AS t"
                 " JOIN inserted AS i ON i.Id = t.Id; END",
                 // Neither key nor identity: the insert's own values identify the row.
                 "CREATE TABLE dbo.Note (Said nvarchar(40) NULL, At int NOT NULL DEFAULT ((7)),"
                 " Thrice AS (At * 3))",
             }) {
            schema.push_back(statement);
        }
        return schema;
    }

    testsupport::ProgramResult Cli(const std::vector<std::string>& arguments) {
        std::vector<std::string> all = {"--server",    ServerTextWithPort(), "--user",
                                        Server().user, "--database",         DatabaseName()};
        all.insert(all.end(), arguments.begin(), arguments.end());
        return testsupport::RunProgram(
            "env VARNEL_PASSWORD=" + testsupport::ShellQuoted(Server().password) + " setsid -w",
            VARNEL_CLI, all, temporary_.Path());
    }

    // The rows of `sql`'s first result, on the administrative connection.
    std::vector<Row> Rows(const std::string& sql) { return Admin().Query(sql); }

    // The row of Line (1, line) as text: Qty and the rowversion, as hexadecimal digits.
    Row LineRow(int line) {
        const auto rows = Rows(
            "SELECT Qty, [Row Version] FROM dbo.Line"
            " WHERE OrderId = 1 AND [LineNo] = " +
            std::to_string(line));
        return rows.empty() ? Row{} : rows.front();
    }

    // Calls the update of Line (1, line) with `qty` and the rowversion `read` (hexadecimal
    // digits), and gives the new value it handed back, as LineRow shows it.
    std::optional<std::string> Update(int line, int qty, const std::string& read) {
        const auto rows = Rows(
            "SET NOCOUNT ON; DECLARE @new binary(8);"
            " EXEC dbo.zk_Line_UPDATE @OrderId = 1, @LineNo = " +
            std::to_string(line) + ", @Qty = " + std::to_string(qty) +
            ", @ORIGINAL_Row_Version = NULL, @row = NULL, @ORIGINAL_OrderId = 1,"
            " @ORIGINAL_LineNo = " +
            std::to_string(line) + ", @ORIGINAL_Row_Version_2 = 0x" + read +
            ", @Row_Version = @new OUTPUT;"
            " SELECT @new");
        return rows.empty() ? std::nullopt : rows.front().at(0);
    }

    testsupport::TemporaryDirectory temporary_{"varnel-cli-protect"};
};

TEST_F(VarnelCliProtectsOnSqlServer, RowVersionLetsOnlyTheReaderOfTheLastValueChangeTheRow) {
    const auto run = Cli({"--concurrency", "rowversion", "--table", "Line"});
    ASSERT_EQ(run.status, 0) << run.err << run.out;
    ASSERT_EQ(Lines(run.out),
              (std::vector<std::string>{
                  "Line: Select=Create Insert=Create Update=Create Delete=Create"}));

    const Row read = LineRow(1);
    ASSERT_EQ(read.size(), 2u);
    const std::string version = read.at(1).value_or("");
    ASSERT_EQ(version.size(), 16u) << version;

    // The value read changes the row and hands back the row's new value.
    const auto handedBack = Update(1, 11, version);
    const Row updated = LineRow(1);
    EXPECT_EQ(updated.at(0), "11");
    EXPECT_EQ(handedBack, updated.at(1));
    EXPECT_NE(handedBack, version);

    // The old value again: the row changed since it was read.
    try {
        Update(1, 12, version);
        ADD_FAILURE() << "an update with a stale rowversion succeeded";
    } catch (const platform::Error& error) {
        EXPECT_NE(error.Description().find(kStaleRow), std::string::npos) << error.Description();
    }
    EXPECT_EQ(LineRow(1), updated) << "the stale update changed the row";

    // The new value serves for the next update.
    ASSERT_TRUE(handedBack);
    EXPECT_TRUE(Update(1, 13, *handedBack));
    EXPECT_EQ(LineRow(1).at(0), "13");

    // A delete with a stale value deletes nothing; with the row's value it deletes the row.
    const std::string second = LineRow(2).at(1).value_or("");
    Admin().Execute("UPDATE dbo.Line SET Qty = 21 WHERE OrderId = 1 AND [LineNo] = 2");
    const auto remove = [&](const std::string& value) {
        Admin().Execute(
            "EXEC dbo.zk_Line_DELETE @OrderId = 1, @LineNo = 2,"
            " @ORIGINAL_Row_Version_2 = 0x" +
            value);
    };
    try {
        remove(second);
        ADD_FAILURE() << "a delete with a stale rowversion succeeded";
    } catch (const platform::Error& error) {
        EXPECT_NE(error.Description().find(kStaleRow), std::string::npos) << error.Description();
    }
    EXPECT_EQ(LineRow(2).at(0), "21") << "the stale delete deleted the row";
    remove(LineRow(2).at(1).value_or(""));
    EXPECT_TRUE(LineRow(2).empty());
    // Nor is a row that is gone taken for one deleted now.
    try {
        remove(second);
        ADD_FAILURE() << "a delete of a deleted row succeeded";
    } catch (const platform::Error& error) {
        EXPECT_NE(error.Description().find(kStaleRow), std::string::npos) << error.Description();
    }
}

TEST_F(VarnelCliProtectsOnSqlServer, InsertReturnsTheRowAsALaterSelectReadsIt) {
    const auto run = Cli({"--insert-returns", "row", "--exclude", "Line"});
    ASSERT_EQ(run.status, 0) << run.err << run.out;

    for (const std::string table : {"Plain", "Triggered"}) {
        SCOPED_TRACE(table);
        // Name left to its default, then given.
        for (const std::string name : {"NULL", "N'given'"}) {
            const auto returned =
                Rows("SET NOCOUNT ON; DECLARE @id int; EXEC dbo.zk_" + table +
                     "_INSERT @Id = @id OUTPUT, @Name = " + name + ", @Price = 21");
            ASSERT_EQ(returned.size(), 1u);
            const auto stored = Rows("SELECT Id, Name, Price, Twice, Stamp FROM dbo." + table +
                                     " WHERE Id = " + returned.front().at(0).value_or("0"));
            ASSERT_EQ(stored.size(), 1u);
            EXPECT_EQ(returned.front(), stored.front());
            EXPECT_EQ(stored.front().at(3), "42");
        }
        EXPECT_EQ(Rows("SELECT Name FROM dbo." + table + " ORDER BY Id").at(0).at(0),
                  table == "Triggered" ? "none!" : "none");
    }

    // Without key and identity the values that the insert stored come back.
    const auto note = Rows("SET NOCOUNT ON; EXEC dbo.zk_Note_INSERT @Said = N'hi', @At = NULL");
    ASSERT_EQ(note.size(), 1u);
    EXPECT_EQ(note.front(), (Row{"hi", "7", "21"}));
    EXPECT_EQ(Rows("SELECT Said, At, Thrice FROM dbo.Note"), note);
}

TEST_F(VarnelCliProtectsOnSqlServer, CheckComparesAndKeepChangedLeavesAHandEditAlone) {
    const std::vector<std::string> plain = {"--table", "Plain"};
    const auto with = [&](std::vector<std::string> more) {
        more.insert(more.begin(), plain.begin(), plain.end());
        return more;
    };
    const auto fresh = Cli(with({"--check"}));
    EXPECT_EQ(fresh.status, 3) << fresh.err;
    EXPECT_EQ(Lines(fresh.out),
              (std::vector<std::string>{
                  "Plain: Select=missing Insert=missing Update=missing Delete=missing"}));
    EXPECT_EQ(Scalar("SELECT COUNT(*) FROM sys.procedures"), "0") << "a check creates nothing";

    ASSERT_EQ(Cli(plain).status, 0);
    const auto same = Cli(with({"--check", "--format", "json"}));
    EXPECT_EQ(same.status, 0) << same.err;
    EXPECT_NE(same.out.find(R"("Select":"same","Insert":"same","Update":"same","Delete":"same")"),
              std::string::npos)
        << same.out;

    // After an ordinary rerun (which alters) they are still the same.
    ASSERT_EQ(Cli(plain).status, 0);
    EXPECT_EQ(Cli(with({"--check"})).status, 0);

    const std::string edit =
        "ALTER PROCEDURE dbo.zk_Plain_UPDATE @Id int, @Name nvarchar(20), @Price int AS\r\n"
        "UPDATE dbo.Plain SET Name = UPPER(@Name), Price = @Price WHERE Id = @Id";
    Admin().Execute(edit);
    const auto edited = Cli(with({"--check"}));
    EXPECT_EQ(edited.status, 3) << edited.err;
    EXPECT_EQ(
        Lines(edited.out),
        (std::vector<std::string>{"Plain: Select=same Insert=same Update=differs Delete=same"}));
    // Other options make other texts.
    EXPECT_EQ(
        Lines(Cli(with({"--check", "--insert-returns", "row"})).out),
        (std::vector<std::string>{"Plain: Select=same Insert=differs Update=differs Delete=same"}));

    const auto kept = Cli(with({"--keep-changed"}));
    EXPECT_EQ(kept.status, 0) << kept.err;
    EXPECT_EQ(
        Lines(kept.out),
        (std::vector<std::string>{"Plain: Select=Alter Insert=Alter Update=Kept Delete=Alter"}));
    EXPECT_EQ(Scalar("SELECT OBJECT_DEFINITION(OBJECT_ID(N'dbo.zk_Plain_UPDATE'))"), edit);

    // Without the option the rerun writes over the edit, as always.
    ASSERT_EQ(Cli(plain).status, 0);
    EXPECT_EQ(Cli(with({"--check"})).status, 0);
}

}  // namespace
}  // namespace varnel::live::testing
