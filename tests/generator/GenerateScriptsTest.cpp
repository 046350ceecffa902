/*
 * Runs GenerateScripts from end to end against the fake catalogue and compares the result rows,
 * the procedures left in the store, the messages shown and the order of calls. RunFixture owns the
 * log, the store and the database, and each server its factory makes gets that same database, so a
 * second run meets what the first one saved. Tests arrange tables, options, failures and hooks
 * first and then call Execute, or Make when they need the run before it starts. Scenarios that
 * differ only in their data are listed as cases, with a new fixture for each.
 */
#include "generator/GenerateScripts.h"

#include "generator/ResultsTable.h"
#include "generator/ResultsTableObserver.h"
#include "generator/builders/IProcedures.h"
#include "platform/Errors.h"

#include "FakeCatalogue.h"
#include "Tables.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <climits>
#include <map>
#include <string>
#include <vector>

namespace {

using fake::Lines;
using varnel::GenerateScripts;

// The expected texts are compared byte for byte, tabs included. The names and types in these four
// constants come from fake::Product, so a change to that table has to be repeated here.
const std::string kSelectProduct =
    Lines({"CREATE PROCEDURE [zk_Product_SELECT]", "\t@id\tint", "AS", "SELECT", "\tid,", "\tname,",
           "\tprice", "FROM \t[Product]", "WHERE\t\tid = @id"});
const std::string kDeleteProduct = Lines({"CREATE PROCEDURE [zk_Product_DELETE]", "\t@id\tint",
                                          "AS", "DELETE [Product]", "WHERE\tid = @id"});
// The key appears twice as a parameter: @ORIGINAL_id finds the row, and @id is declared but not
// assigned in the SET list.
const std::string kUpdateProduct =
    Lines({"CREATE PROCEDURE [zk_Product_UPDATE]", "\t@id\tint,", "\t@name\tvarchar(50),",
           "\t@price\tnumeric(9,2),", "\t@ORIGINAL_id\tint", "AS", "UPDATE [Product] SET",
           "\tname = @name,", "\tprice = @price", "WHERE\tid = @ORIGINAL_id"});
// @id is an out parameter because SCOPE_IDENTITY fills it at the end, and @name because the
// default 'none' may replace a null. The last, empty entry makes this text end in CR LF, which the
// other three do not.
const std::string kInsertProduct =
    Lines({"CREATE PROCEDURE [zk_Product_INSERT]", "\t@id\tint out,", "\t@name\tvarchar(50) out,",
           "\t@price\tnumeric(9,2)", "AS", "IF @name Is Null", "\tSET @name = ('none')", "",
           "INSERT INTO [Product] (", "\tname,", "\tprice)", "Values (", "\t@name,", "\t@price)",
           "", "SET @id = SCOPE_IDENTITY()", ""});

//! The Script text of procedures in the order given.
std::string Scripted(std::initializer_list<std::string> texts) {
    std::string script;
    for (const auto& text : texts) {
        // The separator follows every text, the last one included. GO ends the batch, which
        // matters because CREATE PROCEDURE has to be the first statement of its batch.
        script += text + "\r\nGO\r\n\r\n";
    }
    return script;
}

//! The Error text of failures in the order given.
std::string Errors(std::initializer_list<std::string> descriptions) {
    std::string error;
    for (const auto& description : descriptions) {
        // The blank line goes in front of every description, so even a single failure starts with
        // two line breaks. No failures at all is not written as an empty text but as a field
        // without a value.
        error += "\r\n\r\n" + description;
    }
    return error;
}

using Row = std::map<std::string, std::optional<std::string>>;

//! A run over database "shop" on a fake server, with every call recorded in `log`.
struct RunFixture {
    RunFixture() {
        store.log = &log;
        database = std::make_shared<fake::FakeDatabase>("shop", store);
    }

    std::shared_ptr<GenerateScripts> Make(GenerateScripts::BuilderFactory builders = {}) {
        return GenerateScripts::Create(
            [this] {
                // The factory reads the fixture through this, so the fixture must neither move nor
                // die while a run can still ask for a server. The counter lets a test check that
                // one run asks only once.
                ++serversMade;
                auto server = std::make_shared<fake::FakeServer>();
                server->log = &log;
                server->connectError = connectError;
                server->databases.log = &log;
                // Every server gets the same database object, which is how saved procedures carry
                // over from one Execute to the next.
                server->databases.databases.push_back(database);
                return server;
            },
            services, options, std::move(builders));
    }

    //! Creates a run, executes it over `db` and keeps it for inspection.
    bool Execute(const std::string& db = "shop") {
        // Replaces the run kept from an earlier call, so RowAt shows the latest run, while the
        // log, the store and the service counters go on accumulating.
        run = Make();
        return run->Execute("srv\\inst", db);
    }

    Row RowAt(std::size_t row) const {
        Row values;
        const auto& fields = varnel::ResultsTable::Fields();
        for (std::size_t i = 0; i < fields.size(); ++i) {
            // Pairs names with values by position, relying on a row having its values in the order
            // of Fields. A field that was never written stays nullopt, which differs from an empty
            // text.
            values[std::string(fields[i].name)] = run->Results()->RowAt(row)[i];
        }
        return values;
    }

    std::size_t Count(const std::string& entry) const {
        // Counts entries equal to the whole string, so the argument in brackets has to match as
        // well.
        return static_cast<std::size_t>(std::count(log.begin(), log.end(), entry));
    }

