// Runs Varnel's live catalogue and generation run against a real server (see SqlServerFixture).

#include <gtest/gtest.h>

#include <algorithm>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "generator/GenerateScripts.h"
#include "generator/ResultsTable.h"
#include "generator/WindowServices.h"
#include "generator/catalogue/Column.h"
#include "generator/catalogue/DRIDefault.h"
#include "generator/catalogue/StoredProcedure.h"
#include "generator/catalogue/StoredProcedures.h"
#include "generator/catalogue/Table.h"
#include "generator/live/CatalogueDialect.h"
#include "generator/live/LiveDatabase.h"
#include "generator/live/LiveSchema.h"
#include "generator/live/LiveServer.h"
#include "generator/snapshot/SnapshotFile.h"
#include "platform/Error.h"
#include "platform/odbc/Statement.h"
#include "platform/sqlserver/SqlServerConnection.h"
#include "tests/live/SqlServerFixture.h"
#include "tests/support/QuietServices.h"

namespace varnel::live::testing {

using namespace varnel::snapshot;
namespace {

// One committed row of a run: the table name and its four outcomes in the order select, delete,
// update, insert ("" where nothing was written).
struct Outcome {
    std::string table, select, del, update, insert;
    bool operator==(const Outcome&) const = default;
};

std::ostream& operator<<(std::ostream& out, const Outcome& o) {
    return out << o.table << ": " << o.select << "/" << o.del << "/" << o.update << "/" << o.insert;
}

// The throwaway database: the worked examples' shapes and the awkward cases of a real schema.
class VarnelOnSqlServer : public SqlServerFixture {
protected:
    std::vector<std::string> Schema() const override {
        return {
            "CREATE SCHEMA sales",
            "CREATE TYPE dbo.Phone FROM varchar(24) NULL",
            "CREATE TABLE dbo.Product (id int IDENTITY(1,1) NOT NULL PRIMARY KEY,"
            " name varchar(50) NULL DEFAULT ('none'), price numeric(9,2) NULL)",
            "CREATE TABLE dbo.Line (a int NULL, k2 int NOT NULL, b varchar(10) NULL,"
            " k1 int NOT NULL, CONSTRAINT PK_Line PRIMARY KEY (k1, k2))",
            "CREATE TABLE dbo.Log (stamp datetime NULL DEFAULT (getdate()), note varchar(200) "
            "NULL)",
            "CREATE TABLE dbo.[Order Details] (OrderID int NOT NULL, ProductID int NOT NULL,"
            " Quantity smallint NOT NULL DEFAULT ((1)),"
            " CONSTRAINT PK_Order_Details PRIMARY KEY (OrderID, ProductID))",
            "CREATE TABLE sales.Region (RegionID int NOT NULL PRIMARY KEY,"
            " RegionName nvarchar(50) NOT NULL)",
            "CREATE TABLE dbo.Note (id int IDENTITY(1,1) NOT NULL PRIMARY KEY,"
            " body nvarchar(max) NULL, data varbinary(max) NULL)",
            "CREATE TABLE dbo.Customer (id int NOT NULL PRIMARY KEY, phone dbo.Phone)",
            "CREATE TABLE dbo.Country (code char(2) NOT NULL PRIMARY KEY, title varchar(40) NULL)",
            "CREATE TABLE dbo.sysdiagrams (name sysname NOT NULL, principal_id int NOT NULL,"
            " diagram_id int IDENTITY(1,1) NOT NULL PRIMARY KEY, version int NULL,"
            " definition varbinary(max) NULL)",
            // Differs from the generated name only in letter case.
            "CREATE PROCEDURE dbo.ZK_COUNTRY_SELECT AS SELECT 'original' AS marker",
        };
    }

    void TearDown() override {
        // The servers' connections are in the throwaway database; it cannot be dropped under them.
        servers_.clear();
        SqlServerFixture::TearDown();
    }

    // A catalogue factory for the run that keeps each server it makes, for the statement count.
    GenerateScripts::CatalogueFactory Factory(const LiveOptions& options) {
        return [this, options]() -> std::shared_ptr<SQLServer> {
            auto server = std::make_shared<LiveServer>(options);
            servers_.push_back(server);
            return server;
        };
    }

