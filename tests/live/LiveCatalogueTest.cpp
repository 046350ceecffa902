/*
 * Checks how a live database catalogue is read, searched, changed and locked, with a fake session
 * in place of a server. Canned rows are filed under a database name and a query's text; a
 * LiveServer built on the fake connector reads them when a database is asked for, and the tests
 * compare the resulting objects with the rows. The session also logs what it was sent, so the
 * number, order and database of statements are checked too. Answers, hooks and product have to be
 * set before the call that uses them, since a catalogue is read when its database is loaded, not
 * when its tables are looked at.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "generator/GenerateScripts.h"
#include "generator/ResultsTable.h"
#include "generator/ScriptFile.h"
#include "generator/catalogue/Column.h"
#include "generator/catalogue/DRIDefault.h"
#include "generator/catalogue/StoredProcedure.h"
#include "generator/catalogue/StoredProcedures.h"
#include "generator/catalogue/Table.h"
#include "generator/live/CatalogueDialect.h"
#include "generator/live/CatalogueQueries.h"
#include "generator/live/LiveDatabase.h"
#include "generator/live/LiveSchema.h"
#include "generator/live/LiveServer.h"
#include "platform/Error.h"
#include "platform/Errors.h"
#include "platform/sqlserver/ApplicationLock.h"
#include "tests/live/FakeSession.h"
#include "tests/support/QuietServices.h"

namespace varnel::live {

using namespace varnel::snapshot;
namespace {

using testing::FakeConnector;
using testing::FakeSession;
using Row = Session::Row;

// Copies the query's text into an owned string, the form used here both as the key of a canned
// answer and for comparison with the text of a sent statement.
std::string Q(std::string_view query) {
    return std::string(query);
}

// A small shop: an identity key, a composite key out of column order, a diagram-support table, a
// table the server shipped, and a keyless table in another schema with (max) columns, defaults
// and columns the server fills itself. Each view answers in an order of its own, as a server may,
// with rows of other objects among them.
void AddShop(FakeSession& session, const std::string& name, const char* collation) {
    auto& answers = session.answers[name];
    // Name as stored, then collation. The row stops before the version column, so a test that
    // needs a version appends it as the third field.
    answers[Q(CatalogueQueries::kProperties)] = {{name, collation}};
    // Schema id and name. Tables and procedures refer to a schema by this id, so Log with id 5
    // ends up in sales; sys has no table here.
    answers[Q(CatalogueQueries::kSchemas)] = {{"5", "sales"}, {"1", "dbo"}, {"4", "sys"}};
    // Object id, schema id, name and the flag for a table the server shipped. The flag of
    // sysdiagrams is 0, yet the tests expect it to be a system object, so the flag alone doesn't
    // decide that.
    answers[Q(CatalogueQueries::kTables)] = {
        {"40", "5", "Log", "0"},         {"10", "1", "Orders", "0"},
        {"30", "1", "sysdiagrams", "0"}, {"20", "1", "Order Details", "0"},
        {"50", "1", "spt_values", "1"},
    };
    // object, column id, name, user type, max_length, precision, scale, identity, computed,
    // default object, GENERATED ALWAYS kind
    answers[Q(CatalogueQueries::kColumns)] = {
        {"10", "2", "Customer", "231", "80", "0", "0", "0", "0", "0", "0"},
        {"10", "1", "OrderId", "56", "4", "10", "0", "1", "0", "0", "0"},
        {"10", "3", "Price", "108", "5", "9", "2", "0", "0", "900", "0"},
        {"10", "4", "Total", "108", "9", "18", "2", "0", "1", "0", "0"},
        {"10", "5", "Version", "189", "8", "0", "0", "0", "0", "0", "0"},
        {"20", "1", "Qty", "52", "2", "5", "0", "0", "0", "0", "0"},
        {"20", "3", "OrderId", "56", "4", "10", "0", "0", "0", "0", "0"},
        {"20", "2", "ProductId", "56", "4", "10", "0", "0", "0", "0", "0"},
        {"30", "1", "name", "256", "256", "0", "0", "0", "0", "0", "0"},
        {"40", "1", "Stamp", "61", "8", "23", "3", "0", "0", "901", "0"},
        {"40", "2", "Note", "167", "-1", "0", "0", "0", "0", "902", "0"},
        {"40", "3", "Data", "231", "-1", "0", "0", "0", "0", "0", std::nullopt},
        {"40", "4", "Code", "239", "20", "0", "0", "0", "0", "0", "0"},
        {"40", "5", "Phone", "300", "24", "0", "0", "0", "0", "0", "0"},
        {"40", "6", "ValidFrom", "42", "8", "27", "7", "0", "0", "0", "1"},
        {"50", "1", "number", "56", "4", "10", "0", "0", "0", "0", "0"},
        {"77", "1", "ViewColumn", "56", "4", "10", "0", "0", "0", "0", "0"},  // a view's
    };
    // User type id, the system type id beneath it, and the name. An alias is resolved through the
    // second id: Phone is 300 over 167 and comes out as varchar, sysname is 256 over 231 and comes
    // out as nvarchar. NCHAR is in capitals because type names are expected back in lower case.
    answers[Q(CatalogueQueries::kTypes)] = {
        {"56", "56", "int"},      {"231", "231", "nvarchar"}, {"108", "108", "numeric"},
        {"52", "52", "smallint"}, {"61", "61", "datetime"},   {"167", "167", "varchar"},
        {"239", "239", "NCHAR"},  {"256", "231", "sysname"},  {"189", "189", "timestamp"},
        {"300", "167", "Phone"},  {"42", "42", "datetime2"},
    };
    // Default object id and text, joined to a column by the id in its default field: 900 is Price,
    // 901 Stamp, 902 Note. No column refers to 903, so its text must not turn up anywhere.
    answers[Q(CatalogueQueries::kDefaults)] = {
        {"902", "('none')"}, {"900", "((0))"}, {"901", "(getdate())"}, {"903", "('other')"}};
    // Every index, of which only the primary keys count.
    answers[Q(CatalogueQueries::kIndexes)] = {
        {"10", "1", "1"}, {"20", "2", "0"}, {"20", "1", "1"}, {"30", "1", "1"}, {"40", "1", "0"}};
    // Object, index, column id and place in the index. For object 20, index 1, column 3 is in
    // place 1 and column 2 in place 2, so the key reads OrderId, ProductId although the columns
    // run the other way round. Object 30 has a primary key index but no row here, so its table has
    // a key while its column isn't marked as part of one.
    answers[Q(CatalogueQueries::kIndexColumns)] = {
        {"20", "1", "2", "2"}, {"10", "1", "1", "1"},
        {"20", "1", "3", "1"}, {"20", "2", "1", "1"},  // another index of the table, not its key
        {"40", "1", "1", "1"},                         // an index of a table without a key
    };
    // Schema id and name, with the sales procedure first; the snapshot is expected to list the dbo
    // one first.
    answers[Q(CatalogueQueries::kProcedures)] = {
        {"5", "ZK_LOG_INSERT"},
        {"1", "zk_Orders_SELECT"},
    };
    // May create procedures, may not alter them. The two differ so that a mix-up of the fields
    // would show in the snapshot.
    answers[Q(CatalogueQueries::kPermissions)] = {{"1", "0"}};
    // HasPrincipal finds public among these, but the snapshot's list of roles leaves out both
    // public and the name with a line break.
    answers[Q(CatalogueQueries::kPrincipals)] = {
        {"public"}, {"dbo"}, {"App_Exec"}, {"Ann"}, {"bad\r\nGO"}};
    // Unlike the procedure rows, these give the schema by name. A NULL definition is one the
    // server doesn't show, and it is read as an empty text.
    answers[Q(CatalogueQueries::kDefinitions)] = {
        {"dbo", "zk_Orders_SELECT", "CREATE PROCEDURE [zk_Orders_SELECT] AS SELECT 1"},
        {"sales", "ZK_LOG_INSERT", std::nullopt},
    };
}

//! Options of a catalogue that takes no procedure lock, for the tests of what it reads: the lock
//! has tests of its own.
LiveOptions Unlocked() {
    LiveOptions options;
    // Empty means no lock statement is sent, which keeps the statement counts below to the switch
    // and the reads. That differs from a timeout of zero, which still tries for the lock once.
    options.lockTimeout.reset();
    return options;
}

// Gives each test a connected server with two databases of equal content. Shop's collation ignores
// letter case and CaseShop's doesn't, so any difference between their lookups comes from the
// collation.
class LiveCatalogueTest : public ::testing::Test {
protected:
    void SetUp() override {
        AddShop(*connector_->session, "Shop", "SQL_Latin1_General_CP1_CI_AS");
        AddShop(*connector_->session, "CaseShop", "Latin1_General_CS_AS");
        server_->SetLoginSecure(true);
        server_->Connect("db1");
    }

    // Switches to the database and reads its catalogue right away, so a test changes the answers
    // before it calls this.
    std::shared_ptr<LiveDatabase> Load(const std::string& name) { return server_->Database(name); }
    // Refers to the session through the connector's pointer, so it can't be used once a test has
    // reset that pointer.
    FakeSession& Session() { return *connector_->session; }

    // Declared before server_, because members are initialised in order of declaration and the
    // server is built from this connector.
    std::shared_ptr<FakeConnector> connector_ = std::make_shared<FakeConnector>();
    std::shared_ptr<LiveServer> server_ = std::make_shared<LiveServer>(Unlocked(), connector_);
};

TEST_F(LiveCatalogueTest, ReadsTablesAndColumnsWithAFixedNumberOfQueries) {
    auto database = Load("Shop");
    const auto& tables = database->Tables();

    struct ExpectedTable {
        std::string name, owner;
        bool system, key;
        std::vector<std::string> columns;
    };
    // Ordered by schema, then name, regardless of letter case; columns in column order.
    const std::vector<ExpectedTable> expected = {
        {"Order Details", "dbo", false, true, {"Qty", "ProductId", "OrderId"}},
        {"Orders", "dbo", false, true, {"OrderId", "Customer", "Price", "Total", "Version"}},
        {"spt_values", "dbo", true, false, {"number"}},
        {"sysdiagrams", "dbo", true, true, {"name"}},
        {"Log", "sales", false, false, {"Stamp", "Note", "Data", "Code", "Phone", "ValidFrom"}},
    };
    // Stops the test on a difference in size, since the loop uses one index for both lists.
    ASSERT_EQ(tables.size(), expected.size());
    for (std::size_t i = 0; i < tables.size(); ++i) {
        SCOPED_TRACE(expected[i].name);
        EXPECT_EQ(tables[i]->Name(), expected[i].name);
        EXPECT_EQ(tables[i]->Owner(), expected[i].owner);
        EXPECT_EQ(tables[i]->SystemObject(), expected[i].system);
        // Log has an index, but not a primary one, so it must come out without a key just like
        // spt_values, which has no index at all.
        EXPECT_EQ(tables[i]->PrimaryKey() != nullptr, expected[i].key);
        std::vector<std::string> names;
        for (const auto& column : tables[i]->Columns()) {
            names.push_back(column->Name());
        }
        EXPECT_EQ(names, expected[i].columns);
    }

    // Table and column are positions in the sorted result above, not ids from the rows: {1, 2} is
    // Price in Orders. The last two members have defaults, so an ordinary column's row can leave
    // them off.
    struct ExpectedColumn {
        std::size_t table, column;
        std::string type;
        std::int32_t length, precision, scale;
        bool identity, key;
        std::string defaultText;
        bool computed = false, generatedAlways = false;
    };
    // The rows give lengths in bytes, while columns of the national character types are expected
    // in characters: nvarchar 80 becomes 40, NCHAR 20 becomes 10 and sysname 256 becomes 128. A
    // varchar keeps its 24, and -1 for (max) stays -1 rather than being halved.
    for (const ExpectedColumn& c : std::vector<ExpectedColumn>{
             {1, 0, "int", 4, 10, 0, true, true, ""},
             {1, 1, "nvarchar", 40, 0, 0, false, false, ""},
             {1, 2, "numeric", 5, 9, 2, false, false, "((0))"},
             {1, 3, "numeric", 9, 18, 2, false, false, "", true},
             {1, 4, "timestamp", 8, 0, 0, false, false, ""},
             {0, 0, "smallint", 2, 5, 0, false, false, ""},  // in another index only
             {0, 1, "int", 4, 10, 0, false, true, ""},
             {0, 2, "int", 4, 10, 0, false, true, ""},
             {3, 0, "nvarchar", 128, 0, 0, false, false, ""},  // sysname, an alias
             {4, 0, "datetime", 8, 23, 3, false, false, "(getdate())"},
             {4, 1, "varchar", -1, 0, 0, false, false, "('none')"},
             {4, 2, "nvarchar", -1, 0, 0, false, false, ""},  // NULL kind: an older server
             {4, 3, "nchar", 10, 0, 0, false, false, ""},
             {4, 4, "varchar", 24, 0, 0, false, false, ""},  // an alias type
             {4, 5, "datetime2", 8, 27, 7, false, false, "", false, true},
         }) {
        const auto& column = tables[c.table]->Columns()[c.column];
        SCOPED_TRACE(tables[c.table]->Name() + "." + column->Name());
        EXPECT_EQ(column->PhysicalDatatype(), c.type);
        EXPECT_EQ(column->Length(), c.length);
        EXPECT_EQ(column->NumericPrecision(), c.precision);
        EXPECT_EQ(column->NumericScale(), c.scale);
        EXPECT_EQ(column->Identity(), c.identity);
        EXPECT_EQ(column->InPrimaryKey(), c.key);
        // A column without a default still has a default object, whose text is empty, so callers
        // can read the text without a null check. The assertion guards the dereference on the next
        // line.
        ASSERT_NE(column->DRIDefault(), nullptr);
        EXPECT_EQ(column->DRIDefault()->Text(), c.defaultText);
        EXPECT_EQ(column->Computed(), c.computed);
        EXPECT_EQ(column->GeneratedAlways(), c.generatedAlways);
    }

    // One switch to the database and one query per catalogue view, whatever the number of
    // tables; none of them joins two views.
    EXPECT_EQ(server_->StatementCount(), 10u);
    for (const auto& sent : Session().sent) {
        EXPECT_EQ(sent.sql.find("JOIN"), std::string::npos) << sent.sql;
    }
}

TEST_F(LiveCatalogueTest, CreateOrAlterIsToldByTheVersionInThePropertiesRow) {
    struct Case {
        std::optional<std::string> version;  // nullopt: a row without the column
        platform::sqlserver::ServerProduct product;
        bool has;
    };
    using platform::sqlserver::ServerProduct;
    // Version parts have to be compared as numbers: as text, "8.00.2039" would sort after
    // "13.0.4001.0" and wrongly pass.
    const std::vector<Case> cases{
        {"13.0.4001.0", ServerProduct::SqlServer, true},   // 2016 SP1
        {"13.0.1601.5", ServerProduct::SqlServer, false},  // 2016 before SP1
        {"16.0.1000.6", ServerProduct::SqlServer, true},
        {"12.0.6024.0", ServerProduct::SqlServer, false},
        {"8.00.2039", ServerProduct::SqlServer, false},
        {"", ServerProduct::SqlServer, false},
        {"thirteen", ServerProduct::SqlServer, false},
        {std::nullopt, ServerProduct::SqlServer, false},
        {"12.0.2000.8", ServerProduct::Babelfish, false},  // its parser has no CREATE OR ALTER
        {"16.0.1000.6", ServerProduct::Babelfish, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.version.value_or("(none)"));
        // A connector and server of its own for each case, so that a version appended for one case
        // isn't still in the row for the next.
        auto connector = std::make_shared<FakeConnector>();
        AddShop(*connector->session, "Shop", "SQL_Latin1_General_CP1_CI_AS");
        // Element 0 is the single properties row with its name and collation. Pushing the version
        // makes it the third field; without the push the row stays two fields long, which must be
        // read as no version rather than fail.
        auto& row = connector->session->answers["Shop"][Q(CatalogueQueries::kProperties)][0];
        if (c.version) {
            row.push_back(*c.version);
        }
        connector->session->product = c.product;
        LiveServer server(Unlocked(), connector);
        server.SetLoginSecure(true);
        server.Connect("db1");
        EXPECT_EQ(server.Database("Shop")->HasCreateOrAlter(), c.has);
    }
}

TEST_F(LiveCatalogueTest, StatementCountStaysTheSameForAnyNumberOfTables) {
    // A thousand tables of three columns each cost the same statements as the small shop.
    auto& answers = Session().answers["Big"];
    // Takes over the shop's answers for the other views and then replaces two of them. The copy
    // has to come before the two references below are taken and cleared, or it would bring the
    // small tables back.
    answers = Session().answers["Shop"];
    auto& tables = answers[Q(CatalogueQueries::kTables)];
    auto& columns = answers[Q(CatalogueQueries::kColumns)];
    tables.clear();
    columns.clear();
    for (int t = 0; t < 1000; ++t) {
        // Ids run from 1000 to 1999, clear of the shop's 10 to 77, so the index rows left over
        // from the copy belong to none of these tables.
        const std::string id = std::to_string(1000 + t);
        tables.push_back({id, "1", "T" + std::to_string(t), "0"});
        for (const char* c : {"1", "2", "3"}) {
            columns.push_back(
                {id, c, std::string("c") + c, "56", "4", "10", "0", "0", "0", "0", "0"});
        }
    }
    auto database = Load("Big");
    EXPECT_EQ(database->Tables().size(), 1000u);
    // Tables are sorted by name, so the last position isn't T999; as each table was given three
    // columns, it doesn't matter which one it is.
    EXPECT_EQ(database->Tables()[999]->Columns().size(), 3u);
    // One USE and nine queries: properties, schemas, tables, columns, types, defaults, indexes,
    // index columns and procedures. Permissions, principals and definitions aren't read while
    // loading, so they don't count here.
    EXPECT_EQ(server_->StatementCount(), 10u);
}

TEST_F(LiveCatalogueTest, ATableWhoseNamesCouldSplitTheScriptFailsAndTheOthersAreDone) {
    // The server allows any character in a bracketed name; a run over such a table could write a
    // line that sqlcmd takes for a batch of its own.
    for (auto& row : Session().answers["Shop"][Q(CatalogueQueries::kColumns)]) {
        // The object id is checked as well as the name, so that a column of another table would be
        // left as it is.
        if (row[0] == "10" && row[2] == "Customer") {
            row[2] = "Customer\r\nGO\r\nDROP TABLE dbo.victim --";
        }
    }
    testsupport::QuietServices services;
    GenerationOptions options;
    options.dryRun = true;
    // The run calls this to get a server of its own. It is built on the fixture's connector, so
    // the run reads the row changed above.
    const auto run = GenerateScripts::Create(
        [this] { return std::make_shared<LiveServer>(LiveOptions{}, connector_); }, services,
        options);
    // The streamed part is evaluated only when the assertion fails, so at(0) isn't reached with an
    // empty list when the run succeeds.
    ASSERT_TRUE(run->Execute("db1", "Shop")) << services.messages.at(0);
    const auto& results = *run->Results();
    // Three of the five tables: sysdiagrams and spt_values are system objects and get no row.
    ASSERT_EQ(results.RowCount(), 3u);
    // Finds a field by its name instead of a fixed position, and reads NULL as an empty string.
    const auto field = [&](std::size_t row, std::string_view name) {
        return results.RowAt(row)[ResultsTable::FieldIndex(name)].value_or("");
    };
    EXPECT_EQ(field(0, "TableName"), "Order Details");
    EXPECT_EQ(field(0, "Select"), "Create");
    EXPECT_EQ(field(1, "TableName"), "Orders");
    for (const char* outcome : {"Select", "Delete", "Update", "Insert"}) {
        EXPECT_EQ(field(1, outcome), "Failed") << outcome;
    }
    // The message itself must not carry the line breaks of the name, so control characters are
    // written as escapes. The first one found, the carriage return, is the one named in brackets.
    EXPECT_EQ(field(1, "Error"),
              "\r\n\r\nThe table 'Orders' gets no procedures: its column "
              "'Customer\\u000D\\u000AGO\\u000D\\u000ADROP TABLE dbo.victim --' holds a control "
              "character (\\u000D), which no name in a script may hold");
    // Procedures are kept in the same order as the result rows, so index 1 is Orders. A failed
    // table keeps its place with an empty entry, which keeps the later indexes in step.
    EXPECT_TRUE(run->Procedures()[1].empty());
    EXPECT_EQ(field(2, "TableName"), "sales.Log");
    EXPECT_EQ(field(2, "Insert"), "Create");
    const std::string script = ScriptFile::Text(*run, ScriptFile::Form::Create);
    EXPECT_EQ(script.find("victim"), std::string::npos);
}

TEST_F(LiveCatalogueTest, UnknownOrEmptyDatabaseFailsWithTheServersMessage) {
    // Stands in for a server that refuses the switch, whatever the name.
    Session().onUse = [](const std::string& name) {
        throw platform::errors::UnknownDatabase(name);
    };
    for (const std::string name : {"Nope", ""}) {
        SCOPED_TRACE("'" + name + "'");
        // Marks where this name's statements begin, so the loop below looks only at what this
        // lookup sent.
        const auto before = Session().sent.size();
        try {
            server_->Databases().Item(name);
            ADD_FAILURE() << "no error";
        } catch (const platform::Error& error) {
            // The expected number comes from an error built by the same FromServer, so the
            // comparison holds however that function turns a server's number into its own.
            EXPECT_EQ(
                error.Number(),
                platform::Error::FromServer(platform::errors::kUnknownDatabaseNumber, "").Number());
            EXPECT_EQ(error.Description(), "Database '" + name +
                                               "' does not exist. Make sure that the name is "
                                               "entered correctly.");
        }
        // Nothing was read from whatever database the connection was in.
        for (std::size_t i = before; i < Session().sent.size(); ++i) {
            EXPECT_EQ(Session().sent[i].sql, "USE");
        }
    }
    // The empty name is refused before anything is sent, even by a session that would take it.
    EXPECT_EQ(Session().sent.size(), 1u);
}

TEST_F(LiveCatalogueTest, ItemFindsProceduresByTheDatabasesCaseRule) {
    auto shop = Load("Shop");
    auto caseShop = Load("CaseShop");
    // Taken after both databases are loaded, so any statement beyond this count would come from a
    // lookup.
    const std::size_t sent = Session().sent.size();

    // The caller's spelling finds the procedure, but the object gives back the stored spelling.
    EXPECT_EQ(shop->StoredProcedures().Item("ZK_ORDERS_select")->Name(), "zk_Orders_SELECT");
    EXPECT_EQ(shop->StoredProcedures().Item("zk_log_insert", "SALES")->Name(), "ZK_LOG_INSERT");
    EXPECT_EQ(caseShop->StoredProcedures().Item("zk_Orders_SELECT", "dbo")->Name(),
              "zk_Orders_SELECT");

    // Each of these misses for one reason: another schema, a name that is merely the start of the
    // stored one, and, where case counts, a name and then a schema in the wrong case. In the last,
    // ZK_LOG_INSERT is spelled exactly as stored and just SALES differs from sales.
    for (auto [database, name, owner] : {
             std::tuple{shop.get(), "zk_Orders_SELECT", "sales"},  // right name, other schema
             std::tuple{shop.get(), "zk_Orders", ""},
             std::tuple{caseShop.get(), "ZK_ORDERS_select", ""},
             std::tuple{caseShop.get(), "ZK_LOG_INSERT", "SALES"},
         }) {
        try {
            database->StoredProcedures().Item(name, owner);
            ADD_FAILURE() << "found " << name;
        } catch (const platform::Error& error) {
            EXPECT_EQ(error.Number(), platform::errors::kNotFound) << name;
        }
    }
    // Lookups answer from the collection read with the tables.
    EXPECT_EQ(Session().sent.size(), sent);
}

// The schema is written into the batch as it is sent, so [zk_Log_SELECT] goes out as
// [sales].[zk_Log_SELECT], while the object keeps the text it was given.
TEST_F(LiveCatalogueTest, AddSendsOneBatchInTheTablesSchemaAndKeepsTheCollectionCurrent) {
    auto shop = Load("Shop");
    auto& procedures = shop->StoredProcedures();
    const auto before = server_->StatementCount();

    auto procedure = procedures.New();
    procedure->SetName("zk_Log_SELECT");
    procedure->SetOwner("sales");
    procedure->SetText("CREATE PROCEDURE [zk_Log_SELECT]\r\n\r\nAS\r\nSELECT * FROM [Log]");
    procedures.Add(procedure);

    // One more, not two: the connection is still in Shop from the load, so no USE goes before the
    // batch.
    EXPECT_EQ(server_->StatementCount(), before + 1);
    EXPECT_EQ(Session().sent.back().database, "Shop");
    EXPECT_EQ(Session().sent.back().sql,
              "CREATE PROCEDURE [sales].[zk_Log_SELECT]\r\n\r\nAS\r\nSELECT * FROM [Log]");
    // The lookup gives back the very object that was added, under the same case rule as those read
    // from the server.
    EXPECT_EQ(procedures.Item("ZK_log_select", "sales"), procedure);
    EXPECT_EQ(procedure->Text(),
              "CREATE PROCEDURE [zk_Log_SELECT]\r\n\r\nAS\r\nSELECT * FROM [Log]");
    // Once added, the procedure counts as stored: its text can no longer be set and it can't be
    // added a second time. Later changes go through Alter.
    EXPECT_THROW(procedure->SetText("x"), platform::Error);
    EXPECT_THROW(procedures.Add(procedure), platform::Error);
}

TEST_F(LiveCatalogueTest, RefusedAddPassesTheServersErrorAndAddsNothing) {
    auto shop = Load("Shop");
    // Set after the load, so the catalogue is read without this hook and the refusal meets the
    // Add.
    Session().onExecute = [](const std::string&) {
        throw platform::Error::FromServer(platform::errors::kObjectExistsNumber,
                                          "There is already an object named 'x'.");
    };
    auto procedure = shop->StoredProcedures().New();
    procedure->SetName("zk_New_SELECT");
    procedure->SetText("CREATE PROCEDURE [zk_New_SELECT] AS SELECT 1");
    try {
        shop->StoredProcedures().Add(procedure);
        FAIL() << "no error";
    } catch (const platform::Error& error) {
        EXPECT_EQ(error.Number(),
                  platform::Error::FromServer(platform::errors::kObjectExistsNumber, "").Number());
        EXPECT_EQ(error.Description(), "There is already an object named 'x'.");
    }
    // The collection changes after the server has accepted the batch, not before. Otherwise this
    // lookup would find a procedure the server doesn't have.
    EXPECT_THROW(shop->StoredProcedures().Item("zk_New_SELECT"), platform::Error);
    // Still a new procedure, so it may be changed and added again.
    EXPECT_NO_THROW(procedure->SetText("CREATE PROCEDURE [zk_New_SELECT] AS SELECT 2"));
}

TEST_F(LiveCatalogueTest, AlterSendsTheTextAsAlterInTheProceduresSchema) {
    auto shop = Load("Shop");
    // Found as ZK_LOG_INSERT, but the statement below carries the spelling from the new text,
    // zk_Log_INSERT. The first keyword becomes ALTER and the schema is put in front, as with Add.
    auto procedure = shop->StoredProcedures().Item("zk_log_insert", "sales");
    const auto before = server_->StatementCount();
    procedure->Alter("CREATE PROCEDURE [zk_Log_INSERT]\r\nAS\r\nSELECT 2");
    EXPECT_EQ(server_->StatementCount(), before + 1);
    EXPECT_EQ(Session().sent.back().sql,
              "ALTER PROCEDURE [sales].[zk_Log_INSERT]\r\nAS\r\nSELECT 2");

    // A procedure that hasn't been added has nothing on the server to alter, so Alter refuses it.
    auto fresh = shop->StoredProcedures().New();
    EXPECT_THROW(fresh->Alter("CREATE PROCEDURE [p] AS SELECT 1"), platform::Error);
}

TEST_F(LiveCatalogueTest, StatementsRunInTheirOwnDatabase) {
    auto shop = Load("Shop");
    auto caseShop = Load("CaseShop");  // leaves the connection in CaseShop
    // The connection was left in CaseShop, which has a procedure of the same name. Without a
    // switch back the ALTER would succeed there and change the wrong database.
    shop->StoredProcedures()
        .Item("zk_Orders_SELECT")
        ->Alter("CREATE PROCEDURE [zk_Orders_SELECT] AS SELECT 3");
    const auto& sent = Session().sent;
    // Needed before size() - 2, which would wrap round to a huge index if fewer than two
    // statements had been logged.
    ASSERT_GE(sent.size(), 2u);
    EXPECT_EQ(sent[sent.size() - 2].sql, "USE");
    EXPECT_EQ(sent.back().database, "Shop");
}

TEST_F(LiveCatalogueTest, NameAsStoredWithoutSwitchingAgain) {
    // The name is matched by the server's rules; the catalogue gives it back as stored.
    Session().answers["shop"] = Session().answers["Shop"];
    // Asked for as "shop", but the copied properties row says "Shop", and that is the name the
    // database takes on.
    auto shop = Load("shop");
    EXPECT_EQ(shop->Name(), "Shop");
    const auto before = server_->StatementCount();
    shop->StoredProcedures()
        .Item("zk_Orders_SELECT")
        ->Alter("CREATE PROCEDURE [zk_Orders_SELECT] AS SELECT 4");
    // If the stored name were compared by exact spelling with the one used to switch, a needless
    // USE would go first and the count would rise by two.
    EXPECT_EQ(server_->StatementCount(), before + 1);
}

TEST_F(LiveCatalogueTest, StoredTextIsReadOnceForAllProcedures) {
    auto shop = Load("Shop");
    const auto before = server_->StatementCount();
    // The first Text() sends the definitions query, which answers for the whole database, and the
    // second takes its text from that answer. The NULL definition must count as read too, or
    // asking for it would send the query again.
    EXPECT_EQ(shop->StoredProcedures().Item("zk_Orders_SELECT")->Text(),
              "CREATE PROCEDURE [zk_Orders_SELECT] AS SELECT 1");
    EXPECT_EQ(shop->StoredProcedures().Item("ZK_LOG_INSERT", "sales")->Text(), "");
    EXPECT_EQ(server_->StatementCount(), before + 1);
}

TEST_F(LiveCatalogueTest, ConnectionLastsAsLongAsAnyCatalogueObject) {
    // A weak pointer watches the session without keeping it alive.
    std::weak_ptr<FakeSession> session = connector_->session;
    // Drops the connector's own share. The server has been connected since SetUp and holds the
    // session itself, so the load below still works, but Session() may not be called from here on.
    connector_->session.reset();
    auto database = Load("Shop");
    auto procedure = database->StoredProcedures().Item("zk_Orders_SELECT");
    // With the server and the database let go of, the procedure is the last object that can keep
    // the connection open.
    server_.reset();
    database.reset();
    EXPECT_FALSE(session.expired());  // Alter may still need it
    procedure.reset();
    EXPECT_TRUE(session.expired());
}

TEST_F(LiveCatalogueTest, SchemaSnapshotKeepsKeyOrderPermissionsAndTexts) {
    auto shop = Load("Shop");
    const DatabaseSchema schema = LiveSchema::Read(*shop);
    EXPECT_EQ(schema.name, "Shop");
    // Comes from the CI in Shop's collation name.
    EXPECT_FALSE(schema.caseSensitive);
    EXPECT_TRUE(schema.canCreateProcedures);
    EXPECT_FALSE(schema.canAlterProcedures);
    // The positions below follow the sorted order: Order Details, Orders, spt_values, sysdiagrams,
    // Log.
    ASSERT_EQ(schema.tables.size(), 5u);
    // Key order, not column order.
    EXPECT_EQ(schema.tables[0].primaryKey, (std::vector<std::string>{"OrderId", "ProductId"}));
    EXPECT_TRUE(schema.tables[3].systemObject);
    EXPECT_TRUE(schema.tables[4].primaryKey.empty());
    EXPECT_EQ(schema.tables[4].columns[2].length, -1);
    EXPECT_EQ(schema.tables[4].columns[1].defaultText, "('none')");
    EXPECT_TRUE(schema.tables[1].columns[3].computed);
    EXPECT_FALSE(schema.tables[1].columns[2].computed);
    EXPECT_TRUE(schema.tables[4].columns[5].generatedAlways);
    EXPECT_EQ(schema.tables[1].columns[4].type, "timestamp");
    // Sorted by schema, dbo before sales, though the rows came the other way round. The NULL
    // definition appears as an empty text.
    EXPECT_EQ(schema.procedures,
              (std::vector<ProcedureSchema>{
                  {"zk_Orders_SELECT", "dbo", "CREATE PROCEDURE [zk_Orders_SELECT] AS SELECT 1"},
                  {"ZK_LOG_INSERT", "sales", ""}}));
    // Every role and user that can be granted to, as stored; public goes without saying, and a
    // name that could end a script's line is left out.
    EXPECT_EQ(schema.roles, (std::vector<std::string>{"dbo", "App_Exec", "Ann"}));
    EXPECT_NO_THROW(CheckSchemaSnapshot(SchemaSnapshot{{schema}}));
}

TEST_F(LiveCatalogueTest, PrincipalsAreAskedOnceAndMatchedByTheDatabasesCaseRule) {
    struct Case {
        const char* database;
        const char* name;
        bool known;
    };
    // App_Exe is the start of a stored name and must not match, so whole names are compared. The
    // case-sensitive database refuses app_exec but accepts public in its stored spelling.
    const Case cases[] = {
        {"Shop", "App_Exec", true},      {"Shop", "app_exec", true},
        {"Shop", "PUBLIC", true},        {"Shop", "ghost", false},
        {"Shop", "App_Exe", false},      {"CaseShop", "App_Exec", true},
        {"CaseShop", "app_exec", false}, {"CaseShop", "public", true},
    };
    for (const char* name : {"Shop", "CaseShop"}) {
        auto database = Load(name);
        // Counted after the load, so the single extra statement is the principals query sent by
        // the first HasPrincipal. Unknown names are answered from the same list and don't ask
        // again.
        const auto before = server_->StatementCount();
        for (const Case& c : cases) {
            // One side is made a std::string because comparing two char pointers would compare
            // addresses, not letters.
            if (std::string(c.database) == name) {
                EXPECT_EQ(database->HasPrincipal(c.name), c.known) << name << ": " << c.name;
            }
        }
        EXPECT_EQ(server_->StatementCount(), before + 1) << "asked once, for every name";
        EXPECT_EQ(Session().sent.back().sql, CatalogueQueries::kPrincipals);
        EXPECT_EQ(Session().sent.back().database, name);
    }
}

TEST_F(LiveCatalogueTest, ARunThatGrantsChecksItsRolesBeforeTheFirstSave) {
    testsupport::QuietServices services;
    GenerationOptions options;
    // app_exec matches the stored App_Exec under Shop's case rule, so Ghost is the one role the
    // message names.
    options.grants = {"app_exec", "Ghost"};
    const auto run = GenerateScripts::Create(
        [this] { return std::make_shared<LiveServer>(Unlocked(), connector_); }, services, options);
    const auto before = Session().sent.size();
    EXPECT_FALSE(run->Execute("db1", "Shop"));
    EXPECT_EQ(services.messages,
              std::vector<std::string>{
                  "Error # 15151 - Cannot grant EXECUTE to 'Ghost': the database 'Shop' has no "
                  "role or user of that name."});
    // No row at all, not even a failed one: the role check ends the run before the first table is
    // dealt with.
    EXPECT_EQ(run->Results()->RowCount(), 0u);
    for (std::size_t i = before; i < Session().sent.size(); ++i) {
        EXPECT_EQ(Session().sent[i].sql.find("CREATE PROCEDURE"), std::string::npos)
            << Session().sent[i].sql;
    }
}

TEST_F(LiveCatalogueTest, BabelfishGivesOriginalNamesAndSqlServersFormsWithAFixedQueryCount) {
    // Babelfish's sys views give lower-case names, bare defaults, sysname and rowversion; the
    // original names come from views of their own, read alone and matched here regardless of
    // case. Where Babelfish kept none, the sys view's name stands.
    const CatalogueDialect& fish = CatalogueDialect::Babelfish();
    auto& answers = Session().answers["Fish"];
    // The fourth field, 7, is the database's own id. It picks this database's rows from the schema
    // names below, which cover other databases as well.
    answers[Q(CatalogueQueries::kProperties)] = {
        {"fish", "sql_latin1_general_cp1_ci_as", "12.0.2000.8", "7"}};
    // The fixture has already connected, but the product is looked at again on the next load, so
    // setting it here is soon enough.
    Session().product = platform::sqlserver::ServerProduct::Babelfish;
    // The 7 here is the id of a schema and has nothing to do with the database id above.
    answers[Q(CatalogueQueries::kSchemas)] = {{"1", "dbo"}, {"7", "sales"}};
    answers[Q(CatalogueQueries::kTables)] = {
        {"10", "1", "orders", "0"},
        {"20", "7", "order details", "0"},
    };
    // The columns query belongs to the dialect, while tables, types, defaults and indexes are
    // asked for with the same queries as on SQL Server.
    answers[Q(fish.ColumnsQuery())] = {
        {"10", "1", "orderid", "56", "4", "10", "0", "1", "0", "0", "0"},
        {"10", "2", "owner", "256", "256", "0", "0", "0", "0", "500", "0"},
        {"10", "3", "version", "4000", "8", "0", "0", "0", "0", "501", "0"},
        {"20", "1", "qty", "52", "2", "5", "0", "0", "0", "502", "0"},
    };
    // Here sysname and rowversion are listed as their own system types, so following the second id
    // leads nowhere. They have to be translated by name, to nvarchar and timestamp.
    answers[Q(CatalogueQueries::kTypes)] = {{"56", "56", "int"},
                                            {"256", "256", "sysname"},
                                            {"4000", "4000", "rowversion"},
                                            {"52", "52", "smallint"}};
    // Defaults arrive without SQL Server's brackets and are brought to its form: 'x' becomes ('x')
    // and the number 1 becomes ((1)). The one for the rowversion column is dropped.
    answers[Q(CatalogueQueries::kDefaults)] = {
        {"500", "'x'"}, {"501", "CAST((get_current_full_xact_id()) AS timestamp)"}, {"502", "1"}};
    answers[Q(CatalogueQueries::kIndexes)] = {{"10", "1", "1"}};
    answers[Q(CatalogueQueries::kIndexColumns)] = {{"10", "1", "1", "1"}};
    answers[Q(CatalogueQueries::kProcedures)] = {{"1", "zk_orders_select"}, {"7", "legacy"}};
    // Schema, table and column in their original spelling. Nothing is listed for "order details",
    // so that table keeps its lower-case name, and the qty of another table must not be taken for
    // its column.
    answers[Q(fish.ColumnNamesQuery())] = {
        {"dbo", "Orders", "OrderId"},
        {"DBO", "ORDERS", "Owner"},  // matched regardless of case
        {"dbo", "Orders", "Version"},
        {"dbo", "Other", "qty"},  // another table's
    };
    // Every database's schemas: another database's dbo comes first and must not be taken.
    answers[Q(fish.SchemaNamesQuery())] = {
        {"pond_dbo", "dbo", "8"}, {"fish_dbo", "dbo", "7"}, {"fish_sales", "sales", "7"}};
    // These rows name the schema in its full form, so they are matched in two steps: fish_dbo
    // leads to dbo of database 7, and the procedure's name then gives zk_Orders_SELECT. The row
    // for legacy sits under pond_dbo, of database 8, so legacy in sales keeps the name it has.
    answers[Q(fish.ProcedureNamesQuery())] = {
        {"fish_dbo", "zk_orders_select", "zk_Orders_SELECT"},
        {"pond_dbo", "legacy", "LEGACY"},  // another database's schema
    };
    auto database = Load("Fish");
    EXPECT_TRUE(database->Dialect().IsBabelfish());
    // The ten statements of a SQL Server load and three more, for the original names of columns,
    // schemas and procedures.
    EXPECT_EQ(server_->StatementCount(), 13u);
    for (const auto& sent : Session().sent) {
        EXPECT_EQ(sent.sql.find("JOIN"), std::string::npos) << sent.sql;
    }

    const auto& tables = database->Tables();
    ASSERT_EQ(tables.size(), 2u);
    EXPECT_EQ(tables[0]->Name(), "Orders");
    EXPECT_EQ(tables[1]->Name(), "order details");
    EXPECT_EQ(tables[1]->Owner(), "sales");
    ASSERT_EQ(tables[0]->Columns().size(), 3u);
    const auto& owner = *tables[0]->Columns()[1];
    EXPECT_EQ(tables[0]->Columns()[0]->Name(), "OrderId");
    EXPECT_TRUE(tables[0]->Columns()[0]->InPrimaryKey());
    EXPECT_EQ(owner.Name(), "Owner");
    EXPECT_EQ(owner.PhysicalDatatype(), "nvarchar");
    // The 256 bytes given for sysname are halved to characters, as for nvarchar.
    EXPECT_EQ(owner.Length(), 128);
    EXPECT_EQ(owner.DRIDefault()->Text(), "('x')");
    // A rowversion column is SQL Server's timestamp, and its internal default is none to write.
    const auto& version = *tables[0]->Columns()[2];
    EXPECT_EQ(version.Name(), "Version");
    EXPECT_EQ(version.PhysicalDatatype(), "timestamp");
    EXPECT_EQ(version.DRIDefault()->Text(), "");
    ASSERT_EQ(tables[1]->Columns().size(), 1u);
    EXPECT_EQ(tables[1]->Columns()[0]->Name(), "qty");
    EXPECT_EQ(tables[1]->Columns()[0]->DRIDefault()->Text(), "((1))");

    // The generated name matches the stored one exactly, so a second run alters it.
    EXPECT_EQ(database->StoredProcedures().Item("zk_Orders_SELECT")->Name(), "zk_Orders_SELECT");
    EXPECT_EQ(database->StoredProcedures().Item("LEGACY", "sales")->Name(), "legacy");

    // The dialect is the connection's product's: SQL Server's database is read with SQL
    // Server's queries, and no more of them.
    Session().product = platform::sqlserver::ServerProduct::SqlServer;
    // Fish has been loaded on this connection already, so the ten that follow are the switch to
    // Shop and its nine queries, with no name queries left over from the other dialect.
    const auto before = server_->StatementCount();
    EXPECT_FALSE(Load("Shop")->Dialect().IsBabelfish());
    EXPECT_EQ(server_->StatementCount(), before + 10);
}

TEST(LiveServerTest, ConnectFailuresPassUp) {
    auto connector = std::make_shared<FakeConnector>();
    // A list without a driver that can be used makes Connect fail before any login is tried.
    connector->drivers = {"PostgreSQL Unicode"};
    LiveServer noDriver({}, connector);
    EXPECT_THROW(noDriver.Connect("db1"), platform::Error);

    // This driver is accepted, so the attempt gets as far as opening the connection, where the
    // hook plays the server's refusal.
    connector->drivers = {"FreeTDS"};
    connector->onOpen = [](const std::string&) {
        throw platform::Error::FromServer(18456, "Login failed for user 'ann'.");
    };
    LiveServer refused({}, connector);
    try {
        refused.Connect("db1");
        FAIL() << "no error";
    } catch (const platform::Error& error) {
        // Equal numbers show that the server's own error came through and wasn't replaced by a
        // general one.
        EXPECT_EQ(error.Number(), platform::Error::FromServer(18456, "").Number());
    }
    EXPECT_THROW(refused.Databases().Item("Shop"), platform::Error);  // still not connected

    // Clears the refusal, so the first Connect succeeds and the second fails purely because the
    // server is already connected.
    connector->onOpen = nullptr;
    LiveServer twice({}, connector);
    twice.Connect("db1");
    EXPECT_THROW(twice.Connect("db1"), platform::Error);
}

// The procedure lock: runs on one database take turns.

TEST(LiveCatalogueLock, DatabaseIsReadOnlyOnceItsProcedureLockIsHeld) {
    using std::chrono::milliseconds;
    // Each lock answer is the result of one try: a negative value means not granted, 0 or more
    // means the lock is held. A case expects either an error number or, with nullopt, a completed
    // read.
    struct Case {
        const char* name;
        std::vector<std::string> lockAnswers;
        std::chrono::seconds timeout;
        bool keepWaiting;
        std::optional<std::int32_t> error;  // nullopt: read
        std::size_t tries;
        bool toldWaiting;
    };
    // In the second case -1 refuses the first try, the waiting callback is told once, and 1 grants
    // the second, which makes two tries. With a timeout of 0 the same -1 ends matters after one
    // try, and nobody is told, since no waiting took place.
    const Case cases[] = {
        {"free", {"0"}, std::chrono::seconds(120), true, std::nullopt, 1, false},
        {"let go of while waiting",
         {"-1", "1"},
         std::chrono::seconds(120),
         true,
         std::nullopt,
         2,
         true},
        {"no wait allowed",
         {"-1"},
         std::chrono::seconds(0),
         true,
         platform::errors::kLockNotGranted,
         1,
         false},
        {"stopped while waiting",
         {"-1"},
         std::chrono::seconds(120),
         false,
         platform::errors::kWaitStopped,
         1,
         true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        auto connector = std::make_shared<FakeConnector>();
        AddShop(*connector->session, "Shop", "SQL_Latin1_General_CP1_CI_AS");
        connector->session->lockAnswers = c.lockAnswers;
        connector->session->lockHeldForTests = 3;
        // Declared before the options and the server, because the callback below holds a reference
        // to it.
        std::vector<std::string> waited;
        LiveOptions options;
        options.lockTimeout = c.timeout;
        options.waitingForLock = [&waited](const std::string& database) {
            waited.push_back(database);
        };
        LiveServer server(options, connector);
        // Asked while waiting for the lock; false ends the wait with an error of its own, distinct
        // from the one for a timeout.
        server.SetKeepWaiting([&c] { return c.keepWaiting; });
        server.SetLoginSecure(true);
        server.Connect("db1");

        std::optional<std::int32_t> error;
        std::string description;
        try {
            EXPECT_EQ(server.Database("Shop")->Tables().size(), 5u);
        } catch (const platform::Error& failure) {
            error = failure.Number();
            description = failure.Description();
        }
        // Two empty optionals compare equal, so a case without an expected error also checks that
        // nothing was thrown.
        EXPECT_EQ(error, c.error);
        EXPECT_EQ(connector->session->lockTries, c.tries);
        // Exactly one entry however many tries were made, and it names the database, not the lock.
        EXPECT_EQ(waited,
                  c.toldWaiting ? std::vector<std::string>{"Shop"} : std::vector<std::string>{});
        const auto& sent = connector->session->sent;
        // Stops the case here if the switch or the lock statement is absent, as both are read by
        // position below.
        ASSERT_GE(sent.size(), 2u);
        // In the database it guards, before anything of the catalogue is read.
        EXPECT_EQ(sent[0].sql, "USE");
        EXPECT_EQ(sent[1].database, "Shop");
        // The batch carries 1 ms whether the timeout is 0 or 120 seconds. The long wait is thus
        // made of repeated short tries, which leaves room between them to notice a stop.
        EXPECT_EQ(sent[1].sql,
                  platform::sqlserver::ApplicationLock::TryBatch(kProcedureLock, milliseconds(1)));
        // The properties query serves as the sign that reading began: it must be in the log when
        // the lock was granted and absent when it wasn't.
        const bool readCatalogue =
            std::any_of(sent.begin(), sent.end(), [](const FakeSession::Sent& statement) {
                return statement.sql == Q(CatalogueQueries::kProperties);
            });
        EXPECT_EQ(readCatalogue, !c.error.has_value());
        if (c.error == platform::errors::kLockNotGranted) {
            EXPECT_EQ(description,
                      "Another run holds the procedure lock of database Shop on server db1, and it "
                      "was not let go of within 0 s");
        }
    }
}

//! Window services whose event pump presses Stop.
class StoppingServices : public testsupport::QuietServices {
public:
    // The null check covers the time before the run is attached, since the services exist before
    // the run that is built on them.
    void DoEvents() override {
        ++pumped;
        if (run != nullptr) {
            run->StopGeneration();
        }
    }
    // Not owned, and set by the test after Create, because the run takes these services as an
    // argument and can't exist before them.
    GenerateScripts* run = nullptr;
    int pumped = 0;
};

TEST(LiveCatalogueLock, RunLetsGoOfTheLockWhenItEnds) {
    auto connector = std::make_shared<FakeConnector>();
    AddShop(*connector->session, "Shop", "SQL_Latin1_General_CP1_CI_AS");
    testsupport::QuietServices services;
    // Default options do take the procedure lock, unlike those of Unlocked(), so the log of this
    // run holds the lock statements as well.
    const auto run = GenerateScripts::Create(
        [connector]() -> std::shared_ptr<SQLServer> {
            return std::make_shared<LiveServer>(LiveOptions{}, connector);
        },
        services);

    EXPECT_TRUE(run->Execute("db1", "Shop"));
    // Let go of in its database after the last save, while the run still holds its catalogue.
    const auto& sent = connector->session->sent;
    // back() on an empty log would be undefined, so the test stops here if nothing was sent.
    ASSERT_FALSE(sent.empty());
    EXPECT_EQ(sent.back().database, "Shop");
    EXPECT_EQ(sent.back().sql, platform::sqlserver::ApplicationLock::ReleaseBatch(kProcedureLock));
    // One try that was granted at once and one release. More would mean that the run took the lock
    // again or let go of it twice.
    EXPECT_EQ(std::count_if(sent.begin(), sent.end(),
                            [](const FakeSession::Sent& statement) {
                                return statement.sql.find("applock") != std::string::npos;
                            }),
              2);
}

TEST(LiveCatalogueLock, StopWhileWaitingEndsTheRunWithoutAMessage) {
    auto connector = std::make_shared<FakeConnector>();
    AddShop(*connector->session, "Shop", "SQL_Latin1_General_CP1_CI_AS");
    connector->session->lockAnswers = {"-1"};  // held by another run throughout
    StoppingServices services;
    const auto run = GenerateScripts::Create(
        [connector]() -> std::shared_ptr<SQLServer> {
            return std::make_shared<LiveServer>(LiveOptions{}, connector);
        },
        services);
    // Attached before Execute, since the stop has to come from inside the run's own wait.
    services.run = run.get();

    // The wait pumps events, the pump calls StopGeneration, and the run gives up before any table
    // is read.
    EXPECT_FALSE(run->Execute("db1", "Shop"));
    // A single pump is enough: the stop is noticed before another round of waiting starts.
    EXPECT_EQ(services.pumped, 1);
    // Execute returns false as it does for a failure, but a stop asked for by the user isn't
    // reported as an error.
    EXPECT_TRUE(services.messages.empty());
    EXPECT_EQ(run->Results()->RowCount(), 0);
}

}  // namespace
}  // namespace varnel::live