    // Declared first and so destroyed last: the store, the services and the servers hold pointers
    // to it. For the same reason the store stands before the database that refers to it, and run
    // comes at the end.
    fake::Log log;
    fake::ProcedureStore store;
    fake::FakeServices services{&log};
    std::shared_ptr<fake::FakeDatabase> database;
    std::optional<platform::Error> connectError;
    varnel::GenerationOptions options;
    int serversMade = 0;
    std::shared_ptr<GenerateScripts> run;
};

TEST(GenerateScripts, FreshTableGetsFourCreatedProcedures) {
    RunFixture r;
    r.database->tables = {fake::Product()};
    EXPECT_TRUE(r.Execute());

    ASSERT_EQ(r.run->Results()->RowCount(), 1u);
    const auto row = r.RowAt(0);
    EXPECT_EQ(row.at("TableName"), "Product");
    for (const auto* field : {"Select", "Delete", "Update", "Insert"}) {
        EXPECT_EQ(row.at(field), "Create") << field;
    }
    const auto script = Scripted({kSelectProduct, kDeleteProduct, kUpdateProduct, kInsertProduct});
    EXPECT_EQ(row.at("Script"), script);
    EXPECT_EQ(row.at("Error"), std::nullopt);
    ASSERT_EQ(r.run->Procedures().size(), 1u);
    EXPECT_EQ(r.run->Script(0), script);

    ASSERT_EQ(r.store.procedures.size(), 4u);
    EXPECT_EQ(r.store.procedures[0].name, "zk_Product_SELECT");
    EXPECT_EQ(r.store.procedures[0].text, kSelectProduct);
    EXPECT_EQ(r.store.procedures[3].name, "zk_Product_INSERT");
    EXPECT_EQ(r.store.procedures[3].text, kInsertProduct);
    EXPECT_EQ(r.store.procedures[1].owner, "dbo");
    // The stored owner is dbo because New starts there; for a dbo table the run does not set it.
    EXPECT_EQ(r.Count("StoredProcedure.SetOwner(dbo)"), 0u);
    EXPECT_TRUE(r.services.messages.empty());
    EXPECT_EQ(r.serversMade, 1);
}

TEST(GenerateScripts, TablesLeftOutByPatternsAreNeverReadBeyondTheirNames) {
    RunFixture r;
    auto country = fake::Country(&r.log);
    country->owner = "geo";
    r.database->tables = {fake::Product(&r.log), fake::OrderLine(&r.log), country};
    // Each table takes a different path: Product matches a table pattern but is then excluded,
    // OrderLine matches no table pattern, and geo.Country is chosen through its schema and is the
    // only one left.
    r.options.tables = {"geo.*", "Product"};
    r.options.excludes = {"Prod*"};
    EXPECT_TRUE(r.Execute());
    ASSERT_EQ(r.run->Results()->RowCount(), 1u);
    EXPECT_EQ(r.RowAt(0).at("TableName"), "geo.Country");
    EXPECT_EQ(r.run->UserTableCount(), 1u) << "progress counts the chosen tables";
    for (const char* table : {"Product", "OrderLine"}) {
        // Looks for the table name between brackets, so entries about a procedure such as
        // zk_Product_SELECT would not be taken for reads of Product. What remains may only be the
        // three reads needed to match a pattern.
        for (const std::string& entry : r.log) {
            if (entry.find("(" + std::string(table) + ")") == std::string::npos) {
                continue;
            }
            EXPECT_TRUE(entry == "Table.SystemObject(" + std::string(table) + ")" ||
                        entry == "Table.Owner(" + std::string(table) + ")" ||
                        entry == "Table.Name(" + std::string(table) + ")")
                << entry;
        }
    }
    EXPECT_EQ(r.Count("Table.Columns(Product)"), 0u);
    EXPECT_EQ(r.store.procedures.size(), 4u);
    // The procedure name does not carry the schema, although the TableName field shows
    // geo.Country.
    EXPECT_EQ(r.store.procedures[0].name, "zk_Country_SELECT");
}

TEST(GenerateScripts, ConnectsSecurelyWithTheBusyCursorAroundConnectOnly) {
    RunFixture r;
    r.database->tables = {fake::Product(), fake::OrderLine()};
    EXPECT_TRUE(r.Execute());
    // The empty places in the Connect entry are login and password, which a secure login leaves
    // blank. RestoreCursor before Databases.Item shows that the cursor is back to normal before
    // the database is looked up.
    const std::vector<std::string> start{
        "ShowBusyCursor", "SQLServer.SetLoginSecure(true)", "SQLServer.Connect(srv\\inst,,)",
        "RestoreCursor",  "Databases.Item(shop)",
    };
    ASSERT_GE(r.log.size(), start.size());
    EXPECT_EQ(std::vector<std::string>(r.log.begin(), r.log.begin() + 5), start);
    // Exactly one pair for the whole run, so generating and saving the tables happens under the
    // normal cursor.
    EXPECT_EQ(r.Count("ShowBusyCursor"), 1u);
    EXPECT_EQ(r.Count("RestoreCursor"), 1u);
    // Once per committed row, after it.
    EXPECT_EQ(r.services.doEvents, 2);
    // Nothing recorded may follow the pause after the last row: no late save, cursor change or
    // message.
    EXPECT_EQ(r.log.back(), "DoEvents");
    EXPECT_FALSE(r.services.busy);
}

TEST(GenerateScripts, OutcomesFollowWhatTheServerHasAndAccepts) {
    // Builds the error the store throws for a refused name. The rows hold only its description, so
    // the number 262 does not appear in the expected texts.
    const auto refused = [](const char* name) {
        return platform::Error::FromServer(
            262, std::string("CREATE PROCEDURE permission denied on ") + name);
    };
    struct Case {
        const char* label;
        std::function<void(fake::ProcedureStore&)> arrange;
        // Lists only the fields to be checked; a nullopt here demands that the field has no value.
        Row expected;
    };
    const std::vector<Case> cases{
        {"existing select is altered",
         [](fake::ProcedureStore& s) {
             s.procedures.push_back({"zk_Product_SELECT", "dbo", "old"});
         },
         {{"Select", "Alter"},
          {"Delete", "Create"},
          {"Update", "Create"},
          {"Insert", "Create"},
          {"Error", std::nullopt}}},
        {"name differing in case only is not altered",
         [](fake::ProcedureStore& s) {
             // The lookup finds this entry, but its name is not the wanted one to the letter, so
             // the run goes on to create. Add compares without case and refuses, which gives
             // Failed and the text about an existing object.
             s.procedures.push_back({"zk_product_select", "dbo", "old"});
         },
         {{"Select", "Failed"},
          {"Delete", "Create"},
          {"Update", "Create"},
          {"Insert", "Create"},
          {"Error",
           Errors({"There is already an object named 'zk_Product_SELECT' in the database."})}}},
        {"two refused saves",
         [&](fake::ProcedureStore& s) {
             s.refused.emplace("zk_Product_DELETE", refused("zk_Product_DELETE"));
             s.refused.emplace("zk_Product_INSERT", refused("zk_Product_INSERT"));
         },
         {{"Select", "Create"},
          {"Delete", "Failed"},
          {"Update", "Create"},
          {"Insert", "Failed"},
          {"Error", Errors({"CREATE PROCEDURE permission denied on zk_Product_DELETE",
                            "CREATE PROCEDURE permission denied on zk_Product_INSERT"})}}},
        {"refused alter",
         [&](fake::ProcedureStore& s) {
             s.procedures.push_back({"zk_Product_UPDATE", "dbo", "old"});
             // The lookup is not affected by a refusal, so the run finds the procedure, tries to
             // alter it and fails there, not while creating.
             s.refused.emplace("zk_Product_UPDATE", refused("zk_Product_UPDATE"));
         },
         {{"Select", "Create"},
          {"Delete", "Create"},
          {"Update", "Failed"},
          {"Insert", "Create"},
          {"Error", Errors({"CREATE PROCEDURE permission denied on zk_Product_UPDATE"})}}},
        {"failed lookup counts as absent",
         [](fake::ProcedureStore& s) {
             s.procedures.push_back({"zk_Product_SELECT", "dbo", "old"});
             // Every lookup fails, so all four procedures are treated as new. Only the select
             // exists already and is refused by Add; the other three are created. The lookup's own
             // text does not reach the Error field.
             s.failures.emplace("Item", platform::Error(5, "lookup failed"));
         },
         {{"Select", "Failed"},
          {"Delete", "Create"},
          {"Update", "Create"},
          {"Insert", "Create"},
          {"Error",
           Errors({"There is already an object named 'zk_Product_SELECT' in the database."})}}},
        {"no procedure object can be made",
         [](fake::ProcedureStore& s) {
             // The step stays broken for the whole run, so all four saves fail and the same
             // description is collected four times.
             s.failures.emplace("New", platform::Error(6, "no object"));
         },
         {{"Select", "Failed"},
          {"Delete", "Failed"},
          {"Update", "Failed"},
          {"Insert", "Failed"},
          {"Error", Errors({"no object", "no object", "no object", "no object"})}}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.label);
        RunFixture r;
        r.database->tables = {fake::Product()};
        c.arrange(r.store);
        EXPECT_TRUE(r.Execute());
        ASSERT_EQ(r.run->Results()->RowCount(), 1u);
        const auto row = r.RowAt(0);
        for (const auto& [field, value] : c.expected) {
            EXPECT_EQ(row.at(field), value) << field;
        }
        // A failed save keeps its text in the script all the same.
        EXPECT_EQ(row.at("Script"),
                  Scripted({kSelectProduct, kDeleteProduct, kUpdateProduct, kInsertProduct}));
        // A failed save is reported in its row alone: the run still completes and shows no
        // message.
        EXPECT_TRUE(r.services.messages.empty());
    }
}

TEST(GenerateScripts, SecondRunAltersWhatTheFirstCreated) {
    RunFixture r;
    r.database->tables = {fake::Product(), fake::Log_()};
    EXPECT_TRUE(r.Execute());
    // Emptied so that the counts below cover the second run only; the store keeps what the first
    // run saved.
    r.log.clear();
    EXPECT_TRUE(r.Execute());
    ASSERT_EQ(r.run->Results()->RowCount(), 2u);
    const auto product = r.RowAt(0);
    for (const auto* field : {"Select", "Delete", "Update", "Insert"}) {
        EXPECT_EQ(product.at(field), "Alter") << field;
    }
    const auto log = r.RowAt(1);
    EXPECT_EQ(log.at("Select"), "Alter");
    EXPECT_EQ(log.at("Insert"), "Alter");
    EXPECT_EQ(log.at("Delete"), std::nullopt);
    EXPECT_EQ(log.at("Update"), std::nullopt);
    // Four procedures for Product and two for the table without a key. The number is still six
    // after the second run, so nothing was added again.
    EXPECT_EQ(r.store.procedures.size(), 6u);
    EXPECT_EQ(r.Count("StoredProcedures.New"), 0u);
    EXPECT_EQ(r.Count("StoredProcedure.Alter(zk_Product_INSERT)"), 1u);
}

TEST(GenerateScripts, TableWithoutKeyGetsSelectAndInsertOnly) {
    RunFixture r;
    r.database->tables = {fake::Log_()};
    EXPECT_TRUE(r.Execute());
    const auto row = r.RowAt(0);
    EXPECT_EQ(row.at("Delete"), std::nullopt);
    EXPECT_EQ(row.at("Update"), std::nullopt);
    // An empty parameter list leaves an empty line before "AS".
    EXPECT_EQ(row.at("Script"),
              Scripted({Lines({"CREATE PROCEDURE [zk_Log_SELECT]", "", "AS", "SELECT", "\tstamp,",
                               "\tnote", "FROM \t[Log]", ""}),
                        Lines({"CREATE PROCEDURE [zk_Log_INSERT]", "\t@stamp\tdatetime,",
                               "\t@note\tvarchar(200)", "AS", "", "INSERT INTO [Log] (", "\tstamp,",
                               "\tnote)", "Values (", "\t@stamp,", "\t@note)", ""})}));
}

TEST(GenerateScripts, SystemTablesArePassedOverWithoutARowOrAPause) {
    RunFixture r;
    // A log of its own, apart from the run's, so that it can be compared as a whole with the reads
    // of this one table.
    fake::Log reads;
    auto system = std::make_shared<fake::FakeTable>("sysobjects", std::vector<fake::Col>{}, &reads);
    system->system = true;
    r.database->tables = {system, system};
    EXPECT_TRUE(r.Execute());
    EXPECT_EQ(r.run->Results()->RowCount(), 0u);
    EXPECT_EQ(r.services.doEvents, 0);
    // One read for each appearance in the list: the run asks whether it is a system table and does
    // not even read its name.
    EXPECT_EQ(reads,
              (fake::Log{"Table.SystemObject(sysobjects)", "Table.SystemObject(sysobjects)"}));

    // Between user tables a system table adds nothing either.
    r.database->tables = {fake::Log_(), system, fake::Country()};
    r.store.procedures.clear();
    EXPECT_TRUE(r.Execute());
    ASSERT_EQ(r.run->Results()->RowCount(), 2u);
    EXPECT_EQ(r.RowAt(1).at("TableName"), "Country");
    // The counter is not reset between the runs; the first one added nothing, so both pauses
    // belong to the second, one for each user table.
    EXPECT_EQ(r.services.doEvents, 2);
}

//! A builder that records every read in the run's log and answers with fixed texts.
class RecordingBuilder : public varnel::IProcedures {
public:
    // The step number becomes the prefix of every entry, so calls to different builders can be
    // told apart in one shared log. That log must outlive the builders, because the destructor
    // writes to it too.
    RecordingBuilder(std::size_t step, fake::Log& log, std::string type, bool ok)
        : step_(std::to_string(step)), log_(log), type_(std::move(type)), ok_(ok) {
        log_.push_back("new " + step_);
    }
    // Logging the release shows when the run lets go of a builder, which the order test compares
    // against the creation of the next one.
    ~RecordingBuilder() override { log_.push_back("release " + step_); }
    void Table(std::shared_ptr<varnel::Table> table) override {
        // A null table is logged as "null", so a wrong call shows up as a difference in the log
        // and not as a crash.
        log_.push_back(step_ + " Table " + (table ? table->Name() : "null"));
    }
    std::string ProcedureName() const override {
        log_.push_back(step_ + " ProcedureName");
        return "p" + step_;
    }
    std::string Parameters() const override {
        log_.push_back(step_ + " Parameters");
        return "";
    }
    std::string SQLStatement() const override {
        log_.push_back(step_ + " SQLStatement");
        return "body " + step_;
    }
    std::string ProcedureType() const override {
        log_.push_back(step_ + " ProcedureType");
        return type_;
    }
    bool OkToScript() const override {
        log_.push_back(step_ + " OkToScript");
        return ok_;
    }

private:
    std::string step_;
    fake::Log& log_;
    std::string type_;
    bool ok_;
};

TEST(GenerateScripts, DrivesEachBuilderInTheContractOrder) {
    RunFixture r;
    // A table without columns is enough, since RecordingBuilder reads nothing but its name.
    r.database->tables = {std::make_shared<fake::FakeTable>("T", std::vector<fake::Col>{})};
    fake::Log calls;
    const char* types[] = {"Select", "Delete", "Update", "Insert"};
    // The run asks for builders by step, 0 to 3, and types is indexed by that number, so its order
    // has to be Select, Delete, Update, Insert.
    auto run = r.Make([&](std::size_t step) {
        // The delete builder declines the table.
        return std::make_unique<RecordingBuilder>(step, calls, types[step], step != 1);
    });
    EXPECT_TRUE(run->Execute("srv", "shop"));
    // The sequence for a builder that accepts the table. The name is read twice, once before the
    // parameters and once after the statement, so ProcedureName has to give the same answer each
    // time.
    const auto scripted = [](const std::string& s) {
        return fake::Log{"new " + s,           s + " Table T",       s + " OkToScript",
                         s + " ProcedureName", s + " Parameters",    s + " SQLStatement",
                         s + " ProcedureName", s + " ProcedureType", "release " + s};
    };
    fake::Log expected = scripted("0");
    // After declining, a builder is asked nothing more and is released at once.
    for (const auto& entry : fake::Log{"new 1", "1 Table T", "1 OkToScript", "release 1"}) {
        expected.push_back(entry);
    }
    for (const auto* step : {"2", "3"}) {
        const auto more = scripted(step);
        expected.insert(expected.end(), more.begin(), more.end());
    }
    // Comparing the complete sequence also proves that each builder is released before the next is
    // created.
    EXPECT_EQ(calls, expected);
    ASSERT_EQ(run->Results()->RowCount(), 1u);
    // The text as assembled: header, parameters (here none), AS, statement.
    ASSERT_EQ(r.store.procedures.size(), 3u);
    // Step 1 declined and saved nothing, so the three entries are p0, p2 and p3, and index 2 below
    // is the insert builder's. The empty line in the text is where the parameters would stand.
    EXPECT_EQ(r.store.procedures[0].name, "p0");
    EXPECT_EQ(r.store.procedures[0].text, Lines({"CREATE PROCEDURE [p0]", "", "AS", "body 0"}));
    EXPECT_EQ(r.store.procedures[2].text, Lines({"CREATE PROCEDURE [p3]", "", "AS", "body 3"}));
}

TEST(GenerateScripts, ProcedureTypeNamingNoFieldEndsTheRunUnsaved) {
    RunFixture r;
    r.database->tables = {fake::Product()};
    fake::Log calls;
    auto run = r.Make([&](std::size_t step) {
        // The field is called "Select", so the lower-case spelling names none: the match respects
        // case.
        return std::make_unique<RecordingBuilder>(step, calls, "select", true);
    });
    EXPECT_FALSE(run->Execute("srv", "shop"));
    EXPECT_TRUE(r.store.procedures.empty());
    // The type is resolved before anything is saved; otherwise a procedure could reach the server
    // without a field to report it in.
    EXPECT_EQ(r.Count("StoredProcedures.New"), 0u);
    EXPECT_EQ(run->Results()->RowCount(), 0u);
    ASSERT_EQ(r.services.messages.size(), 1u);
    EXPECT_EQ(r.services.messages[0].text,
              "Error # 396481 - Item cannot be found in the collection corresponding to the "
              "requested name or ordinal.");
    EXPECT_EQ(r.services.messages[0].caption, "Varnel");
}

TEST(GenerateScripts, FailuresThatEndTheRunAreShownAndKeepEarlierRows) {
    struct Case {
        const char* label;
        std::function<void(RunFixture&)> arrange;
        std::string message;
        std::size_t rows;
    };
    const std::vector<Case> cases{
        {"refused connection",
         [](RunFixture& r) {
             r.connectError = platform::Error::FromServer(
                 17,
                 "[DBNETLIB][ConnectionOpen (Connect()).]SQL Server does not exist or access "
                 "denied.");
         },
         "Error # 17 - [DBNETLIB][ConnectionOpen (Connect()).]SQL Server does not exist or "
         "access denied.",
         0},
        {"unknown database", [](RunFixture&) {},
         "Error # 911 - Database 'nope' does not exist. Make sure that the name is entered "
         "correctly.",
         0},
        {"tables cannot be listed", [](RunFixture& r) { r.database->failTables = true; },
         "Error # 9 - tables cannot be listed", 0},
        {"column read fails in the second table",
         [](RunFixture& r) {
             // Product comes first and goes through. OrderLine then fails at the datatype of its
             // third column, index 2, so one row is expected and the second is dropped.
             auto broken = fake::OrderLine();
             broken->ColumnAt(2).failingMember = "PhysicalDatatype";
             r.database->tables.push_back(broken);
         },
         "Error # 7 - column read failed: PhysicalDatatype", 1},
        {"table owner cannot be read",
         [](RunFixture& r) {
             auto broken = fake::Country();
             broken->failingMember = "Owner";
             r.database->tables.push_back(broken);
         },
         "Error # 8 - table read failed: Owner", 1},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.label);
        RunFixture r;
        r.database->tables = {fake::Product()};
        c.arrange(r);
        // The unknown database case arranges nothing and differs only in the name passed here. It
        // is picked by its label, so renaming the label would make the run succeed and the case
        // fail.
        EXPECT_FALSE(r.Execute(std::string(c.label) == "unknown database" ? "nope" : "shop"));
        ASSERT_EQ(r.services.messages.size(), 1u);
        EXPECT_EQ(r.services.messages[0].text, c.message);
        EXPECT_EQ(r.services.messages[0].caption, "Varnel");
        EXPECT_FALSE(r.services.busy);
        EXPECT_EQ(r.log.back(), "ShowMessage");
        // The cursor is restored right before the message, even in cases where Connect succeeded
        // and had already restored it.
        EXPECT_EQ(r.log[r.log.size() - 2], "RestoreCursor");
        // The row begun for the failing table is not committed.
        EXPECT_EQ(r.run->Results()->RowCount(), c.rows);
        // The list of procedures and the result rows have to stay in step, one entry for each
        // committed row.
        EXPECT_EQ(r.run->Procedures().size(), c.rows);
    }
}

