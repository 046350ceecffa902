// Script files read as sqlcmd reads them: tables with hostile names beside an ordinary one, and
// each script must split into exactly the batches expected, each one statement of the expected
// kind and name, with no line that sqlcmd would run as a command of its own.

#include "generator/GenerateScripts.h"
#include "generator/ResultsTable.h"
#include "generator/ScriptFile.h"

#include "FakeCatalogue.h"
#include "Tables.h"
#include "tests/support/SqlcmdScript.h"

#include <gtest/gtest.h>

#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace {

using varnel::GenerateScripts;
using varnel::ScriptFile;

// What one run leaves for the checks. The fakes that RunOver sets up are its locals and end with
// it, so the run is held by shared pointer and the messages are copied out as plain text.
struct Ran {
    std::shared_ptr<GenerateScripts> run;
    bool completed = false;
    std::vector<std::string> messages;

    // The name is turned into a column index, so a check does not depend on the order of the
    // result fields. A field without a value comes back as nullopt, which is how a table without
    // an Error is told from one with an error text.
    std::optional<std::string> Field(std::size_t row, std::string_view name) const {
        return run->Results()->RowAt(row)[varnel::ResultsTable::FieldIndex(name)];
    }
};

// Runs the generator over a fake server that holds one database. The same databaseName names the
// fake and is asked of Execute, so a hostile database name gets past the lookup and meets the
// generator's own checks. The tables keep the order given, and the tests count on it: row 0 of the
// results is the first table.
Ran RunOver(std::vector<std::shared_ptr<fake::FakeTable>> tables,
            const varnel::GenerationOptions& options, const std::string& databaseName = "shop") {
    fake::ProcedureStore store;
    auto database = std::make_shared<fake::FakeDatabase>(databaseName, store);
    database->tables.assign(tables.begin(), tables.end());
    fake::Log log;
    fake::FakeServices services{&log};
    Ran ran;
    // The factory captures `database` by reference, so it may only be called while this function
    // runs; Execute below is called within that time.
    ran.run = GenerateScripts::Create(
        [&] {
            auto server = std::make_shared<fake::FakeServer>();
            server->databases.databases.push_back(database);
            return server;
        },
        services, options);
    ran.completed = ran.run->Execute("srv", databaseName);
    for (const auto& message : services.messages) {
        ran.messages.push_back(message.text);
    }
    return ran;
}

// One batch as ReadLeadingStatement should report it: the leading keywords, then the parts of the
// name without their brackets, then the text that follows the name.
struct Expected {
    std::string kind;
    std::vector<std::string> name;
    std::string rest;  // checked when not empty
};

// The batches a scripted table of `owner` gives in the create form: each procedure, then its
// grant to each role.
void AddTable(std::vector<Expected>& batches, const std::string& owner, const std::string& table,
              bool keyed, const std::vector<std::string>& roles) {
    // The batches are later compared by position, so this order must be the one in which the
    // generator writes the procedures.
    for (const char* suffix : {"_SELECT", "_DELETE", "_UPDATE", "_INSERT"}) {
        // A table without a key adds only its select and its insert.
        if (!keyed && (std::string(suffix) == "_DELETE" || std::string(suffix) == "_UPDATE")) {
            continue;
        }
        std::vector<std::string> name;
        // The owner dbo is left out of the written name, so such a name has one part. The owner
        // ":setvar x" with the table T gives two: ":setvar x" and "zk_T_SELECT".
        if (owner != "dbo") {
            name.push_back(owner);
        }
        name.push_back("zk_" + table + suffix);
        batches.push_back({"CREATE PROCEDURE", name, ""});
        // With two roles a procedure takes three batches, so a keyed table adds 4 * 3 = 12.
        for (const std::string& role : roles) {
            // The rest begins with a blank, because the reader stops right after the name.
            batches.push_back({"GRANT EXECUTE ON", name, " TO [" + role + "]"});
        }
    }
}

// One hostile table and what must become of it. Owner and table are std::string, not char
// pointers, because one of the owners holds a NUL in its middle.
struct HostileCase {
    const char* what;
    std::string owner;
    std::string table;
    std::vector<fake::Col> columns;
    //! Empty when the table is scripted; else a part of its Error.
    std::string refusal;
    //! A line the script must hold, when not empty.
    std::string line;
};