    // Runs Varnel over the throwaway database and gives the committed rows.
    std::vector<Outcome> Run(const LiveOptions& options, bool expectSuccess = true) {
        auto run = GenerateScripts::Create(Factory(options), services_);
        EXPECT_EQ(run->Execute(ServerText(), DatabaseName()), expectSuccess)
            << (services_.messages.empty() ? "" : services_.messages.back());
        std::vector<Outcome> outcomes;
        const auto& results = *run->Results();
        auto field = [&](std::size_t row, const char* name) {
            return results.RowAt(row)[ResultsTable::FieldIndex(name)].value_or("");
        };
        errors_.clear();
        for (std::size_t row = 0; row < results.RowCount(); ++row) {
            outcomes.push_back({field(row, "TableName"), field(row, "Select"), field(row, "Delete"),
                                field(row, "Update"), field(row, "Insert")});
            errors_[field(row, "TableName")] = field(row, "Error");
        }
        return outcomes;
    }

    // The number of saves a run made: one per outcome written.
    static std::uint64_t Saves(const std::vector<Outcome>& outcomes) {
        std::uint64_t saves = 0;
        for (const Outcome& o : outcomes) {
            for (const std::string* field : {&o.select, &o.del, &o.update, &o.insert}) {
                saves += field->empty() ? 0 : 1;
            }
        }
        return saves;
    }

