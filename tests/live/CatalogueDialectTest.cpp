/*
 * Pins down how the text of a server's catalogue is turned into what the generator shows, for SQL
 * Server and for Babelfish. SQL Server's names, types and defaults pass through as they are, apart
 * from the default of a timestamp column, while Babelfish's are brought into the form that SQL
 * Server would give. Most tests run a table of cases, each with its dialect, its input and the
 * text expected. The last one looks at the queries themselves.
 */
#include "generator/live/CatalogueDialect.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include "generator/live/CatalogueQueries.h"

namespace varnel::live {
namespace {

// Returns a reference, and the cases below store it as one, so no dialect is copied.
const CatalogueDialect& SqlServer() {
    return CatalogueDialect::SqlServer();
}
const CatalogueDialect& Babelfish() {
    return CatalogueDialect::Babelfish();
}

TEST(CatalogueDialectTest, TheConnectionsProductTellsTheDialect) {
    EXPECT_TRUE(CatalogueDialect::For(platform::sqlserver::ServerProduct::Babelfish).IsBabelfish());
    EXPECT_FALSE(
        CatalogueDialect::For(platform::sqlserver::ServerProduct::SqlServer).IsBabelfish());
}

// On Babelfish any text gets one pair of parentheses and a plain number two. "1.5" counts as a
// number, but "1.2.3", "." and the quoted '1' do not. "(1 + 2)" gets its pair although it has one
// already, and an empty text stays empty.
TEST(CatalogueDialectTest, DefaultsAreParenthesisedAsSqlServerStoresThem) {
    struct Case {
        const CatalogueDialect& dialect;
        std::string definition, expected;
    };
    for (const Case& c : std::vector<Case>{
             // SQL Server's own text is kept as it is.
             {SqlServer(), "('none')", "('none')"},
             {SqlServer(), "((1))", "((1))"},
             {SqlServer(), "", ""},
             // Babelfish drops the outer parentheses; numbers get SQL Server's two pairs.
             {Babelfish(), "'none'", "('none')"},
             {Babelfish(), "getdate()", "(getdate())"},
             {Babelfish(), "1", "((1))"},
             {Babelfish(), "1.5", "((1.5))"},
             {Babelfish(), "(1 + 2)", "((1 + 2))"},
             {Babelfish(), "CAST('-5' AS int)", "(CAST('-5' AS int))"},
             {Babelfish(), "'1'", "('1')"},
             {Babelfish(), "1.2.3", "(1.2.3)"},
             {Babelfish(), ".", "(.)"},
             {Babelfish(), "", ""},
         }) {
        // The dialect is part of the trace because the empty definition occurs under both.
        SCOPED_TRACE((c.dialect.IsBabelfish() ? "Babelfish: " : "SQL Server: ") + c.definition);
        EXPECT_EQ(c.dialect.DefaultText(c.definition), c.expected);
    }
}

// The original name is taken only when it differs from the catalogue's in case alone: "OrderLines"
// is one letter longer than "orderline" and is ignored. The folding must reach beyond ASCII, as
// the pair with the umlaut shows.
TEST(CatalogueDialectTest, NamesComeBackInTheirOriginalCase) {
    struct Case {
        const CatalogueDialect& dialect;
        std::string catalogue;
        std::optional<std::string> original;
        std::string expected;
    };
    for (const Case& c : std::vector<Case>{
             {Babelfish(), "orderline", "OrderLine", "OrderLine"},
             {Babelfish(), "order details", "Order Details", "Order Details"},
             {Babelfish(), "zk_country_select", "ZK_Country_SELECT", "ZK_Country_SELECT"},
             {Babelfish(), "\xc3\xa4rger", "\xc3\x84rger", "\xc3\x84rger"},  // ärger, Ärger
             // No original name known: the catalogue's.
             {Babelfish(), "orderline", std::nullopt, "orderline"},
             // A lookup that found another name must not rename the object.
             {Babelfish(), "orderline", "OrderLines", "orderline"},
             {Babelfish(), "orderline", "", "orderline"},
             // SQL Server's names are as stored already.
             {SqlServer(), "OrderLine", "orderline", "OrderLine"},
             {SqlServer(), "Orders", std::nullopt, "Orders"},
         }) {
        SCOPED_TRACE(c.catalogue);
        EXPECT_EQ(c.dialect.Name(c.catalogue, c.original), c.expected);
    }
}

// The type is matched without regard to case, and only on Babelfish; SQL Server keeps sysname.
TEST(CatalogueDialectTest, BaseTypesAsSqlServerNamesThem) {
    struct Case {
        const CatalogueDialect& dialect;
        const char* type;
        const char* expected;
    };
    for (const Case& c : std::vector<Case>{
             {Babelfish(), "sysname", "nvarchar"},
             {Babelfish(), "SYSNAME", "nvarchar"},
             {Babelfish(), "rowversion", "timestamp"},
             {Babelfish(), "varchar", "varchar"},
             {SqlServer(), "sysname", "sysname"},
             {SqlServer(), "timestamp", "timestamp"},
         }) {
        SCOPED_TRACE(c.type);
        EXPECT_EQ(c.dialect.BaseType(c.type), c.expected);
    }
}

// The column's type decides, not the text of the default, and it does so in both dialects.
TEST(CatalogueDialectTest, RowVersionColumnsHaveNoDefaultToWrite) {
    const std::string internal = "(CAST((get_current_full_xact_id()) AS timestamp))";
    // Pointers, because an initializer list cannot hold references.
    for (const CatalogueDialect* dialect : {&Babelfish(), &SqlServer()}) {
        EXPECT_EQ(dialect->ColumnDefault("timestamp", internal), "");
        EXPECT_EQ(dialect->ColumnDefault("binary", "(0x00)"), "(0x00)");
        EXPECT_EQ(dialect->ColumnDefault("datetime2", "(sysutcdatetime())"), "(sysutcdatetime())");
    }
}

// An empty query means that there is nothing to send, and CatalogueViews::Read passes over it.
// Babelfish's queries must hold no JOIN: each reads its rows alone, and CatalogueJoin puts them
// together in the program.
TEST(CatalogueDialectTest, OnlyBabelfishIsSentQueriesForOriginalNames) {
    EXPECT_EQ(SqlServer().ColumnsQuery(), CatalogueQueries::kColumns);
    EXPECT_TRUE(SqlServer().ColumnNamesQuery().empty());
    EXPECT_TRUE(SqlServer().SchemaNamesQuery().empty());
    EXPECT_TRUE(SqlServer().ProcedureNamesQuery().empty());
    for (const std::string_view query :
         {Babelfish().ColumnsQuery(), Babelfish().ColumnNamesQuery(),
          Babelfish().SchemaNamesQuery(), Babelfish().ProcedureNamesQuery()}) {
        EXPECT_FALSE(query.empty());
        EXPECT_EQ(query.find("JOIN"), std::string_view::npos) << query;
    }
}

}  // namespace
}  // namespace varnel::live