TEST(GenerateScripts, LostConnectionEndsTheRunWhereItStandsWithOneMessage) {
    // Wherever the connection goes, the run stops there: the rows committed before stay, the
    // table in hand gets no row, and nothing more is sent.
    const platform::Error lost(platform::errors::kConnectionLost,
                               "The connection to srv, port 1433 was lost. Unknown error");
    struct Case {
        const char* label;
        const char* step;      // the catalogue step that finds the connection gone
        std::size_t fromCall;  // from this call of that step on (counting from 1)
        bool existing;         // the procedures exist, so that saves alter
        bool grants;
        std::size_t sent;  // the saves and grants sent before
    };
    // Calls of a step are counted across tables, four to a table. The sixth Add is the second
    // table's delete, with five sent before it. For the fifth Grant, the first table sent four
    // saves and four grants and the second one save, which makes nine.
    const Case cases[] = {
        {"create of the second table's delete", "Add", 6, false, false, 5},
        {"alter of the second table's select", "Alter", 5, true, false, 4},
        {"lookup of the second table's select", "Item", 5, false, false, 4},
        {"grant after the second table's first save", "Grant", 5, false, true, 9},
        {"create of the first table's select", "Add", 1, false, false, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        RunFixture r;
        r.database->tables = {fake::Product(), fake::Product(), fake::Product()};
        // The three tables share a name, so different schemas keep their procedures apart; in a
        // single schema the second table's creates would meet the first table's procedures. The
        // cast is needed because the list holds the interface type.
        static_cast<fake::FakeTable&>(*r.database->tables[1]).owner = "sales";
        static_cast<fake::FakeTable&>(*r.database->tables[2]).owner = "geo";
        if (c.existing) {
            for (const char* owner : {"dbo", "sales", "geo"}) {
                for (const char* kind : {"SELECT", "DELETE", "UPDATE", "INSERT"}) {
                    r.store.procedures.push_back({std::string("zk_Product_") + kind, owner, "old"});
                }
            }
        }
        if (c.grants) {
            r.options.grants = {"app"};
        }
        std::size_t calls = 0;
        std::size_t sent = 0;
        r.store.beforeStep = [&](const std::string& step) {
            // The counter moves only for the step under test, because && skips the increment for
            // others. Using >= keeps the connection gone: a further try would throw again and also
            // raise the count.
            if (step == c.step && ++calls >= c.fromCall) {
                throw lost;
            }
            // Reached only when the hook did not throw, so the failing call is not counted.
            // Lookups and New are left out, as they change nothing on the server.
            sent += step == "Add" || step == "Alter" || step == "Grant";
        };
        EXPECT_FALSE(r.Execute());
        ASSERT_EQ(r.services.messages.size(), 1u);
        EXPECT_EQ(r.services.messages[0].text,
                  "Error # 21769 - The connection to srv, port 1433 was lost. Unknown error");
        EXPECT_EQ(r.run->EndingError(), platform::errors::kConnectionLost);
        EXPECT_EQ(calls, c.fromCall) << "nothing is tried after the connection is gone";
        // With four calls to a table, a failure at call 5 or later falls in the second table,
        // after the first row was committed.
        const std::size_t rows = c.fromCall > 4 ? 1 : 0;
        ASSERT_EQ(r.run->Results()->RowCount(), rows);
        EXPECT_EQ(r.run->Procedures().size(), rows);
        if (rows == 1) {
            const auto row = r.RowAt(0);
            for (const char* field : {"Select", "Delete", "Update", "Insert"}) {
                EXPECT_EQ(row.at(field), c.existing ? "Alter" : "Create") << field;
            }
            EXPECT_EQ(row.at("Error"), std::nullopt);
            // The lost connection is reported once for the run, not also as a failed save of the
            // finished table.
            EXPECT_TRUE(r.run->FailedSaves()[0].empty());
        }
        EXPECT_EQ(sent, c.sent);
    }
}

TEST(GenerateScripts, RoleTheDatabaseLacksEndsTheRunBeforeTheFirstSave) {
    struct Case {
        std::vector<std::string> grants;
        bool dryRun;
        std::string message;  // empty: the run goes ahead
    };
    const std::string ghost =
        "Error # 15151 - Cannot grant EXECUTE to 'ghost': the database 'shop' has no role or user "
        "of that name.";
    const std::vector<Case> cases{
        {{"app_exec"}, false, ""},
        {{"APP_EXEC"}, false, ""},  // as the database compares names
        {{"app_exec", "ghost"}, false, ghost},
        {{"ghost", "app_exec"}, false, ghost},
        {{"ghost"}, true, ghost},  // a dry run says what the run would meet
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::PrintToString(c.grants));
        RunFixture r;
        r.database->tables = {fake::Product()};
        // Set explicitly, since a database without this list accepts every name and no role could
        // be missing.
        r.database->principals = std::vector<std::string>{"app_exec", "public"};
        r.options.grants = c.grants;
        r.options.dryRun = c.dryRun;
        const bool completed = r.Execute();
        if (c.message.empty()) {
            EXPECT_TRUE(completed);
            EXPECT_TRUE(r.services.messages.empty());
            // The role is passed on as the user wrote it: for APP_EXEC the entry must say
            // APP_EXEC, although the database knows it as app_exec.
            EXPECT_EQ(r.Count("StoredProcedure.Grant(zk_Product_SELECT TO " + c.grants[0] + ")"),
                      1u);
            continue;
        }
        EXPECT_FALSE(completed);
        ASSERT_EQ(r.services.messages.size(), 1u);
        EXPECT_EQ(r.services.messages[0].text, c.message);
        EXPECT_EQ(r.run->Results()->RowCount(), 0u);
        EXPECT_EQ(r.Count("StoredProcedures.New"), 0u);
        // Not even the first lookup is made. With app_exec listed before ghost this shows that all
        // roles are checked up front, not one by one as grants are made.
        EXPECT_EQ(r.Count("StoredProcedures.Item(zk_Product_SELECT)"), 0u);
        EXPECT_TRUE(r.store.procedures.empty());
    }
}

