// Each catalogue view's reader fed its rows alone, and the join fed what they read: malformed
// rows refused naming what was wrong, rows of other objects left out unread, and the tables,
// columns and procedures put together in the catalogue's order with the names a dialect shows.

#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "generator/catalogue/Column.h"
#include "generator/catalogue/DRIDefault.h"
#include "generator/catalogue/Table.h"
#include "generator/live/CatalogueDialect.h"
#include "generator/live/CatalogueJoin.h"
#include "generator/live/CatalogueQueries.h"
#include "generator/live/CatalogueViews.h"
#include "generator/live/LiveColumn.h"
#include "platform/Error.h"
#include "platform/Errors.h"
#include "tests/live/FakeSession.h"

namespace varnel::live {
namespace {

using Row = Session::Row;
using Rows = std::vector<Row>;

// A column row of the columns query: object id, column id, name, user type and the rest.
Row ColumnRow(const std::string& table, const std::string& id, const std::string& name,
              const std::string& type = "56", std::optional<std::string> defaultId = "0") {
    // Eleven values, the number that ReadColumns asks for. The 4 and the 10 come back as maxLength
    // and precision. The tenth is the id of the column's default, where both "0" and NULL mean
    // that it has none.
    return {table, id, name, type, "4", "10", "0", "0", "0", std::move(defaultId), "0"};
}

// All readers fail alike: one error number, and a description that ends in what was wrong. "row"
// means too few values, "number" a text or a NULL where an integer must be, and "database property
// list" that the property query gave no row at all.
TEST(CatalogueViews, EachReaderRefusesATooShortRowAndATextThatIsNoNumber) {
    struct Case {
        const char* what;
        // Wraps the reader, so that readers with different further parameters fit into one table
        // of cases.
        std::function<void(const Rows&)> read;
        Rows rows;
        std::string expected;
    };
    // ReadColumns skips rows of objects that are not among the tables. Table 1 must therefore be
    // known, or the faulty column rows below would be left out unread and raise no error.
    const auto tables = CatalogueViews::ReadTables({{"1", "1", "T", "0"}});
    const std::vector<Case> cases = {
        {"properties, no row",
         [](const Rows& r) { CatalogueViews::ReadProperties(r, "Shop"); },
         {},
         "database property list"},
        {"properties, one value",
         [](const Rows& r) { CatalogueViews::ReadProperties(r, "Shop"); },
         {{"Shop"}},
         "row"},
        {"schemas", [](const Rows& r) { CatalogueViews::ReadSchemas(r); }, {{"1"}}, "row"},
        {"schema id",
         [](const Rows& r) { CatalogueViews::ReadSchemas(r); },
         {{"x", "dbo"}},
         "number"},
        {"schema id NULL",
         [](const Rows& r) { CatalogueViews::ReadSchemas(r); },
         {{std::nullopt, "dbo"}},
         "number"},
        {"tables", [](const Rows& r) { CatalogueViews::ReadTables(r); }, {{"1", "1", "T"}}, "row"},
        {"table flag",
         [](const Rows& r) { CatalogueViews::ReadTables(r); },
         {{"1", "1", "T", "yes"}},
         "number"},
        {"indexes", [](const Rows& r) { CatalogueViews::ReadPrimaryKeys(r); }, {{"1", "1"}}, "row"},
        {"index columns",
         [](const Rows& r) { CatalogueViews::ReadKeyOrdinals(r, {}); },
         {{"1", "1", "1"}},
         "row"},
        {"types", [](const Rows& r) { CatalogueViews::ReadTypes(r); }, {{"56", "56"}}, "row"},
        {"defaults", [](const Rows& r) { CatalogueViews::ReadDefaults(r); }, {{"7"}}, "row"},
        {"columns",
         [&](const Rows& r) { CatalogueViews::ReadColumns(r, tables); },
         {{"1", "1", "Id", "56", "4", "10", "0", "0", "0", "0"}},
         "row"},
        {"column length",
         [&](const Rows& r) { CatalogueViews::ReadColumns(r, tables); },
         {{"1", "1", "Id", "56", "four", "10", "0", "0", "0", "0", "0"}},
         "number"},
        {"column names",
         [](const Rows& r) {
             // ReadColumnNames fills two maps that it is handed instead of returning one. They are
             // of no interest here, as the row is refused.
             CatalogueViews::OriginalNames a, b;
             CatalogueViews::ReadColumnNames(r, a, b);
         },
         {{"dbo", "T"}},
         "row"},
        {"schema names",
         [](const Rows& r) { CatalogueViews::ReadInternalSchemas(r, "5"); },
         {{"shop_dbo", "dbo"}},
         "row"},
        {"procedure names",
         [](const Rows& r) { CatalogueViews::ReadProcedureNames(r); },
         {{"shop_dbo", "p"}},
         "row"},
        {"procedures", [](const Rows& r) { CatalogueViews::ReadProcedures(r); }, {{"1"}}, "row"},
        {"procedure schema",
         [](const Rows& r) { CatalogueViews::ReadProcedures(r); },
         {{"1.5", "p"}},
         "number"},
    };
    for (const auto& c : cases) {
        try {
            c.read(c.rows);
            // Reached only when the reader did not throw. It records the failure and lets the loop
            // go on to the remaining cases.
            ADD_FAILURE() << c.what << ": no error";
        } catch (const platform::Error& error) {
            // The number is what callers can tell the error by; the description below is compared
            // in full, so a change of its wording must be made here as well.
            EXPECT_EQ(error.Number(), platform::errors::kMalformedCatalogue) << c.what;
            EXPECT_EQ(error.Description(),
                      "The server's catalogue gave an unexpected " + c.expected + ".")
                << c.what;
        }
    }
}

// The stored name wins over the asked one, so "shop" is kept when "Shop" was asked for, and only a
// NULL falls back to the asked name. Version and database id may be missing from the row.
TEST(CatalogueViews, PropertiesTakeWhatTheRowHasAndTheAskedNameForANullOne) {
    struct Case {
        Row row;
        std::string storedName;
        std::string collation;
        std::optional<std::string> version;
        std::optional<std::string> databaseId;
    };
    // The version tells a missing value from a NULL one: a row of two values gives nullopt, a NULL
    // in third place gives an empty string. The database id is nullopt in both cases.
    const std::vector<Case> cases = {
        {{"shop", "Latin1_General_CS_AS", "16.0.1000.6", "7"},
         "shop",
         "Latin1_General_CS_AS",
         "16.0.1000.6",
         "7"},
        {{std::nullopt, std::nullopt}, "Shop", "", std::nullopt, std::nullopt},
        {{"Shop", "x", std::nullopt, std::nullopt}, "Shop", "x", "", std::nullopt},
    };
    for (const auto& c : cases) {
        const auto properties = CatalogueViews::ReadProperties({c.row}, "Shop");
        EXPECT_EQ(properties.storedName, c.storedName);
        EXPECT_EQ(properties.collation, c.collation);
        EXPECT_EQ(properties.productVersion, c.version);
        EXPECT_EQ(properties.databaseId, c.databaseId);
    }
}

// Each reader must decide whether a row concerns it before it parses the rest, because the
// catalogue also lists objects that the generator has no use for and whose values may not fit.
TEST(CatalogueViews, RowsOfOtherObjectsAreLeftOutUnread) {
    const auto tables = CatalogueViews::ReadTables({{"1", "1", "T", "0"}});
    // A view's column (object 2) with values that are no numbers is never read.
    const auto columns = CatalogueViews::ReadColumns(
        {Row{"2", "x", "V", "y", "z", "", "", "", "", "", ""}, ColumnRow("1", "1", "Id")}, tables);
    // The lines below use the first element, so a wrong count has to end the test here.
    ASSERT_EQ(columns.size(), 1u);
    EXPECT_EQ(columns[0].table, 1);
    EXPECT_EQ(columns[0].name, "Id");
    EXPECT_EQ(columns[0].maxLength, 4);
    EXPECT_EQ(columns[0].precision, 10);

    // Only the primary key's index counts, and only its own columns.
    const auto keys =
        CatalogueViews::ReadPrimaryKeys({{"1", "1", "1"}, {"1", "2", "0"}, {"3", "1", "0"}});
    // The third value marks the primary key's index. Table 3 has an index without that mark, so
    // only table 1 gets an entry.
    EXPECT_EQ(keys.size(), 1u);
    // Each row holds table, index, column and place in the key. The third row belongs to index 2,
    // which is not the key's, and the fourth to table 3, which has no key here; both drop out.
    const auto ordinals = CatalogueViews::ReadKeyOrdinals(
        {{"1", "1", "2", "1"}, {"1", "1", "1", "2"}, {"1", "2", "3", "1"}, {"3", "1", "1", "1"}},
        keys);
    // From table and column to the place in the key: column 2 comes first and column 1 second, so
    // the key's order is not the column order.
    const std::map<std::pair<std::int64_t, std::int64_t>, std::int32_t> expected = {{{1, 2}, 1},
                                                                                    {{1, 1}, 2}};
    EXPECT_EQ(ordinals, expected);

    // Babelfish's schema names of other databases, and rows with a NULL, are left out.
    const auto internal = CatalogueViews::ReadInternalSchemas(
        {{"shop_dbo", "dbo", "5"}, {"other_dbo", "dbo", "6"}, {std::nullopt, "sales", "5"}}, "5");
    // Database 6 also has a schema dbo. Without the filter on the database id the two would meet
    // under the same key.
    ASSERT_EQ(internal.size(), 1u);
    // The entry was read from "dbo" and is found as "DBO", so KeyOf folds case.
    EXPECT_EQ(internal.at(CatalogueViews::KeyOf({"DBO"})), "shop_dbo");
}

// A row holds the type's own id, the id of its base and its name. Type 256 leads to 231 and so to
// nvarchar, and 300 leads to 56 and so to int. The base of 301 is 240, which has no row, so the
// type's own name Point is given. An id that is not listed at all gives an empty name.
TEST(CatalogueViews, AnAliasTypeGivesItsBaseTypeAndACustomTypeItsOwnName) {
    CatalogueViews views;
    views.types = CatalogueViews::ReadTypes({{"56", "56", "int"},
                                             {"231", "231", "nvarchar"},
                                             {"256", "231", "sysname"},
                                             {"300", "56", "Money2"},
                                             {"301", "240", "Point"}});
    EXPECT_EQ(views.BaseTypeName(56), "int");
    EXPECT_EQ(views.BaseTypeName(256), "nvarchar");
    EXPECT_EQ(views.BaseTypeName(300), "int");
    EXPECT_EQ(views.BaseTypeName(301), "Point");
    EXPECT_EQ(views.BaseTypeName(999), "");
}

// A small database's views: two schemas, three tables given out of order, a diagram table.
CatalogueViews Shop() {
    // The reading order matters: the key ordinals need the primary keys and the columns need the
    // tables, so each is filled before the reader that takes it.
    CatalogueViews views;
    views.schemas = CatalogueViews::ReadSchemas({{"1", "dbo"}, {"5", "Sales"}});
    // A row holds id, schema id, name and the system mark. Only spt_values carries the mark;
    // DTProperties has to be recognised by its name.
    views.tables = CatalogueViews::ReadTables({{"10", "5", "orders", "0"},
                                               {"11", "1", "Product", "0"},
                                               {"12", "1", "apple", "0"},
                                               {"13", "1", "DTProperties", "0"},
                                               {"14", "1", "spt_values", "1"}});
    views.types = CatalogueViews::ReadTypes({{"56", "56", "int"}, {"167", "167", "varchar"}});
    views.defaults = CatalogueViews::ReadDefaults({{"70", "(0)"}, {"71", "('x')"}});
    views.primaryKeys = CatalogueViews::ReadPrimaryKeys({{"11", "1", "1"}});
    // The key of Product is its second column, Code.
    views.keyOrdinals = CatalogueViews::ReadKeyOrdinals({{"11", "1", "2", "1"}}, views.primaryKeys);
    // The columns of Product come as 3, 2, 1, so a join that kept the order of the rows would
    // fail. Price points to default 70, Code has the id "0" and Name a NULL, and no column uses
    // default 71.
    views.columns = CatalogueViews::ReadColumns(
        {ColumnRow("11", "3", "Price", "56", "70"), ColumnRow("11", "2", "Code", "167", "0"),
         ColumnRow("11", "1", "Name", "167", std::nullopt), ColumnRow("10", "1", "Id")},
        views.tables);
    views.procedures = CatalogueViews::ReadProcedures({{"5", "b"}, {"1", "Z"}, {"1", "a"}});
    return views;
}

// Adds a star to a system object, so that one comparison covers order, owner, name and system
// mark.
std::vector<std::string> Names(const std::vector<std::shared_ptr<Table>>& tables) {
    std::vector<std::string> names;
    for (const auto& table : tables) {
        names.push_back(table->Owner() + "." + table->Name() + (table->SystemObject() ? "*" : ""));
    }
    return names;
}

// The names are ordered without regard to case: in byte order DTProperties and Product would come
// before apple.
TEST(CatalogueJoin, TablesComeBySchemaThenNameWithTheirColumnsInColumnOrder) {
    // The last argument tells whether the database's collation is case-sensitive. With false,
    // DTProperties counts as dtproperties and gets its star although its row has no system mark.
    const auto join = CatalogueJoin::Of(Shop(), CatalogueDialect::SqlServer(), false);
    EXPECT_EQ(Names(join.tables),
              (std::vector<std::string>{"dbo.apple", "dbo.DTProperties*", "dbo.Product",
                                        "dbo.spt_values*", "Sales.orders"}));

    // Index 2 is dbo.Product in the order checked above.
    const Table& product = *join.tables[2];
    EXPECT_NE(product.PrimaryKey(), nullptr);
    EXPECT_EQ(join.tables[0]->PrimaryKey(), nullptr);
    const auto& columns = product.Columns();
    // Ends the test on a wrong count, because the loop below indexes up to three columns.
    ASSERT_EQ(columns.size(), 3u);
    struct Expected {
        std::string name;
        std::string type;
        bool inKey;
        std::string defaultText;
    };
    const std::vector<Expected> expected = {{"Name", "varchar", false, ""},
                                            {"Code", "varchar", true, ""},
                                            {"Price", "int", false, "(0)"}};
    for (std::size_t i = 0; i < expected.size(); ++i) {
        EXPECT_EQ(columns[i]->Name(), expected[i].name);
        EXPECT_EQ(columns[i]->PhysicalDatatype(), expected[i].type);
        EXPECT_EQ(columns[i]->InPrimaryKey(), expected[i].inKey) << expected[i].name;
        // A column without a default still has a DRIDefault object, whose text is empty; it is
        // used here without a check for null.
        EXPECT_EQ(columns[i]->DRIDefault()->Text(), expected[i].defaultText) << expected[i].name;
    }
    // The place in the key is read from the LiveColumn. The cast is to a reference, so it throws
    // std::bad_cast should the join ever build another kind of column.
    EXPECT_EQ(dynamic_cast<const LiveColumn&>(*columns[1]).KeyOrdinal(), 1);
    // Sales.orders gets the one column row with its id 10, though that row came last, after those
    // of Product.
    EXPECT_EQ(join.tables[4]->Columns().size(), 1u);

    // Sorted like the tables, by schema and then by name without regard to case; byte order would
    // put Z before a.
    const std::vector<std::pair<std::string, std::string>> procedures = {
        {"dbo", "a"}, {"dbo", "Z"}, {"Sales", "b"}};
    EXPECT_EQ(join.procedures, procedures);
}

// Uses the same views as the test before, with only the case rule changed.
TEST(CatalogueJoin, TheDiagramTablesCountAsTheSystemsByTheDatabasesCaseRule) {
    // Under a case-sensitive collation "DTProperties" is not dtproperties.
    const auto join = CatalogueJoin::Of(Shop(), CatalogueDialect::SqlServer(), true);
    // Only the star of DTProperties goes. The order stays as it was, and spt_values keeps its star
    // because that comes from its row and not from its name.
    EXPECT_EQ(Names(join.tables),
              (std::vector<std::string>{"dbo.apple", "dbo.DTProperties", "dbo.Product",
                                        "dbo.spt_values*", "Sales.orders"}));
}

// Feeds the join lower-case catalogue names along with the rows that hold the original ones. Each
// kind of object also has one entry without a match, which must neither rename anything nor raise
// an error.
TEST(CatalogueJoin, BabelfishNamesAreShownInTheirOriginalCase) {
    CatalogueViews views;
    views.schemas = CatalogueViews::ReadSchemas({{"1", "dbo"}});
    views.tables = CatalogueViews::ReadTables({{"10", "1", "orderlines", "0"}});
    views.types =
        CatalogueViews::ReadTypes({{"231", "231", "nvarchar"}, {"256", "231", "sysname"}});
    // Without parentheses, as Babelfish stores it; the dialect adds them, so the column shows
    // ('x').
    views.defaults = CatalogueViews::ReadDefaults({{"70", "'x'"}});
    // "unnamed" has no row among the original names and so keeps the catalogue's.
    views.columns = CatalogueViews::ReadColumns(
        {ColumnRow("10", "1", "lineno", "256", "70"), ColumnRow("10", "2", "unnamed")},
        views.tables);
    // The same rows give the tables' original names and the columns'. The row for Other matches no
    // table of these views, and the one with a NULL table name is left out without an error.
    CatalogueViews::ReadColumnNames(
        {{"dbo", "OrderLines", "LineNo"}, {"dbo", "Other", "X"}, {"dbo", std::nullopt, "Y"}},
        views.originalTables, views.originalColumns);
    // Set before the internal schemas are read, because that reader keeps only the rows of this
    // database.
    views.properties.databaseId = "5";
    views.internalSchemas = CatalogueViews::ReadInternalSchemas({{"shop_dbo", "dbo", "5"}},
                                                                views.properties.databaseId);
    // Original procedure names are listed under the internal schema name. The way to one goes from
    // schema id 1 to dbo, from there to shop_dbo, and then from getorders to GetOrders.
    views.originalProcedures = CatalogueViews::ReadProcedureNames(
        {{"shop_dbo", "getorders", "GetOrders"}, {"shop_dbo", "other", "Unrelated"}});
    // "plain" has no original name listed and stays as it is.
    views.procedures = CatalogueViews::ReadProcedures({{"1", "getorders"}, {"1", "plain"}});

    // The views are moved into the join and must not be used after this line.
    const auto join = CatalogueJoin::Of(std::move(views), CatalogueDialect::Babelfish(), false);
    ASSERT_EQ(join.tables.size(), 1u);
    EXPECT_EQ(join.tables[0]->Name(), "OrderLines");
    const auto& columns = join.tables[0]->Columns();
    ASSERT_EQ(columns.size(), 2u);
    EXPECT_EQ(columns[0]->Name(), "LineNo");
    EXPECT_EQ(columns[0]->PhysicalDatatype(), "nvarchar");
    EXPECT_EQ(columns[0]->DRIDefault()->Text(), "('x')");
    EXPECT_EQ(columns[1]->Name(), "unnamed");
    const std::vector<std::pair<std::string, std::string>> procedures = {{"dbo", "GetOrders"},
                                                                         {"dbo", "plain"}};
    EXPECT_EQ(join.procedures, procedures);
}

// Compares the list of statements sent as a whole, so a query that is missing, repeated or out of
// order fails the test.
TEST(CatalogueViews, ReadSendsOneQueryPerViewAndNoneThatTheDialectLeavesOut) {
    for (const CatalogueDialect* dialect :
         {&CatalogueDialect::SqlServer(), &CatalogueDialect::Babelfish()}) {
        // A new session for each dialect, so that the record of sent statements starts empty.
        testing::FakeSession session;
        session.current = "Shop";
        session.answers["Shop"][std::string(CatalogueQueries::kSchemas)] = {{"1", "dbo"}};
        session.answers["Shop"][std::string(CatalogueQueries::kTables)] = {{"10", "1", "T", "0"}};
        // Filed under the dialect's own columns query, since the answer is looked up by the text
        // sent. The queries without an answer here must not stop the read.
        session.answers["Shop"][std::string(dialect->ColumnsQuery())] = {
            ColumnRow("10", "1", "Id")};
        const auto views = CatalogueViews::Read(session, *dialect, {});
        EXPECT_EQ(views.tables.size(), 1u);
        EXPECT_EQ(views.columns.size(), 1u);
        EXPECT_EQ(views.SchemaName(1), "dbo");
        std::vector<std::string> sent;
        for (const auto& statement : session.sent) {
            sent.push_back(statement.sql);
        }
        // The order is part of what is checked. Tables come before columns and indexes before
        // index columns, because the later reader needs what the earlier one found.
        std::vector<std::string> expected = {std::string(CatalogueQueries::kSchemas),
                                             std::string(CatalogueQueries::kTables),
                                             std::string(dialect->ColumnsQuery()),
                                             std::string(CatalogueQueries::kTypes),
                                             std::string(CatalogueQueries::kDefaults),
                                             std::string(CatalogueQueries::kIndexes),
                                             std::string(CatalogueQueries::kIndexColumns),
                                             std::string(CatalogueQueries::kProcedures)};
        // SQL Server leaves all three empty and is sent eight statements; Babelfish is sent
        // eleven.
        for (const auto query : {dialect->ColumnNamesQuery(), dialect->SchemaNamesQuery(),
                                 dialect->ProcedureNamesQuery()}) {
            if (!query.empty()) {
                expected.emplace_back(query);
            }
        }
        EXPECT_EQ(sent, expected) << (dialect->IsBabelfish() ? "Babelfish" : "SQL Server");
    }
}

}  // namespace
}  // namespace varnel::live