std::vector<HostileCase> HostileCases() {
    using fake::Col;
    // Gives each table a key, so that a scripted one gets all four procedures, as the test expects
    // when it passes `true` for keyed.
    const auto id = [] { return Col("id", "int").Key(); };
    return {
        {"a column GO last in the select list", "dbo", "T", {id(), Col("GO", "int")}, "", "\t[GO]"},
        {"a key column go begins its condition line",
         "dbo",
         "T",
         {id(), Col("go", "int").Key(), Col("v", "int")},
         "",
         "\t[go] = @go"},
        {"a column GO with a count", "dbo", "T", {id(), Col("GO5", "int")}, "", "\t[GO5]"},
        {"columns named like sqlcmd's other commands",
         "dbo",
         "T",
         {id(), Col("Reset", "int"), Col("QUIT", "int"), Col("ed", "int")},
         "",
         "\t[ed]"},
        {"a column that begins with a colon",
         "dbo",
         "T",
         {id(), Col(":r evil.sql", "int")},
         "",
         "\t[:r evil.sql]"},
        {"a table named GO", "dbo", "GO", {id()}, "", "FROM \t[GO]"},
        {"an owner that is a sqlcmd command",
         ":setvar x",
         "T",
         {id()},
         "",
         "DELETE [:setvar x].[T]"},
        {"a sqlcmd variable in a name stays as it is",
         "dbo",
         "T",
         {id(), Col("$(x)", "int")},
         "",
         "\t[$(x)]"},
        {"a default of several lines whose lines are SQL",
         "dbo",
         "T",
         {id(), Col("d", "int").Default("(\r\n  1\r\n)")},
         "",
         "\tSET @d = (\r\n  1\r\n)"},
        {"a column with CR LF and GO",
         "dbo",
         "T",
         {id(), Col("a\r\nGO\r\nDROP TABLE dbo.victim --", "int")},
         "The table 'T' gets no procedures: its column "
         "'a\\u000D\\u000AGO\\u000D\\u000ADROP TABLE dbo.victim --' holds a control character "
         "(\\u000D), which no name in a script may hold",
         ""},
        {"a table name with LF",
         "dbo",
         "victim\nGO",
         {id()},
         "The table 'victim\\u000AGO' gets no procedures: its name holds a control character "
         "(\\u000A)",
         ""},
        {"an owner with NUL",
         std::string("o\0x", 3),
         "T",
         {id()},
         "The table 'o\\u0000x.T' gets no procedures: its owner holds a control character "
         "(\\u0000)",
         ""},
        {"a column with a line separator",
         "dbo",
         "T",
         {id(), Col("a\xE2\x80\xA8:r x", "int")},
         "its column 'a\\u2028:r x' holds a control character (\\u2028)",
         ""},
        {"a default with a line that is GO",
         "dbo",
         "T",
         {id(), Col("d", "varchar").Len(9).Default("('a\r\nGO\r\n')")},
         "line 2 of the default of its column 'd' would be read by sqlcmd as a command",
         ""},
        {"a default with a line that reads a file",
         "dbo",
         "T",
         {id(), Col("d", "varchar").Len(9).Default("('\n:r /etc/passwd\n')")},
         "line 2 of the default of its column 'd'",
         ""},
    };
}