TEST(GenerateScripts, TablePatternThatMatchesNoTableEndsTheRunBeforeTheFirstTable) {
    struct Case {
        std::vector<std::string> tables;
        std::vector<std::string> excludes;
        std::string message;  // empty: the run goes ahead
        std::size_t rows;
    };
    const std::string start = "Error # 50000 - No table of the database 'shop' matches the table ";
    // One pattern without a match is enough to end the run, even when another one matches, and the
    // message names only those that failed. A system table does not count as a match, which is why
    // sysobjects is listed among them. Matching ignores case, as 'product' shows.
    const std::vector<Case> cases{
        {{"Product", "geo.*"}, {}, "", 2},
        {{"product"}, {}, "", 1},
        // Excluded after it matched: the choice is the user's, and the run is empty.
        {{"Product"}, {"Prod*"}, "", 0},
        {{"Product", "Nope"}, {}, start + "pattern 'Nope'", 0},
        {{"Nope", "x*", "sysobjects"}, {}, start + "patterns 'Nope', 'x*' and 'sysobjects'", 0},
        {{"dbo.Country"}, {}, start + "pattern 'dbo.Country'", 0},  // it is in geo
        // A control character in a pattern is shown, not written.
        {{"a\rb"}, {}, start + "pattern 'a\\u000Db'", 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::PrintToString(c.tables));
        RunFixture r;
        auto country = fake::Country();
        country->owner = "geo";
        auto system = std::make_shared<fake::FakeTable>("sysobjects", std::vector<fake::Col>{});
        system->system = true;
        r.database->tables = {fake::Product(), system, country};
        r.options.tables = c.tables;
        r.options.excludes = c.excludes;
        const bool completed = r.Execute();
        // Checked for both outcomes, because a run may also complete with no rows when an
        // exclusion removes the only match.
        EXPECT_EQ(r.run->Results()->RowCount(), c.rows);
        if (c.message.empty()) {
            EXPECT_TRUE(completed);
            EXPECT_TRUE(r.services.messages.empty());
            continue;
        }
        EXPECT_FALSE(completed);
        ASSERT_EQ(r.services.messages.size(), 1u);
        EXPECT_EQ(r.services.messages[0].text, c.message);
        EXPECT_TRUE(r.store.procedures.empty());
    }
}

