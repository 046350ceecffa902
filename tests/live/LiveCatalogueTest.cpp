#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "generator/Column.h"
#include "generator/DRIDefault.h"
#include "generator/StoredProcedure.h"
#include "generator/StoredProcedures.h"
#include "generator/Table.h"
#include "platform/Errors.h"
#include "generator/live/CatalogueQueries.h"
#include "generator/live/LiveDatabase.h"
#include "generator/live/LiveSchema.h"
#include "generator/live/LiveServer.h"
#include "generator/live/ServerDialect.h"
#include "platform/Error.h"
#include "tests/live/FakeSession.h"

namespace varnel::live {
namespace {

using testing::FakeConnector;
using testing::FakeSession;
using Row = Session::Row;

std::string Q(std::string_view query) {
    return std::string(query);
}

// A small shop: an identity key, a composite key out of column order, a diagram-support table,
// and a keyless table in another schema with (max) columns and defaults.
void AddShop(FakeSession& session, const std::string& name, const char* collation) {
    auto& answers = session.answers[name];
    answers[Q(CatalogueQueries::kProperties)] = {{name, collation}};
    answers[Q(CatalogueQueries::kTables)] = {
        {"10", "dbo", "Orders", "0", "1"},
        {"20", "dbo", "Order Details", "0", "1"},
        {"30", "dbo", "sysdiagrams", "1", "1"},
        {"40", "sales", "Log", "0", "0"},
    };
    answers[Q(CatalogueQueries::kColumns)] = {
        {"10", "OrderId", "int", "4", "10", "0", "1", std::nullopt, "1"},
        {"10", "Customer", "nvarchar", "80", "0", "0", "0", std::nullopt, "0"},
        {"10", "Price", "numeric", "5", "9", "2", "0", "((0))", "0"},
        {"20", "Qty", "smallint", "2", "5", "0", "0", std::nullopt, "0"},
        {"20", "ProductId", "int", "4", "10", "0", "0", std::nullopt, "2"},
        {"20", "OrderId", "int", "4", "10", "0", "0", std::nullopt, "1"},
        {"30", "name", "NVARCHAR", "256", "0", "0", "0", std::nullopt, "0"},
        {"40", "Stamp", "datetime", "8", "23", "3", "0", "(getdate())", "0"},
        {"40", "Note", "varchar", "-1", "0", "0", "0", "('none')", "0"},
        {"40", "Data", "nvarchar", "-1", "0", "0", "0", std::nullopt, "0"},
        {"40", "Code", "nchar", "20", "0", "0", "0", std::nullopt, "0"},
    };
    answers[Q(CatalogueQueries::kProcedures)] = {
        {"dbo", "zk_Orders_SELECT"},
        {"sales", "ZK_LOG_INSERT"},
    };
    answers[Q(CatalogueQueries::kPermissions)] = {{"1", "0"}};
    answers[Q(CatalogueQueries::kDefinitions)] = {
        {"dbo", "zk_Orders_SELECT", "CREATE PROCEDURE [zk_Orders_SELECT] AS SELECT 1"},
        {"sales", "ZK_LOG_INSERT", std::nullopt},
    };
}

class LiveCatalogueTest : public ::testing::Test {
protected:
    void SetUp() override {
        AddShop(*connector_->session, "Shop", "SQL_Latin1_General_CP1_CI_AS");
        AddShop(*connector_->session, "CaseShop", "Latin1_General_CS_AS");
        server_->SetLoginSecure(true);
        server_->Connect("db1");
    }

    std::shared_ptr<LiveDatabase> Load(const std::string& name) { return server_->Database(name); }
    FakeSession& Session() { return *connector_->session; }

