/*
 * Checks how OdbcConnection opens, runs SQL and closes, and which error each misuse or failure
 * raises. Open takes a server, database, user and password, while OpenOdbc takes a finished ODBC
 * connection string; after either, Execute returns a recordset whose Eof tells whether there is a
 * row. The cases built on TEST need no PostgreSQL server; those built on the Postgres fixture are
 * skipped when it has no connection string. Each case makes its own connection, so sessions and
 * temporary tables are not shared.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "platform/Error.h"
#include "platform/Errors.h"
#include "platform/ado/OdbcConnection.h"
#include "platform/ado/Recordset.h"
#include "platform/odbc/OdbcError.h"
#include "tests/odbc/PostgresFixture.h"

namespace platform::ado {
namespace {

using Postgres = platform::odbc::testing::PostgresTest;
namespace errors = platform::errors;

TEST(OdbcConnectionTest, RefusesAnEmptyDataSourceBeforeConnecting) {
    OdbcConnection connection;
    const platform::SecretText password{std::string("Secret1")};
    try {
        // The first field is the data source. The exact text checked below shows that the refusal
        // comes from this layer's own check and not from a driver.
        connection.Open({"", "Sales", "u", &password});
        ADD_FAILURE() << "opened";
    } catch (const platform::Error& error) {
        EXPECT_EQ(error.Number(), errors::kInvalidArgument);
        EXPECT_EQ(error.Description(),
                  "The connection string is not valid: the Data Source is empty.");
    }
    EXPECT_FALSE(connection.IsOpen());
}

TEST(OdbcConnectionTest, UnreachableServerFailsWithTheDriversMessageButNoPassword) {
    // Port 1 on the loopback refuses at once, so the SQL Server driver fails without waiting.
    OdbcConnection connection;
    try {
        // The semicolon and the closing brace are characters that end a value in an ODBC
        // connection string. Searching the message for "Secret" also finds a password that was cut
        // at one of them.
        const platform::SecretText password{std::string("Secret;1}")};
        connection.Open({"127.0.0.1,1", "Sales", "sa", &password});
        ADD_FAILURE() << "opened";
    } catch (const platform::Error& error) {
        EXPECT_NE(error.Description(), "");
        EXPECT_EQ(error.Description().find("Secret"), std::string::npos) << error.Description();
        // With start position 0, rfind looks at the beginning only, so npos means that the text
        // does not start with a bracketed prefix such as ODBC drivers put before their messages.
        EXPECT_EQ(error.Description().rfind("[", 0), std::string::npos) << error.Description();
    }
    EXPECT_FALSE(connection.IsOpen());
    EXPECT_THROW(connection.Execute("SELECT 1"), platform::Error);
}

TEST_F(Postgres, AdoEofTellsWhetherTheResultHasARow) {
    OdbcConnection connection;
    connection.OpenOdbc(ConnectionString());
    ASSERT_TRUE(connection.IsOpen());
    // A statement without a result set still gives a recordset, already at its end. The temporary
    // table belongs to this session, so the statements below must use the same connection.
    EXPECT_TRUE(connection.Execute("CREATE TEMP TABLE things (name text)")->Eof());
    EXPECT_TRUE(connection.Execute("SELECT * FROM things WHERE name = ?", {"Customer"})->Eof());
    EXPECT_TRUE(connection.Execute("INSERT INTO things VALUES (?)", {"Customer"})->Eof());
    EXPECT_FALSE(connection.Execute("SELECT * FROM things WHERE name = ?", {"Customer"})->Eof());
    // Pasted between quotes, this text would make the condition name = 'Customer' OR '1'='1' and
    // match the row. Bound as a value it matches nothing.
    EXPECT_TRUE(
        connection.Execute("SELECT * FROM things WHERE name = ?", {"Customer' OR '1'='1"})->Eof());
    // A batch whose first result is a row count: the rows of the query after it count.
    EXPECT_FALSE(
        connection.Execute("INSERT INTO things VALUES ('x'); SELECT * FROM things")->Eof());
}

TEST_F(Postgres, AdoReportsAFailingLaterStatementOfABatch) {
    OdbcConnection connection;
    connection.OpenOdbc(ConnectionString());
    try {
        // The first statement succeeds, and nothing is called on the result. The error is
        // therefore seen only if Execute itself goes on to the second statement.
        connection.Execute("SELECT 1; SELECT * FROM no_such_table");
        ADD_FAILURE() << "the failing second statement was lost";
    } catch (const platform::odbc::OdbcError& error) {
        EXPECT_EQ(error.SqlState(), "42P01");
        EXPECT_NE(error.Description().find("no_such_table"), std::string::npos);
    }
}

TEST_F(Postgres, AdoCloseAndReopen) {
    OdbcConnection connection;
    connection.OpenOdbc(ConnectionString());
    try {
        connection.OpenOdbc(ConnectionString());
        ADD_FAILURE() << "opened twice";
    } catch (const platform::Error& error) {
        EXPECT_EQ(error.Number(), errors::kObjectOpen);
    }
    // The refused second open must leave the first session working.
    EXPECT_FALSE(connection.Execute("SELECT 1")->Eof());
    connection.Close();
    EXPECT_FALSE(connection.IsOpen());
    try {
        connection.Execute("SELECT 1");
        ADD_FAILURE() << "executed on a closed connection";
    } catch (const platform::Error& error) {
        EXPECT_EQ(error.Number(), errors::kObjectClosed);
    }
    connection.Close();  // closing twice does nothing
    connection.OpenOdbc(ConnectionString());
    EXPECT_FALSE(connection.Execute("SELECT 1")->Eof());
    // The count carries on across Close and OpenOdbc: one SELECT before the close and one after
    // the reopening make 2.
    EXPECT_EQ(connection.StatementCount(), 2u);  // the refused one was never sent
}

TEST_F(Postgres, AdoRefusedLoginLeavesItClosed) {
    OdbcConnection connection;
    try {
        connection.OpenOdbc(WithPassword("wrong-Secret9"));
        ADD_FAILURE() << "opened";
    } catch (const platform::odbc::OdbcError& error) {
        EXPECT_NE(error.Description().find("password authentication failed"), std::string::npos);
        EXPECT_EQ(error.Description().find("wrong-Secret9"), std::string::npos);
    }
    EXPECT_FALSE(connection.IsOpen());
    // A failed login must not leave the object half open, or this call would be refused as a
    // second open.
    connection.OpenOdbc(ConnectionString());
    EXPECT_TRUE(connection.IsOpen());
}

TEST_F(Postgres, AdoCommandTimeoutApplies) {
    OdbcConnection connection;
    EXPECT_EQ(connection.CommandTimeout(), OdbcConnection::kDefaultCommandTimeout);
    connection.OpenOdbc(ConnectionString());
    // The limit is changed on an open connection and must hold for the next Execute, which would
    // otherwise run for ten seconds.
    connection.SetCommandTimeout(std::chrono::seconds(1));
    EXPECT_THROW(connection.Execute("SELECT pg_sleep(10)"), platform::odbc::OdbcError);
    // The timeout ends the statement, not the session.
    EXPECT_FALSE(connection.Execute("SELECT 1")->Eof());
}

}  // namespace
}  // namespace platform::ado