TEST(GenerateScripts, ShownNumberIsTheErrorNumberLessTheServerBase) {
    // The shown value is the number minus the base. The case of 0 gives 2147221504, so the base is
    // -2147221504, and INT32_MAX becomes 2147483647 + 2147221504 = 4294705151. That does not fit
    // in 32 bits, so the subtraction has to be done in a wider type.
    const std::vector<std::pair<std::int32_t, std::string>> cases{
        {platform::Error::kServerErrorBase + 5, "5"},
        {0, "2147221504"},
        {platform::Error::kServerErrorBase - 1, "-1"},
        {INT32_MIN, "-262144"},
        {INT32_MAX, "4294705151"},
    };
    for (const auto& [number, shown] : cases) {
        RunFixture r;
        // Built from the raw number and not through FromServer, because the cases include numbers
        // below the base.
        r.connectError = platform::Error(number, "d");
        EXPECT_FALSE(r.Execute());
        ASSERT_EQ(r.services.messages.size(), 1u);
        EXPECT_EQ(r.services.messages[0].text, "Error # " + shown + " - d");
    }
}

TEST(GenerateScripts, MissingCatalogueIsAnErrorNotACrash) {
    fake::Log log;
    fake::FakeServices services(&log);
    // The factory yields a null server, so the run has to notice this before it uses the pointer.
    auto run = GenerateScripts::Create([] { return nullptr; }, services);
    EXPECT_FALSE(run->Execute("srv", "db"));
    ASSERT_EQ(services.messages.size(), 1u);
    // rfind with position 0 tests for a prefix. Number and description are left open, so the test
    // does not depend on their wording.
    EXPECT_EQ(services.messages[0].text.rfind("Error # ", 0), 0u);
}