    std::shared_ptr<FakeConnector> connector_ = std::make_shared<FakeConnector>();
    std::shared_ptr<LiveServer> server_ = std::make_shared<LiveServer>(LiveOptions{}, connector_);
};

TEST_F(LiveCatalogueTest, ReadsTablesAndColumnsWithAFixedNumberOfQueries) {
    auto database = Load("Shop");
    const auto& tables = database->Tables();

    struct ExpectedTable {
        std::string name, owner;
        bool system, key;
        std::vector<std::string> columns;
    };
    const std::vector<ExpectedTable> expected = {
        {"Orders", "dbo", false, true, {"OrderId", "Customer", "Price"}},
        {"Order Details", "dbo", false, true, {"Qty", "ProductId", "OrderId"}},
        {"sysdiagrams", "dbo", true, true, {"name"}},
        {"Log", "sales", false, false, {"Stamp", "Note", "Data", "Code"}},
    };
    ASSERT_EQ(tables.size(), expected.size());
    for (std::size_t i = 0; i < tables.size(); ++i) {
        SCOPED_TRACE(expected[i].name);
        EXPECT_EQ(tables[i]->Name(), expected[i].name);
        EXPECT_EQ(tables[i]->Owner(), expected[i].owner);
        EXPECT_EQ(tables[i]->SystemObject(), expected[i].system);
        EXPECT_EQ(tables[i]->PrimaryKey() != nullptr, expected[i].key);
        std::vector<std::string> names;
        for (const auto& column : tables[i]->Columns()) {
            names.push_back(column->Name());
        }
        EXPECT_EQ(names, expected[i].columns);
    }

    struct ExpectedColumn {
        std::size_t table, column;
        std::string type;
        std::int32_t length, precision, scale;
        bool identity, key;
        std::string defaultText;
    };
    for (const ExpectedColumn& c : std::vector<ExpectedColumn>{
             {0, 0, "int", 4, 10, 0, true, true, ""},
             {0, 1, "nvarchar", 40, 0, 0, false, false, ""},
             {0, 2, "numeric", 5, 9, 2, false, false, "((0))"},
             {1, 0, "smallint", 2, 5, 0, false, false, ""},
             {1, 1, "int", 4, 10, 0, false, true, ""},
             {2, 0, "nvarchar", 128, 0, 0, false, false, ""},
             {3, 0, "datetime", 8, 23, 3, false, false, "(getdate())"},
             {3, 1, "varchar", -1, 0, 0, false, false, "('none')"},
             {3, 2, "nvarchar", -1, 0, 0, false, false, ""},
             {3, 3, "nchar", 10, 0, 0, false, false, ""},
         }) {
        const auto& column = tables[c.table]->Columns()[c.column];
        SCOPED_TRACE(tables[c.table]->Name() + "." + column->Name());
        EXPECT_EQ(column->PhysicalDatatype(), c.type);
        EXPECT_EQ(column->Length(), c.length);
        EXPECT_EQ(column->NumericPrecision(), c.precision);
        EXPECT_EQ(column->NumericScale(), c.scale);
        EXPECT_EQ(column->Identity(), c.identity);
        EXPECT_EQ(column->InPrimaryKey(), c.key);
        ASSERT_NE(column->DRIDefault(), nullptr);
        EXPECT_EQ(column->DRIDefault()->Text(), c.defaultText);
    }

    // One switch to the database and four set-based queries, whatever the number of tables.
    EXPECT_EQ(server_->StatementCount(), 5u);
}

TEST_F(LiveCatalogueTest, UnknownDatabaseFailsWithTheServersMessage) {
    Session().onUse = [](const std::string& name) {
        throw platform::Error::FromServer(911, "Database '" + name + "' does not exist.");
    };
    try {
        server_->Databases().Item("Nope");
        FAIL() << "no error";
    } catch (const platform::Error& error) {
        EXPECT_EQ(error.Number(), platform::Error::FromServer(911, "").Number());
        EXPECT_EQ(error.Description(), "Database 'Nope' does not exist.");
    }
}

TEST_F(LiveCatalogueTest, ItemFindsProceduresByTheDatabasesCaseRule) {
    auto shop = Load("Shop");
    auto caseShop = Load("CaseShop");
    const std::size_t sent = Session().sent.size();

    EXPECT_EQ(shop->StoredProcedures().Item("ZK_ORDERS_select")->Name(), "zk_Orders_SELECT");
    EXPECT_EQ(shop->StoredProcedures().Item("zk_log_insert", "SALES")->Name(), "ZK_LOG_INSERT");
    EXPECT_EQ(caseShop->StoredProcedures().Item("zk_Orders_SELECT", "dbo")->Name(),
              "zk_Orders_SELECT");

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

TEST_F(LiveCatalogueTest, AddSendsOneBatchInTheTablesSchemaAndKeepsTheCollectionCurrent) {
    auto shop = Load("Shop");
    auto& procedures = shop->StoredProcedures();
    const auto before = server_->StatementCount();

    auto procedure = procedures.New();
    procedure->SetName("zk_Log_SELECT");
    procedure->SetOwner("sales");
    procedure->SetText("CREATE PROCEDURE [zk_Log_SELECT]\r\n\r\nAS\r\nSELECT * FROM [Log]");
    procedures.Add(procedure);

    EXPECT_EQ(server_->StatementCount(), before + 1);
    EXPECT_EQ(Session().sent.back().database, "Shop");
    EXPECT_EQ(Session().sent.back().sql,
              "CREATE PROCEDURE [sales].[zk_Log_SELECT]\r\n\r\nAS\r\nSELECT * FROM [Log]");
    EXPECT_EQ(procedures.Item("ZK_log_select", "sales"), procedure);
    EXPECT_EQ(procedure->Text(),
              "CREATE PROCEDURE [zk_Log_SELECT]\r\n\r\nAS\r\nSELECT * FROM [Log]");
    EXPECT_THROW(procedure->SetText("x"), platform::Error);
    EXPECT_THROW(procedures.Add(procedure), platform::Error);
}

TEST_F(LiveCatalogueTest, RefusedAddPassesTheServersErrorAndAddsNothing) {
    auto shop = Load("Shop");
    Session().onExecute = [](const std::string&) {
        throw platform::Error::FromServer(2714, "There is already an object named 'x'.");
    };
    auto procedure = shop->StoredProcedures().New();
    procedure->SetName("zk_New_SELECT");
    procedure->SetText("CREATE PROCEDURE [zk_New_SELECT] AS SELECT 1");
    try {
        shop->StoredProcedures().Add(procedure);
        FAIL() << "no error";
    } catch (const platform::Error& error) {
        EXPECT_EQ(error.Number(), platform::Error::FromServer(2714, "").Number());
        EXPECT_EQ(error.Description(), "There is already an object named 'x'.");
    }
    EXPECT_THROW(shop->StoredProcedures().Item("zk_New_SELECT"), platform::Error);
    // Still a new procedure, so it may be changed and added again.
    EXPECT_NO_THROW(procedure->SetText("CREATE PROCEDURE [zk_New_SELECT] AS SELECT 2"));
}

TEST_F(LiveCatalogueTest, AlterSendsTheTextAsAlterInTheProceduresSchema) {
    auto shop = Load("Shop");
    auto procedure = shop->StoredProcedures().Item("zk_log_insert", "sales");
    const auto before = server_->StatementCount();
    procedure->Alter("CREATE PROCEDURE [zk_Log_INSERT]\r\nAS\r\nSELECT 2");
    EXPECT_EQ(server_->StatementCount(), before + 1);
    EXPECT_EQ(Session().sent.back().sql,
              "ALTER PROCEDURE [sales].[zk_Log_INSERT]\r\nAS\r\nSELECT 2");

    auto fresh = shop->StoredProcedures().New();
    EXPECT_THROW(fresh->Alter("CREATE PROCEDURE [p] AS SELECT 1"), platform::Error);
}

TEST_F(LiveCatalogueTest, StatementsRunInTheirOwnDatabase) {
    auto shop = Load("Shop");
    auto caseShop = Load("CaseShop");  // leaves the connection in CaseShop
    shop->StoredProcedures()
        .Item("zk_Orders_SELECT")
        ->Alter("CREATE PROCEDURE [zk_Orders_SELECT] AS SELECT 3");
    const auto& sent = Session().sent;
    ASSERT_GE(sent.size(), 2u);
    EXPECT_EQ(sent[sent.size() - 2].sql, "USE");
    EXPECT_EQ(sent.back().database, "Shop");
}

TEST_F(LiveCatalogueTest, NameAsStoredWithoutSwitchingAgain) {
    // The name is matched by the server's rules; the catalogue gives it back as stored.
    Session().answers["shop"] = Session().answers["Shop"];
    auto shop = Load("shop");
    EXPECT_EQ(shop->Name(), "Shop");
    const auto before = server_->StatementCount();
    shop->StoredProcedures()
        .Item("zk_Orders_SELECT")
        ->Alter("CREATE PROCEDURE [zk_Orders_SELECT] AS SELECT 4");
    EXPECT_EQ(server_->StatementCount(), before + 1);
}

TEST_F(LiveCatalogueTest, StoredTextIsReadOnceForAllProcedures) {
    auto shop = Load("Shop");
    const auto before = server_->StatementCount();
    EXPECT_EQ(shop->StoredProcedures().Item("zk_Orders_SELECT")->Text(),
              "CREATE PROCEDURE [zk_Orders_SELECT] AS SELECT 1");
    EXPECT_EQ(shop->StoredProcedures().Item("ZK_LOG_INSERT", "sales")->Text(), "");
    EXPECT_EQ(server_->StatementCount(), before + 1);
}

TEST_F(LiveCatalogueTest, ConnectionLastsAsLongAsAnyCatalogueObject) {
    std::weak_ptr<FakeSession> session = connector_->session;
    connector_->session.reset();
    auto database = Load("Shop");
    auto procedure = database->StoredProcedures().Item("zk_Orders_SELECT");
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
    EXPECT_FALSE(schema.caseSensitive);
    EXPECT_TRUE(schema.canCreateProcedures);
    EXPECT_FALSE(schema.canAlterProcedures);
    ASSERT_EQ(schema.tables.size(), 4u);
    // Key order, not column order.
    EXPECT_EQ(schema.tables[1].primaryKey, (std::vector<std::string>{"OrderId", "ProductId"}));
    EXPECT_TRUE(schema.tables[2].systemObject);
    EXPECT_TRUE(schema.tables[3].primaryKey.empty());
    EXPECT_EQ(schema.tables[3].columns[2].length, -1);
    EXPECT_EQ(schema.tables[3].columns[1].defaultText, "('none')");
    EXPECT_EQ(schema.procedures,
              (std::vector<ProcedureSchema>{
                  {"zk_Orders_SELECT", "dbo", "CREATE PROCEDURE [zk_Orders_SELECT] AS SELECT 1"},
                  {"ZK_LOG_INSERT", "sales", ""}}));
    EXPECT_NO_THROW(CheckSchemaSnapshot(SchemaSnapshot{{schema}}));
}

TEST_F(LiveCatalogueTest, BabelfishGivesOriginalNamesAndSqlServersFormsWithTheSameQueryCount) {
    // Babelfish's sys views give lower-case names, bare defaults and sysname; the original names
    // come in the dialect's trailing columns, NULL where Babelfish kept none.
    const ServerDialect& fish = ServerDialect::Babelfish();
    auto& answers = Session().answers["Fish"];
    answers[Q(CatalogueQueries::kProperties)] = {{"fish", "sql_latin1_general_cp1_ci_as"}};
    Session().product = platform::sqlserver::ServerProduct::Babelfish;
    answers[Q(fish.TablesQuery())] = {
        {"10", "dbo", "orders", "0", "1", "Orders"},
        {"20", "Sales", "order details", "0", "0", std::nullopt},
    };
    answers[Q(fish.ColumnsQuery())] = {
        {"10", "orderid", "int", "4", "10", "0", "1", std::nullopt, "1", "OrderId"},
        {"10", "owner", "sysname", "256", "0", "0", "0", "'x'", "0", "Owner"},
        {"20", "qty", "smallint", "2", "5", "0", "0", "1", "0", std::nullopt},
    };
    answers[Q(fish.ProceduresQuery())] = {
        {"dbo", "zk_orders_select", "zk_Orders_SELECT"},
        {"Sales", "legacy", std::nullopt},
    };
    auto database = Load("Fish");
    EXPECT_TRUE(database->Dialect().IsBabelfish());
    EXPECT_EQ(server_->StatementCount(), 5u);

    const auto& tables = database->Tables();
    ASSERT_EQ(tables.size(), 2u);
    EXPECT_EQ(tables[0]->Name(), "Orders");
    EXPECT_EQ(tables[1]->Name(), "order details");
    EXPECT_EQ(tables[1]->Owner(), "Sales");
    ASSERT_EQ(tables[0]->Columns().size(), 2u);
    const auto& owner = *tables[0]->Columns()[1];
    EXPECT_EQ(tables[0]->Columns()[0]->Name(), "OrderId");
    EXPECT_EQ(owner.Name(), "Owner");
    EXPECT_EQ(owner.PhysicalDatatype(), "nvarchar");
    EXPECT_EQ(owner.Length(), 128);
    EXPECT_EQ(owner.DRIDefault()->Text(), "('x')");
    ASSERT_EQ(tables[1]->Columns().size(), 1u);
    EXPECT_EQ(tables[1]->Columns()[0]->Name(), "qty");
    EXPECT_EQ(tables[1]->Columns()[0]->DRIDefault()->Text(), "((1))");

    // The generated name matches the stored one exactly, so a second run alters it.
    EXPECT_EQ(database->StoredProcedures().Item("zk_Orders_SELECT")->Name(), "zk_Orders_SELECT");
    EXPECT_EQ(database->StoredProcedures().Item("LEGACY", "Sales")->Name(), "legacy");

    // The dialect is the connection's product's, whatever the database.
    Session().product = platform::sqlserver::ServerProduct::SqlServer;
    EXPECT_FALSE(Load("Shop")->Dialect().IsBabelfish());
}

TEST(LiveServerTest, ConnectFailuresPassUp) {
    auto connector = std::make_shared<FakeConnector>();
    connector->drivers = {"PostgreSQL Unicode"};
    LiveServer noDriver({}, connector);
    EXPECT_THROW(noDriver.Connect("db1"), platform::Error);

    connector->drivers = {"FreeTDS"};
    connector->onOpen = [](const std::string&) {
        throw platform::Error::FromServer(18456, "Login failed for user 'ann'.");
    };
    LiveServer refused({}, connector);
    try {
        refused.Connect("db1");
        FAIL() << "no error";
    } catch (const platform::Error& error) {
        EXPECT_EQ(error.Number(), platform::Error::FromServer(18456, "").Number());
    }
    EXPECT_THROW(refused.Databases().Item("Shop"), platform::Error);  // still not connected

    connector->onOpen = nullptr;
    LiveServer twice({}, connector);
    twice.Connect("db1");
    EXPECT_THROW(twice.Connect("db1"), platform::Error);
}

}  // namespace
}  // namespace varnel::live