    testsupport::QuietServices services_;
    std::vector<std::shared_ptr<LiveServer>> servers_;
    std::map<std::string, std::string> errors_;
};

// The server's own error number with which it refuses to create procedure `name` in `database`,
// or 0 when it accepts it.
std::int32_t AddRefusal(LiveDatabase& database, const std::string& name) {
    auto procedure = database.StoredProcedures().New();
    procedure->SetName(name);
    procedure->SetText("CREATE PROCEDURE [" + name + "]\r\n\r\nAS\r\nSELECT 1");
    try {
        database.StoredProcedures().Add(procedure);
    } catch (const platform::Error& error) {
        return error.Number() - platform::Error::kServerErrorBase;
    }
    return 0;
}

// What a live run sends beyond one statement per saved procedure, per database: the switch, the
// procedure lock's one try when it is free, the properties, one query per catalogue view, and on
// Babelfish three for the original names.
std::uint64_t StatementsPerDatabase(bool babelfish) {
    return babelfish ? 14 : 11;
}
// And once per connection: the product query of the shared SQL Server path.
constexpr std::uint64_t kStatementsPerConnection = 1;
// And once at the end of a run: the procedure lock let go of.
constexpr std::uint64_t kStatementsAtRunEnd = 1;

TEST_F(VarnelOnSqlServer, ReadsTheCatalogueAsDeclared) {
    LiveServer server(AdminOptions());
    server.SetLoginSecure(true);
    server.Connect(ServerTextWithPort());
    auto database = server.Database(DatabaseName());
    // Telling Babelfish from SQL Server costs one statement per connection.
    EXPECT_EQ(server.StatementCount(),
              kStatementsPerConnection + StatementsPerDatabase(IsBabelfish()));
    EXPECT_EQ(database->Dialect().IsBabelfish(), IsBabelfish());

    std::map<std::string, std::shared_ptr<Table>> tables;
    std::vector<std::string> order;
    for (const auto& table : database->Tables()) {
        order.push_back(table->Owner() + "." + table->Name());
        tables[table->Name()] = table;
    }
    EXPECT_EQ(order, (std::vector<std::string>{"dbo.Country", "dbo.Customer", "dbo.Line", "dbo.Log",
                                               "dbo.Note", "dbo.Order Details", "dbo.Product",
                                               "dbo.sysdiagrams", "sales.Region"}));
    ASSERT_EQ(tables.size(), 9u);
    for (const char* name : {"sysdiagrams", "Product", "Log", "Line", "Order Details", "Region",
                             "Note", "Customer", "Country"}) {
        ASSERT_TRUE(tables[name]) << "no table " << name;
    }
    EXPECT_TRUE(tables["sysdiagrams"]->SystemObject());
    EXPECT_FALSE(tables["Product"]->SystemObject());
    EXPECT_EQ(tables["Log"]->PrimaryKey(), nullptr);
    EXPECT_NE(tables["Line"]->PrimaryKey(), nullptr);

    struct Expected {
        std::string table, column, type;
        std::int32_t length, precision, scale;
        bool identity, key;
        std::string defaultText;
    };
    for (const Expected& e : std::vector<Expected>{
             {"Product", "id", "int", 4, 10, 0, true, true, ""},
             {"Product", "name", "varchar", 50, 0, 0, false, false, "('none')"},
             {"Product", "price", "numeric", 5, 9, 2, false, false, ""},
             {"Line", "a", "int", 4, 10, 0, false, false, ""},
             {"Line", "k2", "int", 4, 10, 0, false, true, ""},
             {"Line", "k1", "int", 4, 10, 0, false, true, ""},
             {"Order Details", "Quantity", "smallint", 2, 5, 0, false, false, "((1))"},
             {"Log", "stamp", "datetime", 8, 23, 3, false, false, "(getdate())"},
             {"Region", "RegionName", "nvarchar", 50, 0, 0, false, false, ""},
             {"Note", "body", "nvarchar", -1, 0, 0, false, false, ""},
             {"Note", "data", "varbinary", -1, 0, 0, false, false, ""},
             {"Customer", "phone", "varchar", 24, 0, 0, false, false, ""},
             {"sysdiagrams", "name", "nvarchar", 128, 0, 0, false, false, ""},
             {"Country", "code", "char", 2, 0, 0, false, true, ""},
         }) {
        SCOPED_TRACE(e.table + "." + e.column);
        const auto& columns = tables[e.table]->Columns();
        auto it = std::find_if(columns.begin(), columns.end(),
                               [&](const auto& c) { return c->Name() == e.column; });
        ASSERT_NE(it, columns.end());
        const Column& column = **it;
        EXPECT_EQ(column.PhysicalDatatype(), e.type);
        EXPECT_EQ(column.Length(), e.length);
        if (e.type == "numeric") {
            EXPECT_EQ(column.NumericPrecision(), e.precision);
            EXPECT_EQ(column.NumericScale(), e.scale);
        }
        EXPECT_EQ(column.Identity(), e.identity);
        EXPECT_EQ(column.InPrimaryKey(), e.key);
        EXPECT_EQ(column.DRIDefault()->Text(), e.defaultText);
    }

    // The case-insensitive default collation finds the procedure under another letter case and
    // gives its name as stored.
    auto procedure = database->StoredProcedures().Item("zk_Country_SELECT");
    EXPECT_EQ(procedure->Name(), "ZK_COUNTRY_SELECT");
    EXPECT_THROW(database->StoredProcedures().Item("zk_Country_SELECT", "sales"), platform::Error);
    // Creating it anew under the other case is refused as an existing object, a number that
    // Babelfish shares with SQL Server.
    EXPECT_EQ(AddRefusal(*database, "zk_Country_SELECT"), 2714);
}

TEST_F(VarnelOnSqlServer, CreatesThenAltersEveryProcedure) {
    const std::vector<Outcome> created = {
        {"Country", "Failed", "Create", "Create", "Create"},
        {"Customer", "Create", "Create", "Create", "Create"},
        {"Line", "Create", "Create", "Create", "Create"},
        {"Log", "Create", "", "", "Create"},
        {"Note", "Create", "Create", "Create", "Create"},
        {"Order Details", "Create", "Create", "Create", "Create"},
        {"Product", "Create", "Create", "Create", "Create"},
        {"sales.Region", "Create", "Create", "Create", "Create"},
    };
    const auto first = Run(AdminOptions());
    EXPECT_EQ(first, created);
    // The procedure whose name differs in case is neither altered nor replaced: creating the
    // generated one fails with the server's own message (Babelfish words it as a function's).
    const std::string exists = IsBabelfish() ? "\r\n\r\nFunction 'zk_country_select' already exists"
                                             : "\r\n\r\nThere is already an object named";
    EXPECT_EQ(errors_["Country"].rfind(exists, 0), 0u) << errors_["Country"];
    EXPECT_EQ(errors_["Product"], "");
    EXPECT_EQ(Scalar("EXEC dbo.ZK_COUNTRY_SELECT"), "original");
    ASSERT_EQ(servers_.size(), 1u);
    EXPECT_LE(servers_[0]->StatementCount(), kStatementsPerConnection +
                                                 StatementsPerDatabase(IsBabelfish()) +
                                                 Saves(first) + kStatementsAtRunEnd);
    EXPECT_GE(servers_[0]->StatementCount(), Saves(first));

    std::vector<Outcome> altered = created;
    for (Outcome& o : altered) {
        for (std::string* field : {&o.select, &o.del, &o.update, &o.insert}) {
            if (*field == "Create") {
                *field = "Alter";
            }
        }
    }
    const auto second = Run(AdminOptions());
    EXPECT_EQ(second, altered);
    ASSERT_EQ(servers_.size(), 2u);
    EXPECT_LE(servers_[1]->StatementCount(), kStatementsPerConnection +
                                                 StatementsPerDatabase(IsBabelfish()) +
                                                 Saves(second) + kStatementsAtRunEnd);

    // The procedures of a table in another schema land in that schema.
    EXPECT_EQ(Scalar("SELECT COUNT(*) FROM sys.procedures AS p JOIN sys.schemas AS s"
                     " ON s.schema_id = p.schema_id WHERE s.name = N'sales'"),
              "4");
}

TEST_F(VarnelOnSqlServer, GeneratedProceduresDoWhatTheyClaim) {
    Run(AdminOptions());

    // Insert hands back the identity value and fills the default for a null.
    EXPECT_EQ(Scalar("SET NOCOUNT ON; DECLARE @id int, @name varchar(50);"
                     " EXEC dbo.zk_Product_INSERT @id = @id OUTPUT, @name = @name OUTPUT,"
                     " @price = 9.5;"
                     " SELECT CONCAT(CASE WHEN @id = (SELECT MAX(id) FROM dbo.Product)"
                     " THEN 'id' ELSE 'wrong id' END, '|', @name, '|',"
                     " (SELECT name FROM dbo.Product WHERE id = @id))"),
              "id|none|none");
    const auto id = Scalar("SELECT MAX(id) FROM dbo.Product");
    ASSERT_TRUE(id);

    // Select by key returns the row.
    {
        const auto rows = Admin().Query("EXEC dbo.zk_Product_SELECT @id = " + *id);
        ASSERT_EQ(rows.size(), 1u);
        ASSERT_GE(rows[0].size(), 3u);
        EXPECT_EQ(rows[0][0], id);
        EXPECT_EQ(rows[0][1], "none");
        EXPECT_EQ(rows[0][2], "9.50");
    }

    // Update with the @ORIGINAL_ parameters changes the key itself (composite, out of order).
    EXPECT_EQ(Scalar("SET NOCOUNT ON; EXEC dbo.zk_Line_INSERT @a = 1, @k2 = 20, @b = 'x', @k1 = 10;"
                     " EXEC dbo.zk_Line_UPDATE @a = 2, @k2 = 21, @b = 'y', @k1 = 11,"
                     " @ORIGINAL_k2 = 20, @ORIGINAL_k1 = 10;"
                     " SELECT CONCAT(COUNT(*), '|', MAX(a), '|', MAX(b), '|',"
                     " (SELECT COUNT(*) FROM dbo.Line WHERE k1 = 10))"
                     " FROM dbo.Line WHERE k1 = 11 AND k2 = 21"),
              "1|2|y|0");
    EXPECT_EQ(Scalar("EXEC dbo.zk_Line_SELECT @k2 = 21, @k1 = 11"), "2");

    // Delete removes the row.
    EXPECT_EQ(Scalar("SET NOCOUNT ON; EXEC dbo.zk_Line_DELETE @k2 = 21, @k1 = 11;"
                     " SELECT COUNT(*) FROM dbo.Line"),
              "0");

    // A name with a space, a default on a key table, an alias type, a (max) column, and a table
    // in another schema.
    EXPECT_EQ(Scalar("SET NOCOUNT ON; DECLARE @q smallint;"
                     " EXEC dbo.[zk_Order Details_INSERT] @OrderID = 1, @ProductID = 2,"
                     " @Quantity = @q OUTPUT; SELECT @q"),
              "1");
    EXPECT_EQ(Scalar("SET NOCOUNT ON; EXEC dbo.zk_Customer_INSERT @id = 1, @phone = '555-0100';"
                     " SELECT phone FROM dbo.Customer WHERE id = 1"),
              "555-0100");
    EXPECT_EQ(
        Scalar("SET NOCOUNT ON; DECLARE @id int;"
               " DECLARE @body nvarchar(max) = REPLICATE(CONVERT(nvarchar(max), N'\u00e4'), 10000);"
               " EXEC dbo.zk_Note_INSERT @id = @id OUTPUT, @body = @body, @data = 0x0102;"
               " SELECT CONCAT(LEN(body), '|', DATALENGTH(data)) FROM dbo.Note WHERE id = @id"),
        "10000|2");
    EXPECT_EQ(Scalar("SET NOCOUNT ON; EXEC sales.zk_Region_INSERT @RegionID = 7,"
                     " @RegionName = N'Nord'; EXEC sales.zk_Region_SELECT @RegionID = 7"),
              "7");
}

TEST_F(VarnelOnSqlServer, SaveWithoutPermissionIsRecordedAsFailed) {
    std::string refusal;
    const auto login = MakeReadOnlyLogin({"dbo", "sales"}, refusal);
    if (!login) {
        GTEST_SKIP() << "the test login may not create logins: " << refusal;
    }
    const auto outcomes = Run(OptionsFor(login->first, login->second));
    ASSERT_EQ(outcomes.size(), 8u);
    for (const Outcome& o : outcomes) {
        SCOPED_TRACE(o.table);
        for (const std::string* field : {&o.select, &o.del, &o.update, &o.insert}) {
            EXPECT_TRUE(field->empty() || *field == "Failed") << *field;
        }
        EXPECT_NE(errors_[o.table].find("permission denied"), std::string::npos)
            << errors_[o.table];
    }
    EXPECT_EQ(Scalar("SELECT COUNT(*) FROM sys.procedures"), "1");

    // The server's own number passes up unchanged: SQL Server's 262 (CREATE PROCEDURE permission
    // denied); Babelfish gives its generic 33557097 ("permission denied for schema ...").
    LiveServer server(OptionsFor(login->first, login->second));
    server.SetLoginSecure(true);
    server.Connect(ServerTextWithPort());
    EXPECT_EQ(AddRefusal(*server.Database(DatabaseName()), "zk_Probe"),
              IsBabelfish() ? 33557097 : 262);
}

TEST_F(VarnelOnSqlServer, UnknownDatabaseEndsTheRunWithTheServersMessage) {
    auto run = GenerateScripts::Create(Factory(AdminOptions()), services_);
    EXPECT_FALSE(run->Execute(ServerText(), "varnel_missing_" + RandomHex(8)));
    ASSERT_EQ(services_.messages.size(), 1u);
    EXPECT_EQ(services_.messages[0].rfind("Error # 911 - ", 0), 0u) << services_.messages[0];
    EXPECT_EQ(run->Results()->RowCount(), 0u);
}

TEST_F(VarnelOnSqlServer, SchemaSnapshotOfTheLiveDatabaseReadsBack) {
    LiveServer server(AdminOptions());
    server.SetLoginSecure(true);
    server.Connect(ServerTextWithPort());
    auto database = server.Database(DatabaseName());
    const DatabaseSchema schema = LiveSchema::Read(*database);

    auto line = std::find_if(schema.tables.begin(), schema.tables.end(),
                             [](const TableSchema& t) { return t.name == "Line"; });
    ASSERT_NE(line, schema.tables.end());
    EXPECT_EQ(line->primaryKey, (std::vector<std::string>{"k1", "k2"}));  // key order
    EXPECT_TRUE(schema.canCreateProcedures);
    ASSERT_EQ(schema.procedures.size(), 1u);
    EXPECT_EQ(schema.procedures[0].name, "ZK_COUNTRY_SELECT");
    EXPECT_NE(schema.procedures[0].text.find("'original'"), std::string::npos);

    SchemaSnapshot snapshot;
    snapshot.databases.push_back(schema);
    EXPECT_EQ(SnapshotFile::Parse(SnapshotFile::Format(snapshot), "live.json"), snapshot);
}

// A database of today's column kinds, modelled on the sample databases' order header: columns
// the server fills itself (computed, rowversion), alias types, xml, (max) types, the newer date
// and time types, a uniqueidentifier with newid() and a bit with a default.
class VarnelOnTodaysColumns : public SqlServerFixture {
protected:
    std::vector<std::string> Schema() const override {
        std::vector<std::string> schema = RowVersionAllowed();
        for (const char* statement : {
                 "CREATE TYPE dbo.Flag FROM bit NOT NULL",
                 "CREATE TYPE dbo.Money2 FROM decimal(19,4) NULL",
                 "CREATE TABLE dbo.SalesOrder (SalesOrderID int IDENTITY(1,1) NOT NULL PRIMARY KEY,"
                 " OrderDate datetime2(3) NOT NULL DEFAULT (sysutcdatetime()),"
                 " RowGuid uniqueidentifier NOT NULL DEFAULT (newid()),"
                 " Online dbo.Flag DEFAULT ((1)),"
                 " SubTotal dbo.Money2 NOT NULL DEFAULT ((0.00)),"
                 " TaxAmt dbo.Money2 NOT NULL DEFAULT ((0.00)),"
                 " TotalDue AS (SubTotal + TaxAmt),"
                 " Shipped datetimeoffset NULL, ShipTime time(2) NULL,"
                 " Notes nvarchar(max) NULL, Doc xml NULL, Blob varbinary(max) NULL,"
                 " Version rowversion)",
                 // A computed column as the key: callers give it to find the row, never to set it.
                 "CREATE TABLE dbo.Coded (Number int NOT NULL, Part int NOT NULL,"
                 " Code AS (Number * 10 + Part) PERSISTED NOT NULL PRIMARY KEY, Note varchar(20) "
                 "NULL)",
             }) {
            schema.push_back(statement);
        }
        return schema;
    }