// Puts the hostile table in front of an ordinary one, builds the list of batches that the script
// should hold, and compares it with the real split one by one. A refused table must leave no trace
// in the script and must not keep the next table from being scripted.
TEST(ScriptUnderSqlcmd, HostileNamesSplitIntoTheExpectedBatchesOrAreRefused) {
    // The role GO is hostile as well: in a grant it must stay behind TO and never come to stand
    // alone on a line.
    const std::vector<std::string> roles = {"app", "GO"};
    for (const HostileCase& c : HostileCases()) {
        SCOPED_TRACE(c.what);
        auto hostile = std::make_shared<fake::FakeTable>(c.table, c.columns);
        hostile->owner = c.owner;
        varnel::GenerationOptions options;
        options.grants = roles;
        const Ran ran = RunOver({hostile, fake::Product()}, options);
        // The message list may be empty, and front() of an empty vector is undefined, hence the
        // test before it.
        ASSERT_TRUE(ran.completed) << (ran.messages.empty() ? "" : ran.messages.front());
        // A refused table keeps its row, so there are two rows in either case.
        ASSERT_EQ(ran.run->Results()->RowCount(), 2u);

        // The create form opens with these three batches, once for the whole script.
        std::vector<Expected> expected = {{"SET ANSI_NULLS ON", {}, ""},
                                          {"SET QUOTED_IDENTIFIER ON", {}, ""},
                                          {"USE", {"shop"}, ""}};
        // A scripted table makes 3 + 12 + 12 = 27 batches; a refused one adds nothing, which
        // leaves 3 + 12 = 15.
        if (c.refusal.empty()) {
            AddTable(expected, c.owner, c.table, true, roles);
        } else {
            // One bad name or default refuses the table as a whole: all four procedures are marked
            // as failed, even those that would not use the faulty column. Its list of procedures
            // is empty but still present at index 0, so rows and lists keep the same numbering.
            for (const char* field : {"Select", "Delete", "Update", "Insert"}) {
                EXPECT_EQ(ran.Field(0, field), "Failed") << field;
            }
            const std::string error = ran.Field(0, "Error").value_or("");
            EXPECT_NE(error.find(c.refusal), std::string::npos) << error;
            EXPECT_EQ(ran.Field(0, "Script"), std::nullopt);
            EXPECT_TRUE(ran.run->Procedures().at(0).empty());
        }
        // The ordinary table after it is done as always.
        AddTable(expected, "dbo", "Product", true, roles);
        EXPECT_EQ(ran.Field(1, "Select"), "Create");
        EXPECT_EQ(ran.Field(1, "Error"), std::nullopt);

        const std::string text = ScriptFile::Text(*ran.run, ScriptFile::Form::Create);
        if (!c.line.empty()) {
            // With a line break on both sides the text must be a whole line, not a part of a
            // longer one.
            EXPECT_NE(text.find("\r\n" + c.line + "\r\n"), std::string::npos) << text;
        }
        const testsupport::SqlcmdScript split = testsupport::SplitAsSqlcmd(text);
        EXPECT_TRUE(split.commands.empty()) << split.commands.front();
        // Must stop the test on a mismatch, since the loop uses one index for both lists.
        ASSERT_EQ(split.batches.size(), expected.size()) << text;
        // Counts the CREATE PROCEDURE batches across both tables.
        std::size_t procedure = 0;
        for (std::size_t b = 0; b < expected.size(); ++b) {
            const auto statement = testsupport::ReadLeadingStatement(split.batches[b]);
            EXPECT_EQ(statement.kind, expected[b].kind) << split.batches[b];
            EXPECT_EQ(statement.name, expected[b].name) << split.batches[b];
            if (!expected[b].rest.empty()) {
                EXPECT_EQ(statement.rest, expected[b].rest);
            }
            if (expected[b].kind == "CREATE PROCEDURE") {
                // The batch is the procedure's whole text, one statement, cut nowhere.
                const std::size_t row = procedure < ran.run->Procedures()[0].size() ? 0 : 1;
                // With four procedures in the first list, number 5 is row 1, index 1. After a
                // refusal the first list is empty, so number 0 is already row 1, index 0.
                const std::size_t index =
                    row == 0 ? procedure : procedure - ran.run->Procedures()[0].size();
                std::string whole = *ran.run->Procedures()[row].at(index).text;
                // The splitter gives a batch without its closing line breaks, so they are taken
                // off the stored text too before the two are compared.
                while (whole.ends_with("\r\n")) {
                    whole.resize(whole.size() - 2);
                }
                EXPECT_EQ(split.batches[b], whole);
                ++procedure;
            }
        }
    }
}