TEST(GenerateScripts, StopBeforeExecuteEndsAfterTheFirstUserTable) {
    RunFixture r;
    auto system = std::make_shared<fake::FakeTable>("sysobjects", std::vector<fake::Col>{});
    system->system = true;
    r.database->tables = {system, fake::Product(), fake::Log_()};
    // Made without the fixture's Execute, which would create a new run and lose the stop requested
    // before the start.
    r.run = r.Make();
    r.run->StopGeneration();
    EXPECT_FALSE(r.run->Execute("srv", "shop"));
    EXPECT_EQ(r.Count("SQLServer.Connect(srv,,)"), 1u);
    // The system table in front is passed over and does not use up the stop; Product is finished
    // in full and the table after it is not begun.
    ASSERT_EQ(r.run->Results()->RowCount(), 1u);
    EXPECT_EQ(r.RowAt(0).at("TableName"), "Product");
    EXPECT_TRUE(r.services.messages.empty());

    // With no user table there is nothing to stop after.
    r.database->tables = {system};
    auto again = r.Make();
    again->StopGeneration();
    // The request alone does not make the result false: the run ended by itself, so it counts as
    // completed.
    EXPECT_TRUE(again->Execute("srv", "shop"));
}

TEST(GenerateScripts, StopDuringTheFirstTableFinishesItAndOutlivesItsCreator) {
    RunFixture r;
    r.database->tables = {fake::Product(), fake::OrderLine()};
    auto window = r.Make();
    // Watches the run without keeping it alive, so window stays the only owner outside the run.
    std::weak_ptr<GenerateScripts> watch = window;
    // Fetched now because window is empty afterwards; holding it keeps the rows readable once the
    // run itself is gone.
    const auto results = window->Results();
    auto* run = window.get();
    // The window's Stop handler: stop, then let go of the run while Execute is still going.
    r.services.onDoEvents = [&] {
        // The stop has to come before the reset, which leaves window null. It also prevents a
        // second pause, where the hook would call through that null pointer.
        window->StopGeneration();
        window.reset();
    };
    EXPECT_FALSE(run->Execute("srv", "shop"));
    // The run had to keep itself alive until Execute returned, as its last outside owner left in
    // the middle. That it is gone now shows that it held itself no longer than that.
    EXPECT_TRUE(watch.expired());
    ASSERT_EQ(results->RowCount(), 1u);
    EXPECT_EQ(results->RowAt(0)[varnel::ResultsTable::FieldIndex("Insert")], "Create");
    EXPECT_EQ(r.store.procedures.size(), 4u);
}

