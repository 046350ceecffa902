// Against a real SQL Server or Babelfish for PostgreSQL, the server of testsupport::SqlServerTest;
// skipped without it. Every database made here has a name of its own and is dropped afterwards. The
// checks ask only what both products answer alike (OBJECT_ID, DB_ID and @@VERSION ignore the case
// of names).
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <sstream>

#include <unistd.h>

#include <cstdlib>
#include <memory>
#include <string>
#include <vector>

#include "cli/brindle/BrindleCli.h"
#include "deploy/DeploymentObserver.h"
#include "deploy/DeploymentRun.h"
#include "platform/Error.h"
#include "platform/ado/Connection.h"
#include "platform/ado/OdbcConnection.h"
#include "platform/ado/Recordset.h"
#include "tests/deploy/BrindleServerTest.h"
#include "tests/deploy/TestArguments.h"

namespace brindle::test {
namespace {

using ::testing::Not;

class DeploymentServerTest : public BrindleServerTest {
protected:
    void SetUp() override {
        BrindleServerTest::SetUp();
        if (IsSkipped()) {
            return;
        }
        sales = OwnDatabase("BrindleTest", "Sales");
        audit = OwnDatabase("BrindleTest", "Audit");
    }

    void TearDown() override {
        // Dropped by the shared fixture, whether the test got as far as creating them or not.
        BrindleServerTest::TearDown();
        if (server.empty() || user.empty()) {
            return;
        }
        auto connection = OpenServer();
        for (const std::string& database : {sales, audit}) {
            EXPECT_FALSE(Exists(*connection, "SELECT 1 WHERE DB_ID(?) IS NOT NULL", database))
                << database << " was left behind";
        }
    }