    void TearDown() override {
        servers_.clear();
        SqlServerFixture::TearDown();
    }

    // Runs Varnel over the database and gives each table's four outcomes and its errors.
    std::map<std::string, std::string> Run() {
        auto run = GenerateScripts::Create(
            [this, options = AdminOptions()]() -> std::shared_ptr<SQLServer> {
                auto server = std::make_shared<LiveServer>(options);
                servers_.push_back(server);
                return server;
            },
            services_);
        EXPECT_TRUE(run->Execute(ServerText(), DatabaseName()))
            << (services_.messages.empty() ? "" : services_.messages.back());
        std::map<std::string, std::string> outcomes;
        const auto& results = *run->Results();
        for (std::size_t row = 0; row < results.RowCount(); ++row) {
            std::string text;
            for (const char* field : {"Select", "Delete", "Update", "Insert"}) {
                text += results.RowAt(row)[ResultsTable::FieldIndex(field)].value_or("-") + "/";
            }
            text += results.RowAt(row)[ResultsTable::FieldIndex("Error")].value_or("");
            outcomes[*results.RowAt(row)[ResultsTable::FieldIndex("TableName")]] = text;
        }
        return outcomes;
    }

    testsupport::QuietServices services_;
    std::vector<std::shared_ptr<LiveServer>> servers_;
};

TEST_F(VarnelOnTodaysColumns, ReadsWhichColumnsTheServerFills) {
    LiveServer server(AdminOptions());
    server.SetLoginSecure(true);
    server.Connect(ServerTextWithPort());
    auto database = server.Database(DatabaseName());
    EXPECT_EQ(server.StatementCount(),
              kStatementsPerConnection + StatementsPerDatabase(IsBabelfish()));
    std::map<std::string, const Column*> columns;
    for (const auto& table : database->Tables()) {
        for (const auto& column : table->Columns()) {
            columns[table->Name() + "." + column->Name()] = column.get();
        }
    }
    struct Expected {
        std::string column, type;
        bool computed, key;
        std::string defaultText;
    };
    for (const Expected& e : std::vector<Expected>{
             {"SalesOrder.TotalDue", "", true, false, ""},  // numeric on Babelfish
             {"SalesOrder.Version", "timestamp", false, false, ""},
             {"SalesOrder.SubTotal", "decimal", false, false, "((0.00))"},
             {"SalesOrder.Online", "bit", false, false, "((1))"},
             {"SalesOrder.RowGuid", "uniqueidentifier", false, false, "(newid())"},
             {"SalesOrder.Doc", "xml", false, false, ""},
             {"Coded.Code", "int", true, true, ""},
             {"Coded.Number", "int", false, false, ""},
         }) {
        SCOPED_TRACE(e.column);
        ASSERT_TRUE(columns[e.column]) << "no column";
        const Column& column = *columns[e.column];
        if (!e.type.empty()) {
            EXPECT_EQ(column.PhysicalDatatype(), e.type);
        }
        EXPECT_EQ(column.Computed(), e.computed);
        EXPECT_EQ(column.InPrimaryKey(), e.key);
        EXPECT_FALSE(column.GeneratedAlways());
        if (!IsBabelfish() || e.defaultText.find('.') == std::string::npos) {
            EXPECT_EQ(column.DRIDefault()->Text(), e.defaultText);
        }
    }
    EXPECT_EQ(columns["SalesOrder.SubTotal"]->NumericPrecision(), 19);
    EXPECT_EQ(columns["SalesOrder.SubTotal"]->NumericScale(), 4);
}

TEST_F(VarnelOnTodaysColumns, EveryProcedureRunsAndDoesWhatItSays) {
    const auto outcomes = Run();
    EXPECT_EQ(outcomes.at("SalesOrder"), "Create/Create/Create/Create/");
    EXPECT_EQ(outcomes.at("Coded"), "Create/Create/Create/Create/");

    // Insert by parameter name: the defaults fill what is left null, and the columns the server
    // fills are neither parameters nor written.
    EXPECT_EQ(
        // The variables have the parameters' own types: Babelfish takes no output argument
        // that needs a conversion.
        Scalar("SET NOCOUNT ON; DECLARE @id int, @date datetime2, @guid uniqueidentifier,"
               " @online bit, @sub decimal(19,4), @tax decimal(19,4) = 2.5;"
               " EXEC dbo.zk_SalesOrder_INSERT @SalesOrderID = @id OUTPUT,"
               " @OrderDate = @date OUTPUT, @RowGuid = @guid OUTPUT, @Online = @online OUTPUT,"
               " @SubTotal = @sub OUTPUT, @TaxAmt = @tax OUTPUT,"
               " @Shipped = '2024-05-01T10:00:00+02:00', @ShipTime = '12:34:56.78',"
               " @Notes = N'first', @Doc = N'<a>1</a>', @Blob = 0x0102;"
               " SELECT CONCAT(CASE WHEN @id = SalesOrderID THEN 'id' END, '|',"
               " CASE WHEN @guid = RowGuid THEN 'guid' END, '|', CONVERT(int, Online), '|',"
               " CONVERT(varchar(20), TotalDue), '|', CASE WHEN ABS(DATEDIFF(second, @date, "
               "OrderDate)) < 2 THEN 'date' END,"
               " '|', CONVERT(varchar(8), ShipTime, 114), '|', Notes, '|',"
               " CONVERT(nvarchar(100), Doc), '|', DATALENGTH(Blob), '|',"
               " CASE WHEN Version IS NOT NULL THEN 'version' END)"
               " FROM dbo.SalesOrder WHERE SalesOrderID = @id"),
        "id|guid|1|2.5000|date|12:34:56|first|<a>1</a>|2|version");

    // Select by key returns every column, those the server fills included.
    const auto id = Scalar("SELECT MAX(SalesOrderID) FROM dbo.SalesOrder");
    ASSERT_TRUE(id);
    {
        const auto rows = Admin().Query("EXEC dbo.zk_SalesOrder_SELECT @SalesOrderID = " + *id);
        ASSERT_EQ(rows.size(), 1u);
        ASSERT_EQ(rows[0].size(), 13u);
        ASSERT_TRUE(rows[0][6]);  // TotalDue, in the server's own notation
        EXPECT_DOUBLE_EQ(std::stod(*rows[0][6]), 2.5);
        EXPECT_TRUE(rows[0][12]);  // Version
    }

    // Update by parameter name sets what may be set; the server's columns follow.
    EXPECT_EQ(
        Scalar("SET NOCOUNT ON; DECLARE @v varbinary(8) = (SELECT CONVERT(varbinary(8), Version)"
               " FROM dbo.SalesOrder WHERE SalesOrderID = " +
               *id +
               ");"
               " EXEC dbo.zk_SalesOrder_UPDATE @SalesOrderID = " +
               *id +
               ", @OrderDate = '2024-01-02T03:04:05.678', @RowGuid = "
               "'6F9619FF-8B86-D011-B42D-00C04FC964FF',"
               " @Online = 0, @SubTotal = 10, @TaxAmt = 1, @Shipped = NULL,"
               " @ShipTime = NULL, @Notes = N'second', @Doc = NULL, @Blob = NULL,"
               " @ORIGINAL_SalesOrderID = " +
               *id +
               ";"
               " SELECT CONCAT(CONVERT(varchar(20), TotalDue), '|', CONVERT(int, Online), '|',"
               " Notes, '|', CASE WHEN CONVERT(varbinary(8), Version) <> @v THEN 'new version'"
               " END, '|', CASE WHEN OrderDate = '2024-01-02T03:04:05.678' THEN 'date' END)"
               " FROM dbo.SalesOrder WHERE SalesOrderID = " +
               *id),
        "11.0000|0|second|new version|date");

    // The computed key: inserted from its parts, found, updated and deleted by its value.
    EXPECT_EQ(Scalar("SET NOCOUNT ON; EXEC dbo.zk_Coded_INSERT @Number = 7, @Part = 3,"
                     " @Note = 'n'; EXEC dbo.zk_Coded_SELECT @Code = 73"),
              "7");
    EXPECT_EQ(Scalar("SET NOCOUNT ON; EXEC dbo.zk_Coded_UPDATE @Number = 8, @Part = 4,"
                     " @Note = 'm', @ORIGINAL_Code = 73;"
                     " SELECT CONCAT(Code, '|', Note) FROM dbo.Coded"),
              "84|m");
    EXPECT_EQ(Scalar("SET NOCOUNT ON; EXEC dbo.zk_Coded_DELETE @Code = 84;"
                     " SELECT COUNT(*) FROM dbo.Coded"),
              "0");

    // Delete by key.
    EXPECT_EQ(Scalar("SET NOCOUNT ON; EXEC dbo.zk_SalesOrder_DELETE @SalesOrderID = " + *id +
                     "; SELECT COUNT(*) FROM dbo.SalesOrder"),
              "0");
}

TEST_F(VarnelOnTodaysColumns, EmptyDatabaseNameWritesNothing) {
    auto run = GenerateScripts::Create(
        [this]() -> std::shared_ptr<SQLServer> {
            return std::make_shared<LiveServer>(AdminOptions());
        },
        services_);
    EXPECT_FALSE(run->Execute(ServerText(), ""));
    ASSERT_EQ(services_.messages.size(), 1u);
    EXPECT_EQ(services_.messages[0],
              "Error # 911 - Database '' does not exist. Make sure that the name is entered "
              "correctly.");
    EXPECT_EQ(run->Results()->RowCount(), 0u);
    EXPECT_EQ(Scalar("SELECT COUNT(*) FROM sys.procedures"), "0");
}

// The same database under a case-sensitive collation, where names differing in case are distinct.
class VarnelOnCaseSensitiveSqlServer : public VarnelOnSqlServer {
protected:
    std::string Collation() const override { return "Latin1_General_CS_AS"; }
};

TEST_F(VarnelOnCaseSensitiveSqlServer, NameDifferingInCaseIsAnotherProcedure) {
    LiveServer server(AdminOptions());
    server.SetLoginSecure(true);
    server.Connect(ServerTextWithPort());
    auto database = server.Database(DatabaseName());
    EXPECT_TRUE(database->CaseSensitive());
    EXPECT_THROW(database->StoredProcedures().Item("zk_Country_SELECT"), platform::Error);

    const auto outcomes = Run(AdminOptions());
    ASSERT_FALSE(outcomes.empty());
    EXPECT_EQ(outcomes[0], (Outcome{"Country", "Create", "Create", "Create", "Create"}));
    EXPECT_EQ(Scalar("SELECT COUNT(*) FROM sys.procedures WHERE name IN"
                     " (N'ZK_COUNTRY_SELECT', N'zk_Country_SELECT')"),
              "2");
    EXPECT_EQ(Scalar("EXEC dbo.ZK_COUNTRY_SELECT"), "original");
}

}  // namespace
}  // namespace varnel::live::testing