TEST(GenerateScripts, TableOutsideTheDefaultSchemaIsScriptedInItsSchema) {
    RunFixture r;
    r.database->tables = {fake::SalesItem()};
    // A dbo procedure of the same name is another procedure.
    r.store.procedures.push_back({"zk_Item_SELECT", "dbo", "old"});
    // With both entries in place, only the delete has a counterpart in sales. The select in dbo
    // must not be taken for the one wanted, so it is created anew.
    r.store.procedures.push_back({"zk_Item_DELETE", "sales", "old"});
    EXPECT_TRUE(r.Execute());
    const auto row = r.RowAt(0);
    EXPECT_EQ(row.at("TableName"), "sales.Item");
    EXPECT_EQ(row.at("Select"), "Create");
    EXPECT_EQ(row.at("Delete"), "Alter");
    EXPECT_EQ(row.at("Insert"), "Create");
    EXPECT_EQ(r.Count("StoredProcedures.Item(sales.zk_Item_SELECT)"), 1u);
    // Once for each of the three created procedures; the altered one already belongs to sales. Two
    // entries at the start and three creates make five, and index 2 is the first one added, the
    // select.
    EXPECT_EQ(r.Count("StoredProcedure.SetOwner(sales)"), 3u);
    ASSERT_EQ(r.store.procedures.size(), 5u);
    EXPECT_EQ(r.store.procedures[2].owner, "sales");
    EXPECT_EQ(r.store.procedures[2].text,
              Lines({"CREATE PROCEDURE [sales].[zk_Item_SELECT]", "\t@id\tint", "AS", "SELECT",
                     "\tid,", "\tqty", "FROM \t[sales].[Item]", "WHERE\t\tid = @id"}));
    // Tests only the beginning. The text handed to Alter is the same CREATE form that a new
    // procedure gets.
    EXPECT_EQ(r.store.procedures[1].text.rfind("CREATE PROCEDURE [sales].[zk_Item_DELETE]\r\n", 0),
              0u);
}