// Here owner, table, columns and role are all words that sqlcmd knows, and the other three forms
// of the script must still split cleanly.
TEST(ScriptUnderSqlcmd, EveryFormSplitsIntoOneBatchPerStatement) {
    using fake::Col;
    auto table = std::make_shared<fake::FakeTable>(
        "GO", std::vector<Col>{Col("GO", "int").Key(), Col("Reset", "int")});
    table->owner = ":r";
    varnel::GenerationOptions options;
    options.grants = {"QUIT"};
    const Ran ran = RunOver({table}, options);
    ASSERT_TRUE(ran.completed);
    // Drop, create and grant all concern the same procedure, so one name serves for each batch of
    // the group.
    const std::vector<std::string> name = {":r", "zk_GO_SELECT"};
    struct FormCase {
        ScriptFile::Form form;
        std::vector<std::string> kinds;  // for the select procedure's batches
    };
    const std::vector<FormCase> forms{
        {ScriptFile::Form::Plain, {"CREATE PROCEDURE", "GRANT EXECUTE ON"}},
        {ScriptFile::Form::CreateOrAlter, {"CREATE OR ALTER PROCEDURE", "GRANT EXECUTE ON"}},
        {ScriptFile::Form::DropCreate,
         {"IF OBJECT_ID ( S , S ) IS NOT NULL DROP PROCEDURE", "CREATE PROCEDURE",
          "GRANT EXECUTE ON"}},
    };
    for (const FormCase& f : forms) {
        const std::string text = ScriptFile::Text(*ran.run, f.form);
        const testsupport::SqlcmdScript split = testsupport::SplitAsSqlcmd(text);
        EXPECT_TRUE(split.commands.empty()) << text;
        // Only the plain form has no opening batches. That makes 0 + 4 * 2 = 8 batches for it, 3 +
        // 4 * 2 = 11 for create-or-alter and 3 + 4 * 3 = 15 for drop-create.
        const std::size_t header = f.form == ScriptFile::Form::Plain ? 0 : 3;
        // Four procedures, each with the same batches as the select.
        ASSERT_EQ(split.batches.size(), header + 4 * f.kinds.size()) << text;
        // Reads the select procedure's group, which comes first after the header; the other three
        // are covered by the count alone.
        for (std::size_t k = 0; k < f.kinds.size(); ++k) {
            const auto statement = testsupport::ReadLeadingStatement(split.batches[header + k]);
            EXPECT_EQ(statement.kind, f.kinds[k]);
            EXPECT_EQ(statement.name, name);
        }
    }
}

// Roles and the database name belong to the whole run, not to one table, so a bad one is no matter
// for a result row: Execute returns false, there are no rows at all, and a single message names
// the culprit.
TEST(ScriptUnderSqlcmd, ARoleOrDatabaseThatCouldEndItsLineEndsTheRunBeforeAnyTable) {
    struct Case {
        std::string role;
        std::string database;
        std::string message;
    };
    // The role with a NUL is built with its length, as the string would otherwise end before that
    // character.
    const std::vector<Case> cases{
        {"a\r\nGO\r\nDROP TABLE dbo.T1 --", "shop",
         "The role 'a\\u000D\\u000AGO\\u000D\\u000ADROP TABLE dbo.T1 --' holds a control "
         "character"},
        {std::string("r\0", 2), "shop", "The role 'r\\u0000'"},
        {"app", "shop\r\nGO", "The database 'shop\\u000D\\u000AGO' holds a control character"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.message);
        varnel::GenerationOptions options;
        options.grants = {c.role};
        const Ran ran = RunOver({fake::Product()}, options, c.database);
        EXPECT_FALSE(ran.completed);
        EXPECT_EQ(ran.run->Results()->RowCount(), 0u);
        ASSERT_EQ(ran.messages.size(), 1u);
        EXPECT_NE(ran.messages[0].find(c.message), std::string::npos) << ran.messages[0];
    }
}

// Checks the helpers that the tests above rely on, since a splitter that missed a command would
// let those tests pass wrongly.
TEST(SqlcmdScript, SplitsAtBatchEndsAndFindsCommandsAsSqlcmdDoes) {
    // GO ends a batch in any case, with blanks before it and a count or comment after it, and CR
    // LF, LF and a lone CR all end a line. The blank stretch between the first two GO lines gives
    // no batch, and "go 5" gives its batch once. GOTO and Goal are plain text. "GO = 1" is listed
    // as a command but cuts nothing, and lines listed as commands also stay in the batch text.
    const testsupport::SqlcmdScript split = testsupport::SplitAsSqlcmd(
        "SELECT 1\r\nGO\r\n\r\n  go 5 -- again\nSELECT 2\rGO\r\nGOTO x\r\n\t:r a.sql\r\n"
        "GO = 1\r\nGoal\r\nreset\r\n");
    EXPECT_EQ(split.batches,
              (std::vector<std::string>{"SELECT 1", "SELECT 2",
                                        "GOTO x\r\n\t:r a.sql\r\nGO = 1\r\nGoal\r\nreset"}));
    EXPECT_EQ(split.commands, (std::vector<std::string>{"\t:r a.sql", "GO = 1", "reset"}));
    // Inside brackets "]]" stands for one "]", so the first part reads a]b and does not end early.
    const auto statement = testsupport::ReadLeadingStatement("GRANT EXECUTE ON [a]]b].[c] TO [r]");
    EXPECT_EQ(statement.kind, "GRANT EXECUTE ON");
    EXPECT_EQ(statement.name, (std::vector<std::string>{"a]b", "c"}));
    EXPECT_EQ(statement.rest, " TO [r]");
}

}  // namespace
