// Against a real SQL Server, when BRINDLE_TEST_ODBC_SERVER, BRINDLE_TEST_USER and
// BRINDLE_TEST_PASSWORD are set; skipped otherwise. Every database made here has a name unique
// to this process and is dropped afterwards.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <unistd.h>

#include <cstdlib>
#include <memory>
#include <string>
#include <vector>

#include "deploy/DeploymentRun.h"
#include "platform/Error.h"
#include "platform/ado/Connection.h"
#include "platform/ado/Recordset.h"
#include "tests/deploy/TestArguments.h"

namespace brindle::test {
namespace {

using ::testing::Not;

std::string Environment(const char* name) {
    const char* value = std::getenv(name);
    return value == nullptr ? std::string() : std::string(value);
}

class DeploymentServerTest : public ::testing::Test {
  protected:
    void SetUp() override {
        server = Environment("BRINDLE_TEST_ODBC_SERVER");
        user = Environment("BRINDLE_TEST_USER");
        password = Environment("BRINDLE_TEST_PASSWORD");
        if (server.empty() || user.empty()) {
            GTEST_SKIP() << "BRINDLE_TEST_ODBC_SERVER, BRINDLE_TEST_USER and "
                            "BRINDLE_TEST_PASSWORD are not set";
        }
        const std::string tag = "BrindleTest" + std::to_string(::getpid());
        sales = tag + "Sales";
        audit = tag + "Audit";
    }

    void TearDown() override {
        if (server.empty() || user.empty()) {
            return;
        }
        // Dropped without asking first: whether the test got as far as creating them or not.
        for (const std::string& database : {sales, audit}) {
            try {
                auto connection = SqlServerConnectionFactory()();
                connection->Open("Provider=SQLOLEDB;Data Source=" + server + ";User Id=" + user +
                                 ";Password=" + password);
                connection->Execute("DROP DATABASE [" + database + "]");
            } catch (const platform::Error&) {
                // not there
            }
        }
    }

    static bool Exists(platform::ado::Connection& connection, const std::string& query,
                       const std::string& name) {
        return !connection.Execute(query, {name})->Eof();
    }

    std::string WorkedExample() const {
        return "<Objects><Database name=\"" + sales +
               "\"><Table name=\"Customer\"><Field name=\"CustomerID\" type=\"int NOT NULL\"/>"
               "<Field name=\"Name\" type=\"varchar(50) NULL\"/></Table>"
               "<Procedure name=\"ListCustomers\">SELECT CustomerID, Name FROM Customer"
               "</Procedure><Note>Customer master data</Note></Database>"
               "<Database name=\"" +
               audit +
               "\"><Table name=\"Entry\"><Field name=\"Line\" type=\"varchar(200) NOT NULL\"/>"
               "</Table></Database></Objects>";
    }

    std::string Deploy(const std::string& xml) {
        const TestArguments arguments({server}, user, password);
        return RunDeployment(files.Write("objects.xml", xml), arguments);
    }

    //! The names of the objects of `database` that the run may have made.
    std::vector<std::string> ObjectsOf(const std::string& database) {
        auto connection = SqlServerConnectionFactory()();
        connection->Open("Provider=SQLOLEDB;Data Source=" + server + ";Initial Catalog=" +
                         database + ";User Id=" + user + ";Password=" + password);
        std::vector<std::string> found;
        for (const char* name : {"Customer", "ListCustomers", "Entry"}) {
            if (Exists(*connection, "SELECT * FROM DBO.sysObjects WHERE Name=?", name)) {
                found.emplace_back(name);
            }
        }
        return found;
    }

    FixtureDirectory files;
    std::string server;
    std::string user;
    std::string password;
    std::string sales;
    std::string audit;
};

TEST_F(DeploymentServerTest, DeploysTheWorkedExampleAndThenChangesNothing) {
    ASSERT_EQ(Deploy(WorkedExample()), "Success");
    EXPECT_THAT(ObjectsOf(sales), ::testing::ElementsAre("Customer", "ListCustomers"));
    EXPECT_THAT(ObjectsOf(audit), ::testing::ElementsAre("Entry"));

    EXPECT_EQ(Deploy(WorkedExample()), "Success");
    EXPECT_THAT(ObjectsOf(sales), ::testing::ElementsAre("Customer", "ListCustomers"));
    EXPECT_THAT(ObjectsOf(audit), ::testing::ElementsAre("Entry"));
}

TEST_F(DeploymentServerTest, FailingStatementReturnsTheServersMessage) {
    const std::string xml =
        "<R><Database name=\"" + sales + "\"><Table name=\"Empty\"/></Database></R>";
    const std::string result = Deploy(xml);
    // The server's own complaint about the empty column list.
    EXPECT_THAT(result, ::testing::HasSubstr("')'"));
    EXPECT_THAT(result, Not(::testing::HasSubstr(password.empty() ? "\x01" : password)));
    // The database statement before it has run and stays.
    EXPECT_THAT(ObjectsOf(sales), ::testing::IsEmpty());
}

TEST_F(DeploymentServerTest, RefusedLoginReturnsTheProvidersMessage) {
    const TestArguments arguments({server}, user, password + "-wrong");
    const std::string result =
        RunDeployment(files.Write("objects.xml", WorkedExample()), arguments);
    EXPECT_NE(result, "Success");
    EXPECT_NE(result, "");
}

}  // namespace
}  // namespace brindle::test
