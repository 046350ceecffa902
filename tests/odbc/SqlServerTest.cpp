#include <gtest/gtest.h>

#include <cstdlib>
#include <string>

#include "platform/Error.h"
#include "platform/ado/OdbcConnection.h"
#include "platform/ado/Recordset.h"
#include "platform/odbc/DriverConnection.h"
#include "platform/odbc/Environment.h"
#include "platform/odbc/OdbcError.h"
#include "platform/odbc/Statement.h"
#include "platform/sqlserver/SqlServerConnection.h"
#include "platform/sqlserver/SqlServerDriver.h"
#include "tests/support/SqlServerTest.h"

// The same layer against a real SQL Server, through the OLE DB mapping and whichever SQL Server
// driver is installed, on the integration server of testsupport::SqlServerTest (a login that may
// create temporary tables).
namespace platform::odbc {
namespace {

class SqlServer : public testsupport::SqlServerTest {
protected:
    //! The login's values as the ADO-style connection takes them, `password` unless given.
    platform::ado::OleDbProperties OleDb(const platform::SecretText* password = nullptr) const {
        return {Server().server, "", Server().user, password == nullptr ? &Password() : password};
    }

    //! A connection of the shared path, as both tools open theirs.
    std::unique_ptr<platform::sqlserver::SqlServerConnection> Open() const { return Connect(); }

    //! Babelfish answers with its generic error number and lacks WAITFOR; some cases say so.
    bool IsBabelfish() const {
        return Open()->Product() == platform::sqlserver::ServerProduct::Babelfish;
    }
};

std::int64_t ServerNumber(const platform::Error& error) {
    return static_cast<std::int64_t>(error.Number()) - platform::Error::kServerErrorBase;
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
    const platform::SecretText wrongPassword{std::string("wrong-Secret}9")};
    const platform::ado::OleDbProperties wrong = OleDb(&wrongPassword);
    platform::ado::OdbcConnection connection;
    try {
        connection.Open(wrong);
        ADD_FAILURE() << "opened";
    } catch (const platform::Error& error) {
        EXPECT_EQ(ServerNumber(error), 18456);
        EXPECT_NE(error.Description().find(": the login failed. Login failed for user"),
                  std::string::npos)
            << error.Description();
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
        if (IsBabelfish()) {
            EXPECT_EQ(ServerNumber(error), 33557097);
            EXPECT_EQ(error.Description(), "relation \"no_such_table_x\" does not exist");
        } else {
            EXPECT_EQ(ServerNumber(error), 208);
            EXPECT_EQ(error.Description(), "Invalid object name 'no_such_table_x'.");
            EXPECT_EQ(error.SqlState(), "42S02");
        }
    }
}

TEST_F(SqlServer, QueryTimeoutNamesTheStatementAndTheTime) {
    auto connection = Open();
    // Babelfish has no WAITFOR; PostgreSQL's own sleep waits as long and ends by itself.
    const std::string slow = IsBabelfish()
                                 ? "SELECT COUNT(*) FROM (SELECT pg_catalog.pg_sleep(10)) AS x"
                                 : "WAITFOR DELAY '00:00:10'";
    connection->SetQueryTimeout(std::chrono::seconds(1));
    try {
        connection->Execute(slow);
        ADD_FAILURE() << "no timeout";
    } catch (const platform::Error& error) {
        EXPECT_EQ(error.Description().rfind("The statement \"" + slow.substr(0, 60) +
                                                (slow.size() > 60 ? "..." : "") +
                                                "\" did not finish within 1 second (the query "
                                                "timeout)",
                                            0),
                  0u)
            << error.Description();
    }
    if (IsBabelfish()) {
        return;  // Babelfish drops the connection when a statement is cancelled
    }
    const auto quick = connection->Query("SELECT 5");
    ASSERT_EQ(quick.size(), 1u);
    EXPECT_EQ(quick[0][0], "5");
}

}  // namespace
}  // namespace platform::odbc
