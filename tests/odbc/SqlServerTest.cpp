#include <gtest/gtest.h>

#include <cstdlib>
#include <string>

#include "platform/Error.h"
#include "platform/ado/OdbcConnection.h"
#include "platform/ado/Recordset.h"
#include "platform/odbc/Connection.h"
#include "platform/odbc/Environment.h"
#include "platform/odbc/OdbcError.h"
#include "platform/odbc/OleDbConnectionString.h"
#include "platform/odbc/SqlServerTarget.h"
#include "platform/odbc/Statement.h"

// The same layer against a real SQL Server, through the OLE DB mapping and whichever SQL Server
// driver is installed. Runs only when VARNEL_TEST_MSSQL_OLEDB holds an OLE DB string of the form
// "Provider=SQLOLEDB;Data Source=...;User Id=...;Password=..." for a login that may create
// temporary tables.
namespace platform::odbc {
namespace {

class SqlServer : public ::testing::Test {
protected:
    void SetUp() override {
        const char* text = std::getenv("VARNEL_TEST_MSSQL_OLEDB");
        if (text == nullptr || *text == '\0') {
            GTEST_SKIP() << "VARNEL_TEST_MSSQL_OLEDB is not set";
        }
        oleDb_ = text;
    }

    const std::string& OleDb() const { return oleDb_; }

    std::string Odbc() const {
        const Environment environment;
        return BuildSqlServerConnectionString(ParseOleDbConnectionString(oleDb_),
                                              ChooseSqlServerDriver(environment.Drivers()));
    }

private:
    std::string oleDb_;
};

std::int64_t ServerNumber(const platform::Error& error) {
    return static_cast<std::int64_t>(error.Number()) + 2147221504;
}

TEST_F(SqlServer, OpensTheOleDbStringAndTellsEof) {
    platform::ado::OdbcConnection connection;
    connection.Open(OleDb());
    EXPECT_FALSE(
        connection.Execute("SELECT name FROM master.dbo.sysdatabases WHERE name = ?", {"master"})
            ->Eof());
    EXPECT_TRUE(
        connection
            .Execute("SELECT * FROM master.dbo.sysdatabases WHERE name = ?", {"master' OR '1'='1"})
            ->Eof());
    connection.Close();
    EXPECT_FALSE(connection.IsOpen());
}

TEST_F(SqlServer, RefusedLoginIsError18456WithTheServersMessage) {
    const std::string oleDb = OleDb();
    const std::string wrong = oleDb.substr(0, oleDb.find(";Password=") + 10) + "wrong;Secret}9";
    platform::ado::OdbcConnection connection;
    try {
        connection.Open(wrong);
        ADD_FAILURE() << "opened";
    } catch (const platform::Error& error) {
        EXPECT_EQ(ServerNumber(error), 18456);
        EXPECT_EQ(error.Description().rfind("Login failed for user", 0), 0u) << error.Description();
        EXPECT_EQ(error.Description().find("Secret"), std::string::npos);
    }
}

TEST_F(SqlServer, StatementErrorsCarryTheServersNumbers) {
    platform::ado::OdbcConnection connection;
    connection.Open(OleDb());
    try {
        connection.Execute("SELECT * FROM no_such_table_x");
        ADD_FAILURE() << "no error";
    } catch (const OdbcError& error) {
        EXPECT_EQ(ServerNumber(error), 208);
        EXPECT_EQ(error.Description(), "Invalid object name 'no_such_table_x'.");
        EXPECT_EQ(error.SqlState(), "42S02");
    }
}

TEST_F(SqlServer, LongUnicodeTextBothWays) {
    Connection connection;
    connection.Connect(Odbc());
    // nvarchar(max) arrives in pieces whose total the driver may not know (SQL_NO_TOTAL).
    Statement made = connection.Execute(
        "SELECT REPLICATE(CAST(N'\xC3\xA9\xE8\xA1\xA8' AS nvarchar(max)), 524288) + N'end'");
    ASSERT_TRUE(made.Fetch());
    std::string expected;
    for (int i = 0; i < 524288; ++i) {
        expected += "\xC3\xA9\xE8\xA1\xA8";
    }
    expected += "end";
    EXPECT_TRUE(made.Text(0) == expected);
    // Without MARS the connection serves one pending result at a time.
    made.CloseCursor();

    Statement echoed = connection.Execute("SELECT ?", {expected});
    ASSERT_TRUE(echoed.Fetch());
    EXPECT_TRUE(echoed.Text(0) == expected)
        << "got " << echoed.Text(0).value_or("").size() << " bytes of " << expected.size();
}

TEST_F(SqlServer, UnicodeNamesSurviveTheRoundTrip) {
    Connection connection;
    connection.Connect(Odbc());
    const std::string table =
        "#Stra\xC3\x9F"
        "e_\xE8\xA1\xA8";
    const std::string column = "Spalte_\xC3\xBC";
    connection.Execute("CREATE TABLE [" + table + "] ([" + column + "] nvarchar(20))");
    connection.Execute("INSERT INTO [" + table + "] VALUES (?)", {"\xE6\x97\xA5\xE6\x9C\xAC"});
    Statement rows = connection.Execute("SELECT * FROM [" + table + "]");
    EXPECT_EQ(rows.ColumnName(0), column);
    ASSERT_TRUE(rows.Fetch());
    EXPECT_EQ(rows.Text(0), "\xE6\x97\xA5\xE6\x9C\xAC");
}

TEST_F(SqlServer, QueryTimeoutCancelsALongStatement) {
    Connection connection;
    connection.SetQueryTimeout(std::chrono::seconds(1));
    connection.Connect(Odbc());
    try {
        connection.Execute("WAITFOR DELAY '00:00:10'");
        ADD_FAILURE() << "no timeout";
    } catch (const OdbcError& error) {
        EXPECT_EQ(error.SqlState(), "HYT00") << error.Description();
    }
    Statement quick = connection.Execute("SELECT 5");
    ASSERT_TRUE(quick.Fetch());
    EXPECT_EQ(quick.Integer(0), 5);
}

}  // namespace
}  // namespace platform::odbc