    std::unique_ptr<platform::ado::Connection> OpenServer() const {
        auto connection = SqlServerConnectionFactory()();
        connection->Open({server, "", user, &Password()});
        return connection;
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

    //! Deploys `xml` and returns "name: outcome" for each object the run settled.
    std::vector<std::string> DeployObserved(const std::string& xml, std::string& result,
                                            const std::string& through) {
        struct Collector : DeploymentObserver {
            void ObjectSettled(const DeployedObject& object) override {
                settled.push_back(object.name + ": " + OutcomeText(object.outcome));
            }
            void RunFailed(const DeploymentFailure&) override {}
            std::vector<std::string> settled;
        } collector;
        const TestArguments arguments({through}, user, password);
        result = RunDeployment(files.Write("objects.xml", xml), arguments,
                               SqlServerConnectionFactory(), {false, &collector});
        return collector.settled;
    }

    //! The names of the objects of `database` that the run may have made.
    std::vector<std::string> ObjectsOf(const std::string& database) {
        auto connection = SqlServerConnectionFactory()();
        connection->Open({server, database, user, &Password()});
        std::vector<std::string> found;
        for (const char* name : {"Customer", "ListCustomers", "Entry"}) {
            if (Exists(*connection, "SELECT 1 WHERE OBJECT_ID(?) IS NOT NULL", name)) {
                found.emplace_back(name);
            }
        }
        return found;
    }

    FixtureDirectory files;
    std::string sales;
    std::string audit;
};

TEST_F(DeploymentServerTest, DeploysTheWorkedExampleAndThenChangesNothing) {
    std::string result;
    EXPECT_THAT(
        DeployObserved(WorkedExample(), result, server),
        ::testing::ElementsAre(sales + ": created", "Customer: created", "ListCustomers: created",
                               audit + ": created", "Entry: created"));
    ASSERT_EQ(result, "Success");
    EXPECT_THAT(ObjectsOf(sales), ::testing::ElementsAre("Customer", "ListCustomers"));
    EXPECT_THAT(ObjectsOf(audit), ::testing::ElementsAre("Entry"));

    // The second time, through "host,port", every existence query finds its object, whatever
    // case the server keeps.
    EXPECT_THAT(
        DeployObserved(WorkedExample(), result, serverWithPort),
        ::testing::ElementsAre(sales + ": existed", "Customer: existed", "ListCustomers: existed",
                               audit + ": existed", "Entry: existed"));
    EXPECT_EQ(result, "Success");
    EXPECT_THAT(ObjectsOf(sales), ::testing::ElementsAre("Customer", "ListCustomers"));
    EXPECT_THAT(ObjectsOf(audit), ::testing::ElementsAre("Entry"));
}

TEST_F(DeploymentServerTest, FailingStatementReturnsTheServersMessage) {
    const std::string xml =
        "<R><Database name=\"" + sales + "\"><Table name=\"Empty\"/></Database></R>";
    const std::string result = Deploy(xml);
    // The server's own complaint about the empty column list: "Incorrect syntax near ')'." from
    // SQL Server, "syntax error near '<EOF>' ..." from Babelfish.
    EXPECT_THAT(result, ::testing::HasSubstr("syntax"));
    EXPECT_THAT(result, Not(::testing::HasSubstr(password.empty() ? "\x01" : password)));
    // The database statement before it has run and stays.
    EXPECT_THAT(ObjectsOf(sales), ::testing::IsEmpty());
}

// Names that mean an object made earlier in the same run, as the server compares names: in
// another letter case, with its schema, and a procedure named as a table. None is made twice.
TEST_F(DeploymentServerTest, NamesOfObjectsMadeEarlierInTheRunFindThem) {
    const std::string xml = "<R><Database name=\"" + sales +
                            "\"><Table name=\"Customer\"><Field name=\"Id\" type=\"int\"/></Table>"
                            "<Table name=\"CUSTOMER\"><Field name=\"Id\" type=\"int\"/></Table>"
                            "<Table name=\"dbo.customer\"><Field name=\"Id\" type=\"int\"/></Table>"
                            "<Procedure name=\"customer\">SELECT 1</Procedure>"
                            "<Procedure name=\"ListCustomers\">SELECT Id FROM Customer</Procedure>"
                            "<Procedure name=\"LISTCUSTOMERS\">SELECT 2</Procedure>"
                            "<Procedure name=\"dbo.ListCustomers\">SELECT 3</Procedure>"
                            "</Database></R>";
    std::string result;
    EXPECT_THAT(DeployObserved(xml, result, server),
                ::testing::ElementsAre(sales + ": created", "Customer: created",
                                       "CUSTOMER: existed", "dbo.customer: existed",
                                       "customer: existed", "ListCustomers: created",
                                       "LISTCUSTOMERS: existed", "dbo.ListCustomers: existed"));
    EXPECT_EQ(result, "Success");
    EXPECT_THAT(ObjectsOf(sales), ::testing::ElementsAre("Customer", "ListCustomers"));
}

// What a user types: brindle-cli --server HOST --user U --file F, the password from
// BRINDLE_PASSWORD.
TEST_F(DeploymentServerTest, BrindleCliDeploysThroughTheServerTextAsTyped) {
    const std::string file = files.Write("objects.xml", WorkedExample());
    for (const std::string& through : {server, serverWithPort}) {
        ::setenv("BRINDLE_PASSWORD", password.c_str(), 1);
        std::ostringstream out;
        std::ostringstream err;
        const cli::BrindleCliEnvironment environment{SqlServerConnectionFactory(),
                                                     cli::ReadPassword, out, err};
        const std::vector<std::string> words{"brindle-cli", "--server", through, "--user",
                                             user,          "--file",   file};
        std::vector<const char*> argv;
        for (const std::string& word : words) {
            argv.push_back(word.c_str());
        }
        EXPECT_EQ(cli::RunBrindleCli(static_cast<int>(argv.size()), argv.data(), environment), 0)
            << through << ": " << out.str() << err.str();
        EXPECT_EQ(std::getenv("BRINDLE_PASSWORD"), nullptr);  // not left for child processes
    }
    EXPECT_THAT(ObjectsOf(sales), ::testing::ElementsAre("Customer", "ListCustomers"));
}

TEST_F(DeploymentServerTest, RefusedLoginReturnsTheProvidersMessage) {
    const TestArguments arguments({server}, user, password + "-wrong");
    const std::string result =
        RunDeployment(files.Write("objects.xml", WorkedExample()), arguments);
    EXPECT_NE(result, "Success");
    EXPECT_NE(result, "");
}

TEST_F(DeploymentServerTest, ConnectionTellsWhichProductItReachesOncePerOpen) {
    platform::ado::OdbcConnection connection;
    connection.Open({server, "", user, &Password()});
    // Babelfish says who it is in @@VERSION by default; SQL Server begins "Microsoft SQL Server".
    const bool babelfish =
        Exists(connection, "SELECT 1 WHERE @@VERSION LIKE ?", "Babelfish for PostgreSQL%");
    const auto expected = babelfish ? platform::ado::ServerProduct::Babelfish
                                    : platform::ado::ServerProduct::SqlServer;
    RecordProperty("product", babelfish ? "Babelfish" : "SQL Server");

    const std::uint64_t before = connection.StatementCount();
    EXPECT_EQ(connection.Product(), expected);
    EXPECT_EQ(connection.Product(), expected);
    EXPECT_EQ(connection.StatementCount(), before + 1);

    connection.Close();
    EXPECT_THROW(connection.Product(), platform::Error);
    connection.Open({server, "", user, &Password()});
    EXPECT_EQ(connection.Product(), expected);
    EXPECT_EQ(connection.StatementCount(), before + 2);
}

}  // namespace
}  // namespace brindle::test