TEST(GenerateScripts, LongTextsAreCutInTheTableButKeptWholeInScripts) {
    std::vector<fake::Col> columns;
    // Many columns with long names, so that the four texts together pass 8000 characters; the
    // check on the size below guards this, as otherwise nothing would be cut.
    for (int i = 0; i < 150; ++i) {
        columns.push_back(fake::Col("column_number_" + std::to_string(i), "int"));
    }
    columns[0].Key();
    RunFixture r;
    r.database->tables = {std::make_shared<fake::FakeTable>(std::string(300, 'T'), columns)};
    EXPECT_TRUE(r.Execute());
    const auto row = r.RowAt(0);
    EXPECT_EQ(row.at("TableName"), std::string(255, 'T'));
    ASSERT_EQ(r.run->Procedures().size(), 1u);
    const std::string whole = r.run->Script(0);
    ASSERT_GT(whole.size(), 8000u);
    EXPECT_EQ(row.at("Script"), whole.substr(0, 8000));
    // The last header in the whole script has to be the insert's, with all 300 characters of the
    // table name. This shows that neither the cut at 255 nor the one at 8000 touched this text.
    EXPECT_EQ(whole.find("CREATE PROCEDURE [zk_" + std::string(300, 'T') + "_INSERT]"),
              whole.rfind("CREATE PROCEDURE "));
}

class CommitCounter : public varnel::ResultsTableObserver {
public:
    void RowBegun() override { ++begun; }
    void RowCommitted(std::size_t) override { ++committed; }
    int begun = 0;
    int committed = 0;
};

TEST(GenerateScripts, BoundViewSeesRowsBegunAndCommitted) {
    RunFixture r;
    r.database->tables = {fake::Product(), fake::Log_()};
    auto run = r.Make();
    CommitCounter counter;
    // The table gets a plain pointer to a local object that is destroyed before the run, so the
    // test has to remove it again at the end.
    run->Results()->AddObserver(&counter);
    // Starts at a value no count can have, so a hook that never ran would be noticed.
    int committedAtPause = -1;
    r.services.onDoEvents = [&] { committedAtPause = counter.committed; };
    EXPECT_TRUE(run->Execute("srv", "shop"));
    EXPECT_EQ(counter.begun, 2);
    EXPECT_EQ(counter.committed, 2);
    // The hook overwrites the value at each pause, so this is the count at the last one: the
    // second row was already committed when the window got its turn.
    EXPECT_EQ(committedAtPause, 2);
    run->Results()->RemoveObserver(&counter);
}

}  // namespace
