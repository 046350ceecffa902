/*
 * Runs RunDeployment against a recorded world of servers and checks three things: the text it
 * returns, the statements and events in their order, and the databases and objects the servers end
 * up with. A test names servers in the fixture's RecordingWorld, writes an XML description, and
 * starts the run with connections from world.Factory(); a CollectingObserver may listen in.
 * Expected SQL is built by small helpers near the top and compared as whole strings, so the
 * wording and order of statements are part of what is held fixed. SQL Server and Babelfish have
 * separate expected traces because the run questions them differently. World state carries over
 * between runs within a test, which is how the second-deploy tests work, so a loop that needs a
 * clean start replaces world and sets its password again.
 */
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <libxml/parser.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <functional>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "deploy/DeploymentObserver.h"
#include "deploy/DeploymentRun.h"
#include "deploy/DescriptionFile.h"
#include "platform/sqlserver/ApplicationLock.h"
#include "tests/deploy/RecordingConnection.h"
#include "tests/deploy/TestArguments.h"

namespace brindle::test {
namespace {

using ::testing::Contains;
using ::testing::Each;
using ::testing::ElementsAre;
using ::testing::ElementsAreArray;
using ::testing::HasSubstr;
using ::testing::IsEmpty;
using ::testing::Not;

// Spelled out in the expected open events built by ServerOpen, CatalogueOpen and LockOpen, so a
// test that uses those helpers has to log in under this name.
const std::string kUser = "deployer";
// Used twice: the fixture gives it to world, and Run gives it to the arguments of the deployment.
// Tests that replace world assign it again.
const std::string kPassword = "pw-Secret1";

// Event of a connection that opens without a database, such as "[none] open Provider=SQLOLEDB;Data
// Source=A;User Id=deployer". Events leave the password out; the full string is checked through
// world.openedStrings instead.
std::string ServerOpen(const std::string& server) {
    return "[none] open Provider=SQLOLEDB;Data Source=" + server + ";User Id=" + kUser;
}

// Event of a connection that opens in one database. The catalogue stands between the server and
// the user, and since events are compared as whole strings, that order matters.
std::string CatalogueOpen(const std::string& server, const std::string& database) {
    return "[none] open Provider=SQLOLEDB;Data Source=" + server + ";Initial Catalog=" + database +
           ";User Id=" + kUser;
}

//! The sixteen steps of one server's part of the worked example, on a server with neither
//! database.
std::vector<std::string> WorkedExampleTrace(const std::string& server) {
    // Databases and tables can be made from any connection because their statements name the
    // database, but CREATE PROCEDURE takes no database prefix, so the run closes and reopens
    // inside Sales before ListCustomers. Audit is then looked for and created from the Sales
    // connection. Audit has no procedures, yet its own connection is still opened and closed.
    return {
        ServerOpen(server),
        "[server connection] SELECT * FROM Master.DBO.sysDatabases WHERE Name=? | Sales",
        "[server connection] CREATE DATABASE Sales",
        "[server connection] SELECT * FROM Sales.DBO.sysObjects WHERE Name=? | Customer",
        "[server connection] CREATE TABLE Sales.DBO.Customer (CustomerID int NOT NULL,Name "
        "varchar(50) NULL)",
        "[server connection] close",
        CatalogueOpen(server, "Sales"),
        "[catalogue Sales] SELECT * FROM Sales.DBO.sysObjects WHERE Name=? | ListCustomers",
        "[catalogue Sales] CREATE PROCEDURE ListCustomers AS (SELECT CustomerID, Name FROM "
        "Customer)",
        "[catalogue Sales] SELECT * FROM Master.DBO.sysDatabases WHERE Name=? | Audit",
        "[catalogue Sales] CREATE DATABASE Audit",
        "[catalogue Sales] SELECT * FROM Audit.DBO.sysObjects WHERE Name=? | Entry",
        "[catalogue Sales] CREATE TABLE Audit.DBO.Entry (Line varchar(200) NOT NULL)",
        "[catalogue Sales] close",
        CatalogueOpen(server, "Audit"),
        "[catalogue Audit] close",
    };
}

// The log writes bound values after the statement, each behind " | ". Appending a name therefore
// gives a full entry, such as "SELECT DB_ID(?) | Sales".
const std::string kBabelfishDbQuery = "SELECT DB_ID(?) | ";
//! Read once per database, on its own connection, before its first object without a schema.
const std::string kSchemasQuery = "SELECT name FROM sys.schemas";

//! OBJECT_ID of each of `names` in each of `schemas`, the schemas of a database, in one row:
//! how Babelfish is asked about a database's tables, or its procedures, together.
std::string BabelfishObjectsQuery(const std::vector<std::string>& names,
                                  const std::vector<std::string>& schemas = {"dbo", "guest"}) {
    // Placeholders and values grow side by side, names in the outer loop and schemas in the inner
    // one, so the nth value belongs to the nth placeholder. For {"Customer"} and the default
    // schemas the result is "SELECT OBJECT_ID(?), OBJECT_ID(?) | [dbo].[Customer] |
    // [guest].[Customer]".
    std::string text = "SELECT ";
    std::string values;
    for (const std::string& name : names) {
        for (const std::string& schema : schemas) {
            // An empty values string marks the first pair, which takes no comma. This line has to
            // come before the one that appends to values, or the first pair would get a comma too.
            text += std::string(values.empty() ? "" : ", ") + "OBJECT_ID(?)";
            // Schema and name are bracketed separately, because OBJECT_ID parses its argument as a
            // possibly multi-part name.
            values += " | [" + schema + "].[" + name + "]";
        }
    }
    return text + values;
}

//! OBJECT_ID of the name in each of `schemas`: one object asked about on its own.
std::string BabelfishObjectQuery(const std::string& name,
                                 const std::vector<std::string>& schemas = {"dbo", "guest"}) {
    // For "P" in {"dbo"} this gives "SELECT 1 WHERE OBJECT_ID(?) IS NOT NULL | [dbo].[P]". The
    // opening "SELECT 1 WHERE" is what the Together tests use to tell these queries from the joint
    // ones.
    std::string text = "SELECT 1 WHERE ";
    std::string values;
    for (const std::string& schema : schemas) {
        // As in BabelfishObjectsQuery, values is still empty for the first schema alone, so OR
        // appears just between conditions.
        text += std::string(values.empty() ? "" : " OR ") + "OBJECT_ID(?) IS NOT NULL";
        values += " | [" + schema + "].[" + name + "]";
    }
    return text + values;
}

//! The worked example on a Babelfish server with neither database: the same objects in the same
//! order, the queries that Babelfish answers, and each database's connection opened before its
//! tables, since Babelfish creates a table only from its own database.
std::vector<std::string> BabelfishWorkedExampleTrace(const std::string& server) {
    // Tables and procedures are asked about in two separate queries, with the table creations
    // between them. Audit has no procedures, so it gets one object query. CREATE DATABASE Audit
    // still goes out on the Sales connection, since Audit cannot be opened before it exists.
    return {
        ServerOpen(server),
        "[server connection] " + kBabelfishDbQuery + "Sales",
        "[server connection] CREATE DATABASE Sales",
        "[server connection] close",
        CatalogueOpen(server, "Sales"),
        "[catalogue Sales] " + kSchemasQuery,
        "[catalogue Sales] " + BabelfishObjectsQuery({"Customer"}),
        "[catalogue Sales] CREATE TABLE Sales.DBO.Customer (CustomerID int NOT NULL,Name "
        "varchar(50) NULL)",
        "[catalogue Sales] " + BabelfishObjectsQuery({"ListCustomers"}),
        "[catalogue Sales] CREATE PROCEDURE ListCustomers AS (SELECT CustomerID, Name FROM "
        "Customer)",
        "[catalogue Sales] " + kBabelfishDbQuery + "Audit",
        "[catalogue Sales] CREATE DATABASE Audit",
        "[catalogue Sales] close",
        CatalogueOpen(server, "Audit"),
        "[catalogue Audit] " + kSchemasQuery,
        "[catalogue Audit] " + BabelfishObjectsQuery({"Entry"}),
        "[catalogue Audit] CREATE TABLE Audit.DBO.Entry (Line varchar(200) NOT NULL)",
        "[catalogue Audit] close",
    };
}

//! Collects what a run tells its observer.
class CollectingObserver : public DeploymentObserver {
public:
    // Flattens an object to one line, such as "A table Sales/Customer: created". A database is
    // reported with itself as its database, hence "A database Sales/Sales: existed". Tests compare
    // these lines literally and also cut them at the slash.
    void ObjectSettled(const DeployedObject& object) override {
        objects.push_back(object.server + " " + KindText(object.kind) + " " + object.database +
                          "/" + object.name + ": " + OutcomeText(object.outcome));
        // Pushed in the same call as the line above, which keeps the two vectors parallel.
        statements.push_back(object.statement);
    }
    // Keeps a copy, so that tests can read the server, step and description after the run has
    // returned.
    void RunFailed(const DeploymentFailure& failure) override { failures.push_back(failure); }

    // In the order in which the run settled the objects; a database comes before what it contains.
    std::vector<std::string> objects;
    // Entry i belongs to objects[i]. In a dry run it holds the statement that would have been
    // sent.
    std::vector<std::string> statements;
    // A call that fails while deploying or while checking the description adds one entry. An
    // unusable file adds none, as UnusableFileTest checks.
    std::vector<DeploymentFailure> failures;
};

// GoogleTest builds a new fixture object for each test, so world and files start fresh there.
// Within one test both persist from one Run to the next.
class DeploymentRunTest : public ::testing::Test {
protected:
    // Set here so that ordinary tests can go straight to naming servers. Assigning a new
    // RecordingWorld later discards this value.
    DeploymentRunTest() { world.password = kPassword; }

    // Writes the description, runs it on the listed servers and returns the result text. The world
    // is left as it was, so a second call meets whatever the first one created.
    std::string Run(const std::string& xml, const std::vector<std::string>& servers,
                    const DeploymentOptions& options = {}) {
        const TestArguments arguments(servers, kUser, kPassword);
        // The file name is the same on each call, so a later Run replaces the earlier description.
        // Tests that need the arguments afterwards, or another user or password, call
        // RunDeployment themselves.
        return RunDeployment(files.Write("objects.xml", xml), arguments, world.Factory(), options);
    }

    FixtureDirectory files;
    // Holds the servers' state and the logs of what was sent. Tests that deploy twice either clear
    // the logs or remember their length, so as to look at the second run alone.
    RecordingWorld world;
};

TEST_F(DeploymentRunTest, WorkedExampleFollowsTheStepTableOnEveryServer) {
    // Indexing by name is enough to create the server. Its defaults are no databases and the SQL
    // Server dialect.
    world.servers["A"];
    world.servers["B"];

    EXPECT_EQ(Run(kWorkedExample, {"A", "B"}), "Success");

    // B's sixteen steps follow A's without mixing: servers are worked through one after the other
    // in list order.
    std::vector<std::string> expected = WorkedExampleTrace("A");
    const std::vector<std::string> second = WorkedExampleTrace("B");
    expected.insert(expected.end(), second.begin(), second.end());
    EXPECT_THAT(world.events, ElementsAreArray(expected));
    // The full strings, password included and last, as the connection receives them.
    EXPECT_EQ(world.openedStrings.at(0),
              "Provider=SQLOLEDB;Data Source=A;User Id=deployer;Password=pw-Secret1");
    // The second open is the move into Sales. The catalogue comes before the user, and the
    // password stays last.
    EXPECT_EQ(world.openedStrings.at(1),
              "Provider=SQLOLEDB;Data Source=A;Initial Catalog=Sales;User Id=deployer;"
              "Password=pw-Secret1");
    // One connection object serves both servers. It is opened and closed three times on each, so
    // six opens go through it.
    EXPECT_EQ(world.connectionsMade, 1);
    // The run has released its connection by the time it returns.
    EXPECT_EQ(world.connectionsAlive, 0);
    for (const char* server : {"A", "B"}) {
        const ServerState& state = world.servers[server];
        // The names come out in alphabetical order and not in that of creation, which is why Audit
        // precedes Sales although Sales was made first.
        EXPECT_THAT(state.databases, ElementsAre("Audit", "Sales"));
        EXPECT_THAT(state.objects.at("Sales"), ElementsAre("Customer", "ListCustomers"));
        EXPECT_THAT(state.objects.at("Audit"), ElementsAre("Entry"));
    }
}

TEST_F(DeploymentRunTest, EachServerGetsTheDialectOfItsOwnProduct) {
    // A SQL Server between two Babelfish servers: the dialect is chosen per server, not per call.
    world.servers["A"].babelfish = true;
    // Left at its defaults, which makes this one the SQL Server.
    world.servers["B"];
    world.servers["C"].babelfish = true;

    EXPECT_EQ(Run(kWorkedExample, {"A", "B", "C"}), "Success");

    // The question about the product is logged in productQueries and not in events, so the
    // expected traces do not contain it.
    std::vector<std::string> expected = BabelfishWorkedExampleTrace("A");
    // Appended in server order. B's trace in the middle shows that the dialect changes over from A
    // and back again for C.
    for (const auto& trace : {WorkedExampleTrace("B"), BabelfishWorkedExampleTrace("C")}) {
        expected.insert(expected.end(), trace.begin(), trace.end());
    }
    EXPECT_THAT(world.events, ElementsAreArray(expected));
    // Asked once per server, on its server connection.
    EXPECT_THAT(world.productQueries, ElementsAre("[server connection] A", "[server connection] B",
                                                  "[server connection] C"));
    for (const char* server : {"A", "B", "C"}) {
        const ServerState& state = world.servers[server];
        EXPECT_THAT(state.databases, ElementsAre("Audit", "Sales"));
        EXPECT_THAT(state.objects.at("Sales"), ElementsAre("Customer", "ListCustomers"));
        EXPECT_THAT(state.objects.at("Audit"), ElementsAre("Entry"));
    }
}

// Customer appears in two schemas on purpose: a lookup by bare name would take one table for the
// other.
const char* const kQualified = R"(<R><Database name="Sales">
  <Table name="dbo.Customer"><Field name="Id" type="int"/></Table>
  <Table name="Archive.Customer"><Field name="Id" type="int"/></Table>
  <Procedure name="dbo.ListCustomers">SELECT Id FROM dbo.Customer</Procedure>
</Database></R>)";

// A file that names owners once created objects named "dbo.Customer" and never found them
// again, so its second deploy failed; now the second deploy finds everything.
TEST_F(DeploymentRunTest, OwnerQualifiedObjectsAreFoundByTheNextDeploy) {
    // Both dialects go through the same steps and have to leave the same objects behind; the
    // number of queries is what differs.
    for (const bool babelfish : {false, true}) {
        SCOPED_TRACE(babelfish ? "Babelfish" : "SQL Server");
        // Without a new world the second pass would find the objects that the first pass had made.
        // The password goes with the old world and is set again.
        world = RecordingWorld();
        world.password = kPassword;
        world.servers["A"].babelfish = babelfish;

        ASSERT_EQ(Run(kQualified, {"A"}), "Success");
        // The recorded server keeps a dbo object under its bare name and another schema's as
        // "[schema].[name]", so both Customer tables have entries. The bracketed one is last
        // because '[' sorts after the capital letters.
        EXPECT_THAT(world.servers["A"].objects["Sales"],
                    ElementsAre("Customer", "ListCustomers", "[Archive].[Customer]"));
        // Marks where the first deploy's statements end, so that the second can be looked at
        // alone.
        const std::size_t first = world.statements.size();
        ASSERT_EQ(Run(kQualified, {"A"}), "Success");
        // On SQL Server the second deploy sends four queries: the database, two tables and the
        // procedure. On Babelfish it is three, since both tables share one query.
        const std::vector<std::string> second(world.statements.begin() + first,
                                              world.statements.end());
        // The existence queries only: Babelfish asks about both tables at once.
        EXPECT_EQ(second.size(), babelfish ? 3u : 4u);
        // The count alone would not show what kind of statements were sent, so each is also
        // checked for a creation.
        for (const std::string& statement : second) {
            EXPECT_THAT(statement, Not(HasSubstr("CREATE")));
        }
    }
}

TEST_F(DeploymentRunTest, BabelfishFindsOwnerQualifiedObjectsWhateverTheirCase) {
    // The reference stays usable because this test does not replace world.
    ServerState& server = world.servers["A"];
    server.babelfish = true;
    // The file says "Sales". Babelfish is asked with DB_ID, which has to match in spite of the
    // different case.
    server.databases = {"sales"};
    // The schema part differs in case as well: "[ARCHIVE].[customer]" has to answer for
    // Archive.Customer.
    server.objects["sales"] = {"CUSTOMER", "[ARCHIVE].[customer]", "listcustomers"};

    EXPECT_EQ(Run(kQualified, {"A"}), "Success");

    // A schema named by the file needs no list of the database's schemas.
    EXPECT_THAT(world.Statements(),
                ElementsAre(kBabelfishDbQuery + "Sales",
                            "SELECT OBJECT_ID(?), OBJECT_ID(?) | [dbo].[Customer] | "
                            "[Archive].[Customer]",
                            BabelfishObjectsQuery({"ListCustomers"}, {"dbo"})));
}

TEST_F(DeploymentRunTest, FailureToIdentifyTheServerEndsTheCallBeforeAnyStatement) {
    // Makes the question about the product fail, which comes after the login and before any other
    // statement.
    world.servers["A"].productError = "The SELECT permission was denied.";
    world.servers["B"];
    CollectingObserver observer;

    // The braces fill DeploymentOptions in order: dryRun, then the observer. Most tests below use
    // this short form.
    EXPECT_EQ(Run(kWorkedExample, {"A", "B"}, {false, &observer}),
              "The SELECT permission was denied.");

    // The open of A is the one event. The failing question is not logged among the events, and B
    // is not contacted.
    EXPECT_THAT(world.events, ElementsAre(ServerOpen("A")));
    ASSERT_EQ(observer.failures.size(), 1u);
    // The step is a description here, whereas for a failing statement it is the statement's own
    // text.
    EXPECT_EQ(observer.failures[0].step, "identify the server");
    EXPECT_EQ(world.connectionsAlive, 0);
}

TEST_F(DeploymentRunTest, BabelfishFindsObjectsWhateverTheirCase) {
    // Made by someone else with other spellings; Babelfish's views show them lower-cased.
    ServerState& server = world.servers["A"];
    // Had the run compared names by exact spelling, it would take Sales and its objects for
    // missing and try to create them.
    server.babelfish = true;
    server.databases = {"SALES", "audit"};
    // One name is all lower case and the other all upper case, while the file writes Customer and
    // ListCustomers.
    server.objects["SALES"] = {"customer", "LISTCUSTOMERS"};
    server.objects["audit"] = {"Entry"};

    EXPECT_EQ(Run(kWorkedExample, {"A"}), "Success");

    // Seven queries and no creation. The queries carry the file's spelling, not the server's;
    // matching the two is left to the server.
    EXPECT_THAT(
        world.Statements(),
        ElementsAre(kBabelfishDbQuery + "Sales", kSchemasQuery, BabelfishObjectsQuery({"Customer"}),
                    BabelfishObjectsQuery({"ListCustomers"}), kBabelfishDbQuery + "Audit",
                    kSchemasQuery, BabelfishObjectsQuery({"Entry"})));
}

TEST_F(DeploymentRunTest, BabelfishFailureEndsTheCallOnTheDatabasesOwnConnection) {
    // Empty has no fields, so its CREATE TABLE has empty parentheses and is refused. The procedure
    // and the Audit database come after it in the walk and have to stay untouched.
    const std::string xml =
        R"(<R><Database name="Sales"><Table name="Empty"/><Procedure name="P">SELECT 1</Procedure>
           </Database><Database name="Audit"/></R>)";
    world.servers["A"].babelfish = true;
    CollectingObserver observer;

    EXPECT_EQ(Run(xml, {"A"}, {false, &observer}),
              "syntax error near '<EOF>' at line 1 and character position 31");

    // On Babelfish the failing table statement runs inside Sales. The same failure on SQL Server
    // shows up on the server connection, as in TableWithoutFieldsFailsOnlyWhenItMustBeCreated.
    EXPECT_EQ(world.events.back(), "[catalogue Sales] CREATE TABLE Sales.DBO.Empty ()");
    ASSERT_EQ(observer.failures.size(), 1u);
    EXPECT_EQ(observer.failures[0].step, "CREATE TABLE Sales.DBO.Empty ()");
    // Sales was created before the failure and stays; the run undoes nothing. Audit was not
    // reached.
    EXPECT_THAT(world.servers["A"].databases, ElementsAre("Sales"));
    EXPECT_EQ(world.connectionsAlive, 0);
}

TEST_F(DeploymentRunTest, BabelfishDryRunMovesToAnExistingDatabaseBeforeItsTables) {
    world.servers["A"].babelfish = true;
    // Sales exists but has no tables, so the dry run has a real database to move into and missing
    // objects to ask about there.
    world.servers["A"].databases = {"Sales"};

    EXPECT_EQ(Run(kWorkedExample, {"A"}, {true, nullptr}), "Success");

    // Audit is asked about and found missing. A dry run does not create it, so there is no
    // database to open, and the trace ends with the close of Sales.
    EXPECT_THAT(
        world.events,
        ElementsAre(ServerOpen("A"), "[server connection] " + kBabelfishDbQuery + "Sales",
                    "[server connection] close", CatalogueOpen("A", "Sales"),
                    "[catalogue Sales] " + kSchemasQuery,
                    "[catalogue Sales] " + BabelfishObjectsQuery({"Customer"}),
                    "[catalogue Sales] " + BabelfishObjectsQuery({"ListCustomers"}),
                    "[catalogue Sales] " + kBabelfishDbQuery + "Audit", "[catalogue Sales] close"));
}

// Babelfish is asked about a database's tables together, and then about its procedures; the
// answers must stay those that one query per object, sent just before each, would give.
struct TogetherCase {
    // Shown by PrintTo when a case is listed or fails.
    const char* name;
    //! The objects of database Sales (which exists) before the run; see ServerState::objects.
    std::set<std::string> existing;
    //! The Table and Procedure elements of Sales.
    const char* objects;
    // Passed on as the dryRun option. It matters for names given twice, since a dry run leaves no
    // object behind for the second name to find.
    bool dryRun;
    //! "name: outcome" of each table and procedure, in order.
    std::vector<std::string> outcomes;
    //! The queries of one object on its own: where the answer together could not say.
    std::vector<std::string> alone;
};

// GoogleTest finds this overload by argument-dependent lookup, so it has to stay in the namespace
// of TogetherCase. It prints the case's name in place of the raw bytes.
void PrintTo(const TogetherCase& c, std::ostream* os) {
    *os << c.name;
}

// Adds the parameter to the common fixture, so files, world and Run are available in the
// parameterised test as well.
class BabelfishTogetherTest : public DeploymentRunTest,
                              public ::testing::WithParamInterface<TogetherCase> {};

// Compares two things for each case: the outcomes, which have to match what separate queries would
// have found, and the separate queries themselves, which may appear just where the joint answer
// was not enough.
TEST_P(BabelfishTogetherTest, AnswersAsOneQueryPerObjectWould) {
    const TogetherCase& c = GetParam();
    ServerState& server = world.servers["A"];
    server.babelfish = true;
    // With Sales in place the run goes straight to its objects, and the cases need not mention the
    // database.
    server.databases = {"Sales"};
    server.objects["Sales"] = c.existing;
    CollectingObserver observer;

    // Asserted and not just expected, because the comparisons below mean nothing if the run
    // stopped halfway.
    ASSERT_EQ(Run(std::string("<R><Database name=\"Sales\">") + c.objects + "</Database></R>",
                  {"A"}, {c.dryRun, &observer}),
              "Success");

    std::vector<std::string> outcomes;
    for (const std::string& object : observer.objects) {
        // rfind with position 0 matches at the start of the string alone, which makes it a "starts
        // with" test. The database's own line is dropped; the cases leave it out.
        if (object.rfind("A database", 0) != 0) {
            // Cuts after the first slash: "A table Sales/Archive.Customer: created" becomes
            // "Archive.Customer: created". A schema's line becomes "Archive: existed" and is kept,
            // so cases with a schema other than dbo list it too.
            outcomes.push_back(object.substr(object.find('/') + 1));
        }
    }
    EXPECT_THAT(outcomes, ElementsAreArray(c.outcomes));
    std::vector<std::string> alone;
    for (const std::string& statement : world.Statements()) {
        // Queries on a single object start with "SELECT 1 WHERE OBJECT_ID", joint ones with
        // "SELECT OBJECT_ID", so this prefix separates them.
        if (statement.rfind("SELECT 1 WHERE OBJECT_ID", 0) == 0) {
            alone.push_back(statement);
        }
    }
    EXPECT_THAT(alone, ElementsAreArray(c.alone));
}

INSTANTIATE_TEST_SUITE_P(
    Cases, BabelfishTogetherTest,
    ::testing::Values(
        // Made earlier in the run counts as existing, in any letter case and under dbo.
        TogetherCase{"TableNamedTwice",
                     {},
                     R"(<Table name="Customer"><Field name="Id" type="int"/></Table>
                        <Table name="CUSTOMER"><Field name="Id" type="int"/></Table>
                        <Table name="dbo.customer"><Field name="Id" type="int"/></Table>)",
                     false,
                     {"Customer: created", "CUSTOMER: existed", "dbo.customer: existed"},
                     {}},
        // The procedures are asked about after the tables are made: the server finds the table.
        TogetherCase{"ProcedureNamedAsATableJustMade",
                     {},
                     R"(<Table name="Customer"><Field name="Id" type="int"/></Table>
                        <Procedure name="customer">SELECT 1</Procedure>)",
                     false,
                     {"Customer: created", "customer: existed"},
                     {}},
        // A procedure without a schema lands in the login's default schema, which is not known
        // here: whether dbo.P means it is the server's to say.
        TogetherCase{"ProcedureNamedTwice",
                     {},
                     R"(<Procedure name="P">SELECT 1</Procedure>
                        <Procedure name="p">SELECT 2</Procedure>
                        <Procedure name="dbo.P">SELECT 3</Procedure>)",
                     false,
                     {"P: created", "p: existed", "dbo.P: existed"},
                     {BabelfishObjectQuery("P", {"dbo"})}},
        // A schema named keeps its meaning; a name without one means any schema's.
        TogetherCase{"QualifiedNamesKeepTheirSchema",
                     {"[Archive].[Old]"},
                     R"(<Table name="Archive.Customer"><Field name="Id" type="int"/></Table>
                        <Table name="dbo.Customer"><Field name="Id" type="int"/></Table>
                        <Table name="Customer"><Field name="Id" type="int"/></Table>
                        <Table name="ARCHIVE.customer"><Field name="Id" type="int"/></Table>
                        <Table name="Old"><Field name="Id" type="int"/></Table>)",
                     false,
                     {"Archive: existed", "Archive.Customer: created", "dbo.Customer: created",
                      "Customer: existed", "ARCHIVE.customer: existed", "Old: existed"},
                     {}},
        TogetherCase{"MissingSchemaMeansMissing",
                     {"Customer"},
                     R"(<Table name="Nowhere.Customer"><Field name="Id" type="int"/></Table>)",
                     true,
                     {"Nowhere: would be created", "Nowhere.Customer: would be created"},
                     {}},
        // Another script's letters are compared by the server's collation, not here: once
        // something was made, such a name, and any name after such a creation, asks alone.
        TogetherCase{"NonAsciiNameAfterACreationAsksOnItsOwn",
                     {},
                     R"(<Table name="Größe"><Field name="Id" type="int"/></Table>
                        <Table name="GRÖßE"><Field name="Id" type="int"/></Table>
                        <Table name="Other"><Field name="Id" type="int"/></Table>)",
                     false,
                     {"Größe: created", "GRÖßE: created", "Other: created"},
                     {BabelfishObjectQuery("GRÖßE"), BabelfishObjectQuery("Other")}},
        TogetherCase{"NonAsciiNameBeforeAnyCreationIsAnsweredTogether",
                     {"Größe"},
                     R"(<Table name="Größe"><Field name="Id" type="int"/></Table>
                        <Table name="Neu"><Field name="Id" type="int"/></Table>
                        <Table name="NEU"><Field name="Id" type="int"/></Table>)",
                     false,
                     {"Größe: existed", "Neu: created", "NEU: existed"},
                     {}},
        // A dry run makes nothing, so a name given twice would be created twice.
        TogetherCase{"DryRunNamesTwiceWouldCreateBoth",
                     {},
                     R"(<Table name="Customer"><Field name="Id" type="int"/></Table>
                        <Table name="CUSTOMER"><Field name="Id" type="int"/></Table>)",
                     true,
                     {"Customer: would be created", "CUSTOMER: would be created"},
                     {}}));

// Two schemas double the number of values, so the limit on names per query falls at 250 tables,
// not at 500. The answers from both queries have to be matched back to the right tables.
TEST_F(DeploymentRunTest, BabelfishAsksAboutManyObjectsInQueriesOfAtMost500Names) {
    // 260 tables in two schemas: 520 names, the last 20 in a second query. T255 exists in guest,
    // named by the second query only.
    ServerState& server = world.servers["A"];
    server.babelfish = true;
    server.databases = {"Sales"};
    // T3 is in dbo, since it is stored under its bare name, and is answered by the first query.
    // T255 is found through its guest value, so both schemas and both queries are put to use.
    server.objects["Sales"] = {"T3", "[guest].[T255]"};
    std::string xml = "<R><Database name=\"Sales\">";
    std::vector<std::string> names;
    // Produces T0 to T259. The names are kept in a vector so that the expected queries can be
    // built from the same list.
    for (int i = 0; i < 260; ++i) {
        names.push_back("T" + std::to_string(i));
        xml += "<Table name=\"" + names.back() + "\"><Field name=\"Id\" type=\"int\"/></Table>";
    }
    CollectingObserver observer;

    ASSERT_EQ(Run(xml + "</Database></R>", {"A"}, {false, &observer}), "Success");

    // Creations are filtered out, which leaves the order of the questions to compare.
    std::vector<std::string> queries;
    for (const std::string& statement : world.Statements()) {
        if (statement.rfind("CREATE", 0) != 0) {
            queries.push_back(statement);
        }
    }
    // The first query holds 250 names times 2 schemas, that is 500 values; the second holds the
    // remaining 10 names, 20 values. The schemas are read once, although two queries use them.
    EXPECT_THAT(queries, ElementsAre(kBabelfishDbQuery + "Sales", kSchemasQuery,
                                     BabelfishObjectsQuery({names.begin(), names.begin() + 250}),
                                     BabelfishObjectsQuery({names.begin() + 250, names.end()})));
    // Entry 0 is the database, so table Tn stands at index 1 + n and T3 at index 4.
    EXPECT_EQ(observer.objects.at(1 + 3), "A table Sales/T3: existed");
    // The sixth table of the second query (255 - 250 = 5, counted from 0). A mix-up in the offset
    // of the second query would mark another table as existing.
    EXPECT_EQ(observer.objects.at(1 + 255), "A table Sales/T255: existed");
    // 260 tables less the two that existed. The database is reported as existing and does not add
    // to the count.
    EXPECT_EQ(std::count_if(observer.objects.begin(), observer.objects.end(),
                            [](const std::string& o) { return o.ends_with(": created"); }),
              258);
}

TEST_F(DeploymentRunTest, BabelfishRefusingTheQueryTogetherEndsTheCallThere) {
    ServerState& server = world.servers["A"];
    server.babelfish = true;
    server.databases = {"Sales"};
    // The statement without its bound values, since rejects and the reported step go by the
    // statement text alone. Two placeholders are one table in dbo and guest, so this is the
    // question about Customer.
    const std::string together = "SELECT OBJECT_ID(?), OBJECT_ID(?)";
    server.rejects[together] = "permission denied for function object_id";
    CollectingObserver observer;

    EXPECT_EQ(Run(kWorkedExample, {"A"}, {false, &observer}),
              "permission denied for function object_id");

    ASSERT_EQ(observer.failures.size(), 1u);
    EXPECT_EQ(observer.failures[0].step, together);
    // The database had been settled before the joint query was sent. No table was reported,
    // because none had an answer yet.
    EXPECT_THAT(observer.objects, ElementsAre("A database Sales/Sales: existed"));
}

// Deploys twice and looks at the second run: whatever the file describes is found, and the servers
// stay as they were.
TEST_F(DeploymentRunTest, WhenEverythingExistsOnlyTheExistenceQueriesRun) {
    world.servers["A"];
    ASSERT_EQ(Run(kWorkedExample, {"A"}), "Success");
    // A copy and not a reference, since the second run works on the same server and a reference
    // would show its changes on both sides of the comparison.
    const ServerState before = world.servers["A"];
    // Clears the logs but keeps the servers, so what follows sees the second run alone on a server
    // that has everything.
    world.events.clear();
    world.statements.clear();

    EXPECT_EQ(Run(kWorkedExample, {"A"}), "Success");

    // One query for each object of the file and nothing else; the queries keep the order in which
    // the first run made the objects.
    EXPECT_THAT(world.Statements(),
                ElementsAre("SELECT * FROM Master.DBO.sysDatabases WHERE Name=? | Sales",
                            "SELECT * FROM Sales.DBO.sysObjects WHERE Name=? | Customer",
                            "SELECT * FROM Sales.DBO.sysObjects WHERE Name=? | ListCustomers",
                            "SELECT * FROM Master.DBO.sysDatabases WHERE Name=? | Audit",
                            "SELECT * FROM Audit.DBO.sysObjects WHERE Name=? | Entry"));
    // Guards against a change that the statement list would not show, by comparing the server's
    // state as well.
    EXPECT_EQ(world.servers["A"].databases, before.databases);
    EXPECT_EQ(world.servers["A"].objects, before.objects);
}

TEST_F(DeploymentRunTest, ExistingObjectsOfAnyKindAreLeftAlone) {
    // A procedure named like a table, and a table whose columns differ from the file's.
    ServerState& server = world.servers["A"];
    server.databases = {"Sales", "Audit"};
    // Just names are set, with no kind and no columns. A match by name is enough for an ordinary
    // deploy to leave an object alone; comparing columns is the drift check's task.
    server.objects["Sales"] = {"Customer", "ListCustomers"};
    server.objects["Audit"] = {"Entry"};

    EXPECT_EQ(Run(kWorkedExample, {"A"}), "Success");

    for (const std::string& statement : world.Statements()) {
        EXPECT_THAT(statement, Not(HasSubstr("CREATE")));
    }
}

// The servers before the refusing one keep what they were given, and those after it are not
// contacted.
TEST_F(DeploymentRunTest, SecondOfThreeServersRefusingTheLoginEndsTheCall) {
    world.servers["A"];
    // The open is still logged when the login is refused, and the connection reports the error
    // text that the run returns.
    world.servers["B"].refusesLogin = true;
    world.servers["C"];
    const TestArguments arguments({"A", "B", "C"}, kUser, kPassword);

    // Called directly and not through Run, because the test looks into arguments afterwards.
    const std::string result =
        RunDeployment(files.Write("objects.xml", kWorkedExample), arguments, world.Factory());

    EXPECT_EQ(result, "Login failed for user 'deployer'.");
    EXPECT_THAT(world.servers["A"].databases, ElementsAre("Audit", "Sales"));
    // Nothing follows the refused open: the run neither retries nor moves on to C.
    EXPECT_EQ(world.events.back(), ServerOpen("B"));
    // The server list is read one entry at a time, when its turn comes. Index 2 was not asked for
    // because the call had ended at index 1.
    EXPECT_THAT(arguments.serversRead, ElementsAre(0, 1));
    EXPECT_THAT(world.servers["C"].databases, IsEmpty());
}

TEST_F(DeploymentRunTest, RefusedDatabaseCreationEndsTheCallThere) {
    // The key is the exact statement, the value the error the server answers with. Other
    // statements still succeed.
    world.servers["A"].rejects["CREATE DATABASE Sales"] =
        "CREATE DATABASE permission denied in database 'master'.";

    // B is in the list but has no entry in world, as the run must stop before it gets there.
    EXPECT_EQ(Run(kWorkedExample, {"A", "B"}),
              "CREATE DATABASE permission denied in database 'master'.");

    // No close is logged after the refused statement, in contrast to a successful run.
    EXPECT_EQ(world.events.back(), "[server connection] CREATE DATABASE Sales");
    EXPECT_THAT(world.servers["A"].databases, IsEmpty());
    // The connection was left open by the run and closed only by its release.
    EXPECT_EQ(world.connectionsAlive, 0);
}

TEST_F(DeploymentRunTest, TableWithoutFieldsFailsOnlyWhenItMustBeCreated) {
    // A table element without fields is valid in the file. It becomes a statement with empty
    // parentheses, which the server refuses.
    const std::string xml =
        R"(<Objects><Database name="Sales"><Table name="Empty"/></Database></Objects>)";
    world.servers["A"];

    // The first run creates Sales and then fails at the table. Sales stays, and the second half of
    // the test builds on that.
    EXPECT_EQ(Run(xml, {"A"}), "Incorrect syntax near ')'.");
    EXPECT_EQ(world.events.back(), "[server connection] CREATE TABLE Sales.DBO.Empty ()");

    // Once the table exists no CREATE TABLE is needed, so the missing fields do no harm.
    world.servers["A"].objects["Sales"].insert("Empty");
    EXPECT_EQ(Run(xml, {"A"}), "Success");
}

TEST_F(DeploymentRunTest, ObserverHearsEveryObjectAndTheFailingStatement) {
    // Sales exists without objects, which gives the observer both outcomes, "existed" and
    // "created", before the failure.
    world.servers["A"].databases = {"Sales"};
    world.servers["A"].rejects["CREATE DATABASE Audit"] = "Audit refused";
    CollectingObserver observer;

    EXPECT_EQ(Run(kWorkedExample, {"A"}, {false, &observer}), "Audit refused");

    // Audit is missing from this list because its creation failed; it is reported through
    // RunFailed instead. An object is settled once its outcome is known.
    EXPECT_THAT(observer.objects,
                ElementsAre("A database Sales/Sales: existed", "A table Sales/Customer: created",
                            "A procedure Sales/ListCustomers: created"));
    ASSERT_EQ(observer.failures.size(), 1u);
    // The failure names the server, the statement and the server's own words. The description is
    // the same text that the call returns.
    EXPECT_EQ(observer.failures[0].server, "A");
    EXPECT_EQ(observer.failures[0].step, "CREATE DATABASE Audit");
    EXPECT_EQ(observer.failures[0].description, "Audit refused");
}

TEST_F(DeploymentRunTest, DryRunQueriesButSendsNoCreationStatement) {
    // Sales exists without its table; Audit is missing, so nothing below it can be asked about.
    world.servers["A"].databases = {"Sales"};
    // Needed because the call returns just "Success"; what a dry run found out reaches the caller
    // through the observer.
    CollectingObserver observer;

    EXPECT_EQ(Run(kWorkedExample, {"A"}, {true, &observer}), "Success");

    // Sales exists, so the run moves into it as a real deploy would. Audit is missing and stays
    // so, hence no query for Entry and no open of Audit.
    EXPECT_THAT(world.events,
                ElementsAre(ServerOpen("A"),
                            "[server connection] SELECT * FROM Master.DBO.sysDatabases WHERE "
                            "Name=? | Sales",
                            "[server connection] SELECT * FROM Sales.DBO.sysObjects WHERE Name=? "
                            "| Customer",
                            "[server connection] close", CatalogueOpen("A", "Sales"),
                            "[catalogue Sales] SELECT * FROM Sales.DBO.sysObjects WHERE Name=? | "
                            "ListCustomers",
                            "[catalogue Sales] SELECT * FROM Master.DBO.sysDatabases WHERE Name=? "
                            "| Audit",
                            "[catalogue Sales] close"));
    // Entry is reported without having been asked about: in a database that is missing, its
    // objects have to be missing as well.
    EXPECT_THAT(observer.objects, ElementsAre("A database Sales/Sales: existed",
                                              "A table Sales/Customer: would be created",
                                              "A procedure Sales/ListCustomers: would be created",
                                              "A database Audit/Audit: would be created",
                                              "A table Audit/Entry: would be created"));
    // Index 4 is the table Entry. The observer gets the complete statement although it was not
    // sent, so a dry run can be used to show the SQL.
    EXPECT_EQ(observer.statements.at(4),
              "CREATE TABLE Audit.DBO.Entry (Line varchar(200) NOT NULL)");
    // Audit was reported as "would be created", and the server still has just the database it
    // began with.
    EXPECT_THAT(world.servers["A"].databases, ElementsAre("Sales"));
}

// The order of the columns here is also the order of values in the rows given to
// ServerState::columns further down.
const std::string kColumnsSelect =
    "SELECT COLUMN_NAME, DATA_TYPE, CHARACTER_MAXIMUM_LENGTH, NUMERIC_PRECISION, NUMERIC_SCALE, "
    "IS_NULLABLE FROM ";
// Kept apart from the SELECT part so that a database prefix can be put between them: "Sales."
// before INFORMATION_SCHEMA on SQL Server, nothing on Babelfish.
const std::string kColumnsWhere =
    "INFORMATION_SCHEMA.COLUMNS WHERE TABLE_SCHEMA=? AND TABLE_NAME=? ORDER BY ORDINAL_POSITION";

// A drift check reads the columns of each table that exists, in its schema (dbo when the file
// names none), and sends nothing that changes the server, on either product.
TEST_F(DeploymentRunTest, DriftCheckReadsTheColumnsOfExistingTablesOnly) {
    // Covers the cases in turn: a table that differs, one in another schema that agrees, one that
    // is missing, a missing procedure, and a whole database that is missing.
    const std::string xml = R"(<R><Database name="Sales">
        <Table name="Customer"><Field name="Id" type="int NOT NULL"/>
          <Field name="Name" type="varchar(50) NULL"/></Table>
        <Table name="Archive.Orders"><Field name="Id" type="int"/></Table>
        <Table name="Gone"><Field name="Id" type="int"/></Table>
        <Procedure name="ListCustomers">SELECT 1</Procedure>
      </Database><Database name="Audit"><Table name="Entry"><Field name="L" type="int"/></Table>
      </Database></R>)";
    for (const bool babelfish : {false, true}) {
        SCOPED_TRACE(babelfish ? "Babelfish" : "SQL Server");
        // A new world for each product, so that logs and state of the first pass do not reach the
        // second.
        world = RecordingWorld();
        world.password = kPassword;
        // Taken after world has been replaced. A reference taken before that would point into
        // servers that the assignment has discarded.
        ServerState& server = world.servers["A"];
        server.babelfish = babelfish;
        server.databases = {"Sales"};
        server.objects["Sales"] = {"Customer", "[Archive].[Orders]"};
        // A row holds name, type, length, precision, scale and nullability, with nullopt standing
        // for NULL. Name is 40 long here while the file says 50, and Note is not in the file at
        // all; those are the two differences expected below.
        server.columns["Sales"]["Customer"] = {
            {"Id", "int", std::nullopt, "10", "0", "NO"},
            {"Name", "varchar", "40", std::nullopt, std::nullopt, "YES"},
            {"Note", "int", std::nullopt, "10", "0", "YES"}};
        // The file says plain "int" for this column, with no NULL or NOT NULL, and the column
        // allows NULL. No difference is expected.
        server.columns["Sales"]["[Archive].[Orders]"] = {
            {"Id", "int", std::nullopt, "10", "0", "YES"}};
        // Extends the collector for this test alone. The base version is still called, so objects
        // and statements are filled as usual.
        struct Drift : CollectingObserver {
            void ObjectSettled(const DeployedObject& object) override {
                CollectingObserver::ObjectSettled(object);
                for (const ColumnDifference& difference : object.differences) {
                    // Prefixes the table's name, because one flat list gathers the differences of
                    // all tables.
                    differences.push_back(object.name + ": " + Described(difference));
                }
            }
            std::vector<std::string> differences;
        } observer;
        DeploymentOptions options;
        options.observer = &observer;
        // dryRun stays at its default of false, so it is the comparison alone that keeps the run
        // from creating what is missing.
        options.compareColumns = true;

        EXPECT_EQ(Run(xml, {"A"}, options), "Success");

        // Gathers the column queries in their order and checks on the way that no statement
        // creates anything.
        std::vector<std::string> columnQueries;
        for (const std::string& statement : world.Statements()) {
            EXPECT_THAT(statement, Not(HasSubstr("CREATE")));
            if (statement.find("INFORMATION_SCHEMA") != std::string::npos) {
                columnQueries.push_back(statement);
            }
        }
        // Babelfish reads the view of the database its connection is in.
        const std::string view = babelfish ? kColumnsWhere : "Sales." + kColumnsWhere;
        // Two queries, for the two tables that exist. The schema is bound as a value: dbo for
        // Customer, which names none, and Archive for Orders. Gone and Entry have no columns to
        // read.
        EXPECT_THAT(columnQueries, ElementsAre(kColumnsSelect + view + " | dbo | Customer",
                                               kColumnsSelect + view + " | Archive | Orders"));
        // Length is compared as 40 against 50, and the extra column is reported under its table.
        // Archive.Orders agrees with the file and adds nothing.
        EXPECT_THAT(observer.differences,
                    ElementsAre("Customer: column Name: length 40, the file says 50",
                                "Customer: extra column Note"));
        EXPECT_THAT(
            observer.objects,
            ElementsAre("A database Sales/Sales: existed", "A table Sales/Customer: existed",
                        "A table Sales/Archive.Orders: existed",
                        "A table Sales/Gone: would be created",
                        "A procedure Sales/ListCustomers: would be created",
                        "A database Audit/Audit: would be created",
                        "A table Audit/Entry: would be created"));
        // Audit was reported as missing and has not been made.
        EXPECT_THAT(world.servers["A"].databases, ElementsAre("Sales"));
    }
}

TEST_F(DeploymentRunTest, ServerListBoundsAreFollowed) {
    world.servers["A"];
    world.servers["B"];
    const std::string path = files.Write("objects.xml", "<Objects/>");

    // An empty list is a successful run that opens nothing, even though the file itself is read.
    const TestArguments empty({}, kUser, kPassword);
    EXPECT_EQ(RunDeployment(path, empty, world.Factory()), "Success");
    EXPECT_THAT(world.events, IsEmpty());

    // The last argument is the lower bound of the list. With 5 and two names, the valid indexes
    // are 5 and 6.
    const TestArguments fromFive({"A", "B"}, kUser, kPassword, 5);
    EXPECT_EQ(RunDeployment(path, fromFive, world.Factory()), "Success");
    // The run has to count from the list's own lower bound. Starting at 0 would read entries that
    // the list does not have.
    EXPECT_THAT(fromFive.serversRead, ElementsAre(5, 6));
    // No Database element: each server is connected to and disconnected from.
    EXPECT_THAT(world.events, ElementsAre(ServerOpen("A"), "[server connection] close",
                                          ServerOpen("B"), "[server connection] close"));
}

//! A server message that quotes the password must not carry it into the result; a password
//! inside a longer word is not masked, so that short passwords do not garble messages.
struct MaskCase {
    // Also the test's name through the generator below, so it may hold letters and digits but no
    // spaces.
    const char* name;
    // Serves both as the world's password and as the one in the arguments.
    std::string password;
    // What the server answers to the first CREATE DATABASE.
    std::string message;
    // The text expected from the call and from the observer alike.
    std::string result;
};

// Test listings name the case rather than dump its bytes.
void PrintTo(const MaskCase& c, std::ostream* os) {
    *os << c.name;
}

// Uses the common fixture but not Run, because Run fixes the password to kPassword.
class PasswordMaskTest : public DeploymentRunTest,
                         public ::testing::WithParamInterface<MaskCase> {};

// Lets the first creation fail with a message that quotes the password, then looks at both ways by
// which that message leaves the run.
TEST_P(PasswordMaskTest, ResultAndObserverNeverHoldThePassword) {
    world.password = GetParam().password;
    world.servers["A"].rejects["CREATE DATABASE Sales"] = GetParam().message;
    CollectingObserver observer;
    const TestArguments arguments({"A"}, kUser, GetParam().password);

    const std::string result = RunDeployment(files.Write("objects.xml", kWorkedExample), arguments,
                                             world.Factory(), {false, &observer});

    // The returned text and the observer's description are checked separately, so masking just one
    // of them would show up.
    EXPECT_EQ(result, GetParam().result);
    ASSERT_EQ(observer.failures.size(), 1u);
    EXPECT_EQ(observer.failures[0].description, GetParam().result);
}

// Masking looks at the edges of the match. The x in "exist" has letters on both sides and stays.
// "#1#" in "a#1#b" is masked although letters touch it, because the password's own first and last
// characters are not part of a word. The mask is four asterisks whatever the password's length.
INSTANTIATE_TEST_SUITE_P(
    Cases, PasswordMaskTest,
    ::testing::Values(
        MaskCase{"Word", "pw-Secret1", "refused for pw-Secret1 here", "refused for **** here"},
        MaskCase{"Quoted", "x", "bad password 'x' given", "bad password '****' given"},
        MaskCase{"EveryOccurrence", "ab", "ab=ab;ab", "****=****;****"},
        MaskCase{"InsideAWordKept", "x", "does not exist", "does not exist"},
        MaskCase{"SymbolEdges", "#1#", "a#1#b", "a****b"}),
    [](const ::testing::TestParamInfo<MaskCase>& info) { return info.param.name; });

TEST_F(DeploymentRunTest, FailedOpenIsReportedWithoutThePassword) {
    world.servers["A"].refusesLogin = true;
    CollectingObserver observer;
    // The result text is not looked at; the step reported to the observer is the point here.
    Run(kWorkedExample, {"A"}, {false, &observer});
    ASSERT_EQ(observer.failures.size(), 1u);
    // The step describes the connection with server and user but leaves the Password key out
    // altogether, rather than masking its value.
    EXPECT_EQ(observer.failures[0].step, "open Provider=SQLOLEDB;Data Source=A;User Id=deployer");
}

//! Element and nesting rules of the description file, seen through the statements they make.
struct WalkCase {
    // Becomes part of the test's name, so it has to be unique within the list and free of spaces.
    const char* name;
    // The whole description file, root element included.
    const char* xml;
    // All statements expected on one server, in order, with bound values appended in the log's
    // form.
    std::vector<std::string> statements;
};

// Test listings name the case rather than dump its bytes.
void PrintTo(const WalkCase& c, std::ostream* os) {
    *os << c.name;
}

// Each case runs on its own new fixture, so server A starts without any database.
class DescriptionWalkTest : public DeploymentRunTest,
                            public ::testing::WithParamInterface<WalkCase> {};

TEST_P(DescriptionWalkTest, MakesExactlyTheseStatements) {
    // Since nothing exists, every object that the walk reaches shows up as a query followed by its
    // creation. An object that is skipped leaves no trace.
    world.servers["A"];
    EXPECT_EQ(Run(GetParam().xml, {"A"}), "Success");
    EXPECT_THAT(world.Statements(), ElementsAreArray(GetParam().statements));
}

// SQL Server's counterpart of kBabelfishDbQuery. The database name is appended as the bound value,
// unquoted.
const std::string kDbQuery = "SELECT * FROM Master.DBO.sysDatabases WHERE Name=? | ";

// For an object without a schema. The database becomes part of the text, so a caller passes it as
// it is quoted in SQL, whereas name is a bound value and stays raw.
std::string ObjectQuery(const std::string& database, const std::string& name) {
    return "SELECT * FROM " + database + ".DBO.sysObjects WHERE Name=? | " + name;
}

// For a name that carries a schema. The bound values are in the order of the placeholders, schema
// first and then object.
std::string SchemaQuery(const std::string& database, const std::string& schema,
                        const std::string& name) {
    // Joins to sys.schemas, since the object's row holds just a schema_id. The database prefix is
    // repeated because both views have to come from the same database.
    return "SELECT * FROM " + database + ".sys.objects o JOIN " + database +
           ".sys.schemas s ON s.schema_id=o.schema_id WHERE s.name=? AND o.name=? | " + schema +
           " | " + name;
}

// In each database the tables come before the procedures, at whatever depth they stand, and an
// element counts for every enclosing element of the right kind: in D1, T1 gets its own A and also
// B from the T2 nested inside it. Names are quoted where needed by doubling each ] between
// brackets: "[Sa] ]Dlse]]" becomes "[[Sa]] ]]Dlse]]]]]". That name is not taken as already
// bracketed, since the ] after Sa is single.
INSTANTIATE_TEST_SUITE_P(
    Cases, DescriptionWalkTest,
    ::testing::Values(
        WalkCase{"RootNamedDatabaseIsNotProcessed",
                 R"(<Database name="Root"><Database name="Inside"/></Database>)",
                 {kDbQuery + "Inside", "CREATE DATABASE Inside"}},
        WalkCase{"FirstAttributeNamesTheDatabaseWhateverItsName",
                 R"(<R><Database id="Ledger" name="Sales"/></R>)",
                 {kDbQuery + "Ledger", "CREATE DATABASE Ledger"}},
        WalkCase{"NamespaceDeclarationCountsAsAnAttribute",
                 R"(<R><Database xmlns:x="urn:x" name="Sales"/></R>)",
                 {kDbQuery + "urn:x", "CREATE DATABASE [urn:x]"}},
        // Found by fuzzing: the log's own label holds such a name, and must not cut the statement.
        WalkCase{"DatabaseNameWithABracketAndASpaceStaysOneIdentifier",
                 R"(<R><Database name="[Sa] ]Dlse]]"><Table name="T"><Field name="C" type="int"/>
                      </Table></Database></R>)",
                 {kDbQuery + "[Sa] ]Dlse]]", "CREATE DATABASE [[Sa]] ]]Dlse]]]]]",
                  ObjectQuery("[[Sa]] ]]Dlse]]]]]", "T"),
                  "CREATE TABLE [[Sa]] ]]Dlse]]]]].DBO.T (C int)"}},
        WalkCase{"ThirdFieldAttributeIsIgnored",
                 R"(<R><Database name="D"><Table name="T">
                      <Field name="C" type="int" extra="x"/></Table></Database></R>)",
                 {kDbQuery + "D", "CREATE DATABASE D", ObjectQuery("D", "T"),
                  "CREATE TABLE D.DBO.T (C int)"}},
        WalkCase{"FieldsAtAnyDepthBelongToTheirTable",
                 R"(<R><Database name="D"><Table name="T"><G><Field name="A" type="int"/>
                      <H><Field name="B" type="bit"/></H></G></Table></Database></R>)",
                 {kDbQuery + "D", "CREATE DATABASE D", ObjectQuery("D", "T"),
                  "CREATE TABLE D.DBO.T (A int,B bit)"}},
        WalkCase{"ProcedureInsideATableIsCreatedInItsDatabase",
                 R"(<R><Database name="D"><Table name="T"><Field name="A" type="int"/>
                      <Procedure name="P">SELECT 1</Procedure></Table></Database></R>)",
                 {kDbQuery + "D", "CREATE DATABASE D", ObjectQuery("D", "T"),
                  "CREATE TABLE D.DBO.T (A int)", ObjectQuery("D", "P"),
                  "CREATE PROCEDURE P AS (SELECT 1)"}},
        WalkCase{"NestedDatabaseObjectsGoToBothDatabases",
                 R"(<R><Database name="Outside"><Database name="Inside">
                      <Table name="T"><Field name="A" type="int"/></Table>
                      <Procedure name="P">SELECT 2</Procedure></Database></Database></R>)",
                 {kDbQuery + "Outside", "CREATE DATABASE Outside", ObjectQuery("Outside", "T"),
                  "CREATE TABLE Outside.DBO.T (A int)", ObjectQuery("Outside", "P"),
                  "CREATE PROCEDURE P AS (SELECT 2)", kDbQuery + "Inside", "CREATE DATABASE Inside",
                  ObjectQuery("Inside", "T"), "CREATE TABLE Inside.DBO.T (A int)",
                  ObjectQuery("Inside", "P"), "CREATE PROCEDURE P AS (SELECT 2)"}},
        WalkCase{"ElementsNestedInTurnBelongToEveryAncestorOfTheirKind",
                 R"(<R><Database name="D1"><Table name="T1"><Field name="A" type="int"/>
                      <Database name="D2"><Note><Table name="T2"><Field name="B" type="bit"/>
                      </Table></Note></Database></Table></Database></R>)",
                 {kDbQuery + "D1", "CREATE DATABASE D1", ObjectQuery("D1", "T1"),
                  "CREATE TABLE D1.DBO.T1 (A int,B bit)", ObjectQuery("D1", "T2"),
                  "CREATE TABLE D1.DBO.T2 (B bit)", kDbQuery + "D2", "CREATE DATABASE D2",
                  ObjectQuery("D2", "T2"), "CREATE TABLE D2.DBO.T2 (B bit)"}},
        WalkCase{"OrphanTablesFieldsAndProceduresAreIgnored",
                 R"(<R><Table name="T"><Field name="A" type="int"/></Table>
                      <Procedure name="P">SELECT 3</Procedure>
                      <Database name="D"><Field name="Stray" type="int"/></Database></R>)",
                 {kDbQuery + "D", "CREATE DATABASE D"}},
        WalkCase{
            "BodyKeepsCDataAndResolvedReferences",
            R"(<R><Database name="D"><Procedure name="P">SELECT * FROM T WHERE a &lt; 1<![CDATA[ AND b <> '&']]><!-- note --></Procedure></Database></R>)",
            {kDbQuery + "D", "CREATE DATABASE D", ObjectQuery("D", "P"),
             "CREATE PROCEDURE P AS (SELECT * FROM T WHERE a < 1 AND b <> '&')"}},
        WalkCase{
            "OwnerQualifiedNamesNameSchemaAndObject",
            R"(<R><Database name="D"><Table name="dbo.Customer"><Field name="A" type="int"/>
                      </Table><Table name="Sales.Orders"><Field name="B" type="int"/></Table>
                      <Procedure name="dbo.ListCustomers">SELECT 1</Procedure></Database></R>)",
            {kDbQuery + "D", "CREATE DATABASE D", SchemaQuery("D", "dbo", "Customer"),
             "CREATE TABLE D.[dbo].[Customer] (A int)", SchemaQuery("D", "Sales", "Orders"),
             // A schema other than dbo is looked for before its first object that is missing,
             // and created in its database.
             "SELECT * FROM D.sys.schemas WHERE name=? | Sales",
             "EXEC D.sys.sp_executesql N'CREATE SCHEMA [Sales]'",
             "CREATE TABLE D.[Sales].[Orders] (B int)", SchemaQuery("D", "dbo", "ListCustomers"),
             "CREATE PROCEDURE [dbo].[ListCustomers] AS (SELECT 1)"}},
        // Only two regular parts and one dot name a schema; anything else stays one name.
        WalkCase{"OtherDottedNamesStayOneName",
                 R"(<R><Database name="D"><Table name="a.b.c"><Field name="A" type="int"/></Table>
                      <Table name="dbo.Order"><Field name="A" type="int"/></Table>
                      <Procedure name=".P">SELECT 1</Procedure>
                      <Procedure name="dbo.">SELECT 1</Procedure>
                      <Procedure name="[dbo.Q]">SELECT 1</Procedure>
                      <Procedure name="x y.Q">SELECT 1</Procedure></Database></R>)",
                 {kDbQuery + "D", "CREATE DATABASE D", ObjectQuery("D", "a.b.c"),
                  "CREATE TABLE D.DBO.[a.b.c] (A int)", ObjectQuery("D", "dbo.Order"),
                  "CREATE TABLE D.DBO.[dbo.Order] (A int)", ObjectQuery("D", ".P"),
                  "CREATE PROCEDURE [.P] AS (SELECT 1)", ObjectQuery("D", "dbo."),
                  "CREATE PROCEDURE [dbo.] AS (SELECT 1)", ObjectQuery("D", "dbo.Q"),
                  "CREATE PROCEDURE [dbo.Q] AS (SELECT 1)", ObjectQuery("D", "x y.Q"),
                  "CREATE PROCEDURE [x y.Q] AS (SELECT 1)"}},
        WalkCase{"ElementNamesAreCaseSensitiveAndPrefixed",
                 R"(<R xmlns:x="urn:x"><database name="L"/><x:Database name="X"/>
                      <Database name="D"><TABLE name="T"/></Database></R>)",
                 {kDbQuery + "D", "CREATE DATABASE D"}}),
    [](const ::testing::TestParamInfo<WalkCase>& info) { return info.param.name; });

//! An element that would end the call on every server (an attribute that the walk needs is
//! missing, or a name is empty) ends it before any server is contacted, with the failure that
//! the walk would have met first, and nothing is created anywhere.
struct DescriptionFaultCase {
    // Part of the test's name through the generator, like the other case lists.
    const char* name;
    // Where a case spans lines, the line breaks count: the step text names the line of the
    // element.
    const char* xml;
    // The result of the call, and also the description that the observer receives.
    const char* result;
    // Names the attribute by position and not by name, as the walk reads attributes by position: 0
    // is the name, 1 a field's type.
    const char* step;
};

// Test listings name the case rather than dump its bytes.
void PrintTo(const DescriptionFaultCase& c, std::ostream* os) {
    *os << c.name;
}

// Run on both products, because the check comes before the product is known and has to give the
// same answer for each.
class DescriptionFaultTest : public DeploymentRunTest,
                             public ::testing::WithParamInterface<DescriptionFaultCase> {};

// Checks the absence of any contact as well as the message: no event, no connection, no settled
// object.
TEST_P(DescriptionFaultTest, EndsTheCallBeforeAnyServerIsContacted) {
    for (const bool babelfish : {false, true}) {
        SCOPED_TRACE(babelfish ? "Babelfish" : "SQL Server");
        // Replaced for each product, so that the servers begin with the state set up just below.
        world = RecordingWorld();
        world.password = kPassword;
        // The table exists already on A: a short Field element fails all the same.
        world.servers["A"].databases = {"D"};
        // With T in place no CREATE TABLE would be needed. The fault has to be reported anyway,
        // since another server might lack the table.
        world.servers["A"].objects["D"] = {"T"};
        world.servers["A"].babelfish = babelfish;
        world.servers["B"].babelfish = babelfish;
        CollectingObserver observer;
        // A dry run has to fail in the same way as a real one. Both calls report to the same
        // observer, which is why two failures are expected afterwards.
        for (const bool dryRun : {false, true}) {
            EXPECT_EQ(Run(GetParam().xml, {"A", "B"}, {dryRun, &observer}), GetParam().result);
        }
        EXPECT_THAT(world.events, IsEmpty());
        // The factory was not even asked for a connection, which says more than the empty event
        // list.
        EXPECT_EQ(world.connectionsMade, 0);
        EXPECT_THAT(observer.objects, IsEmpty());
        ASSERT_EQ(observer.failures.size(), 2u);
        // Empty because the fault belongs to the file and no server had been chosen yet.
        EXPECT_EQ(observer.failures[0].server, "");
        EXPECT_EQ(observer.failures[0].step, GetParam().step);
        EXPECT_EQ(observer.failures[0].description, GetParam().result);
        EXPECT_THAT(world.servers["B"].databases, IsEmpty());
    }
}

INSTANTIATE_TEST_SUITE_P(
    Cases, DescriptionFaultTest,
    ::testing::Values(
        DescriptionFaultCase{"Database", R"(<R><Database/></R>)",
                             "The Database element has no attribute at position 0",
                             "read attribute 0 of the Database element at line 1"},
        DescriptionFaultCase{"Table", "<R><Database name=\"D\">\n<Table/></Database></R>",
                             "The Table element has no attribute at position 0",
                             "read attribute 0 of the Table element at line 2"},
        DescriptionFaultCase{"FieldWithOneAttribute",
                             R"(<R><Database name="D"><Table name="T"><Field name="A"/></Table>
                                 </Database></R>)",
                             "The Field element has no attribute at position 1",
                             "read attribute 1 of the Field element at line 1"},
        DescriptionFaultCase{"FieldWithNone",
                             R"(<R><Database name="D"><Table name="T"><Field/></Table>
                                 </Database></R>)",
                             "The Field element has no attribute at position 0",
                             "read attribute 0 of the Field element at line 1"},
        DescriptionFaultCase{
            "Procedure", R"(<R><Database name="D"><Procedure>SELECT 1</Procedure></Database></R>)",
            "The Procedure element has no attribute at position 0",
            "read attribute 0 of the Procedure element at line 1"},
        // The fault is found wherever it stands: after many good objects, in a later database.
        DescriptionFaultCase{"InALaterDatabase",
                             "<R><Database name=\"D\"><Table name=\"T\"><Field name=\"A\" "
                             "type=\"int\"/></Table><Procedure name=\"P\">SELECT 1</Procedure>"
                             "</Database>\n\n<Database name=\"E\"><Procedure>SELECT 2"
                             "</Procedure></Database></R>",
                             "The Procedure element has no attribute at position 0",
                             "read attribute 0 of the Procedure element at line 3"},
        // The first that the walk reaches: a database's tables before its procedures, though the
        // procedure stands first in the file.
        DescriptionFaultCase{"InTheOrderOfTheWalk",
                             R"(<R><Database name="D"><Procedure>SELECT 1</Procedure>
                                  <Table name="T"><Field name="A"/></Table></Database></R>)",
                             "The Field element has no attribute at position 1",
                             "read attribute 1 of the Field element at line 2"},
        DescriptionFaultCase{"EmptyDatabaseName", R"(<R><Database name=""/></R>)",
                             "The Database element has an empty name",
                             "read attribute 0 of the Database element at line 1"},
        DescriptionFaultCase{"EmptyTableName",
                             R"(<R><Database name="D"><Table name="[]"><Field name="A"
                                  type="int"/></Table></Database></R>)",
                             "The Table element has an empty name",
                             "read attribute 0 of the Table element at line 1"},
        DescriptionFaultCase{"EmptyColumnName",
                             R"(<R><Database name="D"><Table name="T"><Field name=""
                                  type="int"/></Table></Database></R>)",
                             "The Field element has an empty name",
                             // The line on which its start tag ends.
                             "read attribute 0 of the Field element at line 2"},
        DescriptionFaultCase{"EmptyProcedureName",
                             R"(<R><Database name="D"><Procedure name="">SELECT 1</Procedure>
                                  </Database></R>)",
                             "The Procedure element has an empty name",
                             "read attribute 0 of the Procedure element at line 1"}),
    [](const ::testing::TestParamInfo<DescriptionFaultCase>& info) { return info.param.name; });

// Elements that the walk never reads cannot fail it.
TEST_F(DeploymentRunTest, ElementsThatTheWalkDoesNotReadAreNoFault) {
    // The elements at the root lie outside any database, and the Field inside D lies outside any
    // table. None of them has a name, and none may be reported for it.
    world.servers["A"];
    EXPECT_EQ(
        Run(R"(<R><Table/><Field/><Procedure/><Database name="D"><Field/></Database></R>)", {"A"}),
        "Success");
    // The one complete element is still deployed.
    EXPECT_THAT(world.servers["A"].databases, ElementsAre("D"));
}

//! Names that hold quotes, brackets and semicolons stay names: each statement still does only
//! what it says, and the server ends up with objects of exactly those names.
struct HostileNameCase {
    // Part of the test's name; the hostile text is in the fields below it.
    const char* name;
    std::string database;
    std::string table;
    std::string column;
    std::string procedure;
    // Expected SQL, in which names within a statement are quoted and bound values are raw.
    std::vector<std::string> statements;
    // The name the server should end up with, free of any quoting. It differs from database where
    // the file already gives the name in brackets.
    std::string createdDatabase;
    // Likewise unquoted: the table first and then the procedure, though the comparison ignores the
    // order.
    std::vector<std::string> createdObjects;
};

// Test listings name the case rather than dump its bytes.
void PrintTo(const HostileNameCase& c, std::ostream* os) {
    *os << c.name;
}

// Each case supplies a database, a table, a column and a procedure name, the four places where a
// name from the file gets into a statement.
class HostileNameTest : public DeploymentRunTest,
                        public ::testing::WithParamInterface<HostileNameCase> {};

// Makes text fit for a double-quoted XML attribute. Going through it character by character keeps
// the result from being escaped twice: "a&b" becomes "a&amp;b". Single quotes and > may stand as
// they are in such an attribute.
std::string Escaped(const std::string& text) {
    std::string escaped;
    for (const char c : text) {
        switch (c) {
            case '&':
                escaped += "&amp;";
                break;
            case '<':
                escaped += "&lt;";
                break;
            case '"':
                escaped += "&quot;";
                break;
            default:
                escaped += c;
        }
    }
    return escaped;
}

TEST_P(HostileNameTest, CannotChangeWhatAStatementDoes) {
    const HostileNameCase& c = GetParam();
    // The names are escaped for XML just so that the parser gives them back unchanged. Quoting
    // them for SQL is the task of the code under test.
    const std::string xml = "<R><Database name=\"" + Escaped(c.database) + "\"><Table name=\"" +
                            Escaped(c.table) + "\"><Field name=\"" + Escaped(c.column) +
                            "\" type=\"int\"/></Table><Procedure name=\"" + Escaped(c.procedure) +
                            "\">SELECT 1</Procedure></Database></R>";
    world.servers["A"];

    EXPECT_EQ(Run(xml, {"A"}), "Success");

    // The exact statements are compared, since a name that broke out of its quoting would still be
    // visible as different text.
    EXPECT_THAT(world.Statements(), ElementsAreArray(c.statements));
    // Exactly one database, under the literal name. This shows that the quoted form was read back
    // as the name intended.
    EXPECT_THAT(world.servers["A"].databases, ElementsAre(c.createdDatabase));
    // Compared in any order, because the server's names are sorted while the case lists table and
    // procedure as they stand in the file.
    EXPECT_THAT(world.servers["A"].objects[c.createdDatabase],
                ::testing::UnorderedElementsAreArray(c.createdObjects));
}

// Inside brackets a ] is doubled, so column "a]b" is written "[a]]b]" and the text after it stays
// part of the name. Single quotes need no treatment there. A name already in brackets is unquoted
// first: "[Line]]Items]" is asked about as "Line]Items" and written in the statement as
// "[Line]]Items]" again.
INSTANTIATE_TEST_SUITE_P(
    Cases, HostileNameTest,
    ::testing::Values(
        HostileNameCase{"Quotes",
                        "S'; DROP DATABASE master; --",
                        "T' OR '1'='1",
                        "c'",
                        "P'--",
                        {kDbQuery + "S'; DROP DATABASE master; --",
                         "CREATE DATABASE [S'; DROP DATABASE master; --]",
                         "SELECT * FROM [S'; DROP DATABASE master; --].DBO.sysObjects WHERE "
                         "Name=? | T' OR '1'='1",
                         "CREATE TABLE [S'; DROP DATABASE master; --].DBO.[T' OR '1'='1] ([c'] "
                         "int)",
                         "SELECT * FROM [S'; DROP DATABASE master; --].DBO.sysObjects WHERE "
                         "Name=? | P'--",
                         "CREATE PROCEDURE [P'--] AS (SELECT 1)"},
                        "S'; DROP DATABASE master; --",
                        {"T' OR '1'='1", "P'--"}},
        HostileNameCase{
            "ClosingBrackets",
            "D]; DROP TABLE x; --",
            "T]",
            "a]b",
            "P];EXEC('x')",
            {kDbQuery + "D]; DROP TABLE x; --", "CREATE DATABASE [D]]; DROP TABLE x; --]",
             "SELECT * FROM [D]]; DROP TABLE x; --].DBO.sysObjects WHERE Name=? | T]",
             "CREATE TABLE [D]]; DROP TABLE x; --].DBO.[T]]] ([a]]b] int)",
             "SELECT * FROM [D]]; DROP TABLE x; --].DBO.sysObjects WHERE Name=? | "
             "P];EXEC('x')",
             "CREATE PROCEDURE [P]];EXEC('x')] AS (SELECT 1)"},
            "D]; DROP TABLE x; --",
            {"T]", "P];EXEC('x')"}},
        HostileNameCase{"AlreadyBracketedNamesAreKept",
                        "[Order Data]",
                        "[Line]]Items]",
                        "[Unit Price]",
                        "[List Orders]",
                        {kDbQuery + "Order Data", "CREATE DATABASE [Order Data]",
                         "SELECT * FROM [Order Data].DBO.sysObjects WHERE Name=? | Line]Items",
                         "CREATE TABLE [Order Data].DBO.[Line]]Items] ([Unit Price] int)",
                         "SELECT * FROM [Order Data].DBO.sysObjects WHERE Name=? | List Orders",
                         "CREATE PROCEDURE [List Orders] AS (SELECT 1)"},
                        "Order Data",
                        {"Line]Items", "List Orders"}}),
    [](const ::testing::TestParamInfo<HostileNameCase>& info) { return info.param.name; });

TEST_F(DeploymentRunTest, PasswordArrivesWhateverItHolds) {
    // Holds a semicolon, a double quote and the names of two other keys. If it were spliced in
    // unquoted, it could replace the user and the catalogue.
    world.password = "p;w\"x;User Id=sa;Initial Catalog=master";
    world.servers["A"];
    // The arguments get the same text as the world, as the fixed kPassword of Run would not do
    // here.
    const TestArguments arguments({"A"}, kUser, world.password);

    EXPECT_EQ(RunDeployment(files.Write("objects.xml", "<R><Database name=\"D\"/></R>"), arguments,
                            world.Factory()),
              "Success");

    // Two opens: one without a database, in which D is created, and one inside D.
    ASSERT_EQ(world.opened.size(), 2u);
    // The second open is the interesting one, since it has a catalogue that the password's text
    // could have displaced.
    const RecordingWorld::Opened& database = world.opened[1];
    EXPECT_EQ(database.dataSource, "A");
    EXPECT_EQ(database.database, "D");
    EXPECT_EQ(database.userId, kUser);
    EXPECT_EQ(database.password, world.password);
}

//! A name that holds the marker of another connection-string key reaches the connection as
//! exactly itself, in its own value: the run hands the values over typed, so none can add or
//! replace a key.
struct ConnectionValueCase {
    // Names the field that carries the extra key and the key that it tries to add.
    const char* name;
    // Used both as the name in world.servers and in the arguments, so the server is found under
    // the complete text.
    std::string server;
    std::string user;
    // Written into the XML as it is, without Escaped, so a new case must not use &, < or a double
    // quote here.
    std::string database;
};

// Test listings name the case rather than dump its bytes.
void PrintTo(const ConnectionValueCase& c, std::ostream* os) {
    *os << c.name;
}

class ConnectionValueTest : public DeploymentRunTest,
                            public ::testing::WithParamInterface<ConnectionValueCase> {};

TEST_P(ConnectionValueTest, ReachesTheConnectionAsItIs) {
    const ConnectionValueCase& c = GetParam();
    // Registered under the odd name itself. If the run cut the name at the semicolon, it would ask
    // for a server other than this one.
    world.servers[c.server];
    const TestArguments arguments({c.server}, c.user, kPassword);
    const std::string xml = "<R><Database name=\"" + c.database + "\"/></R>";

    EXPECT_EQ(RunDeployment(files.Write("objects.xml", xml), arguments, world.Factory()),
              "Success");

    ASSERT_EQ(world.opened.size(), 2u);
    // Server, user and password have to be the same for both opens; the database is the value that
    // changes between them.
    for (const RecordingWorld::Opened& opened : world.opened) {
        EXPECT_EQ(opened.dataSource, c.server);
        EXPECT_EQ(opened.userId, c.user);
        EXPECT_EQ(opened.password, kPassword);
    }
    // The first open names no database, so nothing from the other values may have turned into one.
    EXPECT_EQ(world.opened[0].database, "");
    EXPECT_EQ(world.opened[1].database, c.database);
    // The database was also created under its full name, semicolon included.
    EXPECT_THAT(world.servers[c.server].databases, ElementsAre(c.database));
}

// Each case hides a key in one value: with "A;Initial Catalog=master" as the server, dataSource
// has to be that whole text and the first open's database has to stay empty. The upper-case
// PASSWORD covers keys that are compared without regard to case.
INSTANTIATE_TEST_SUITE_P(
    Cases, ConnectionValueTest,
    ::testing::Values(ConnectionValueCase{"ServerWithCatalogue", "A;Initial Catalog=master", kUser,
                                          "D"},
                      ConnectionValueCase{"UserWithPassword", "A", "u;PASSWORD=x", "D"},
                      ConnectionValueCase{"DatabaseWithUser", "A", kUser, "D;User Id=master"},
                      ConnectionValueCase{"DatabaseWithCatalogue", "A", kUser,
                                          "D;Initial Catalog=master;Password=x"}),
    [](const ::testing::TestParamInfo<ConnectionValueCase>& info) { return info.param.name; });

//! A file that cannot be used ends the call with an empty result before anything is contacted,
//! and nothing named inside it is read.
struct UnusableFileCase {
    // Part of the test's name through the generator.
    const char* name;
    //! The file's content; "@secret@" stands for the path of a file that must never be read.
    std::string content;
    // False for the case in which the path leads to no file; content is then not used.
    bool write = true;
};

// Test listings name the case rather than dump its bytes.
void PrintTo(const UnusableFileCase& c, std::ostream* os) {
    *os << c.name;
}

// Here the result is the empty text. That sets these cases apart from DescriptionFaultTest, where
// the file can be read and a message says what is wrong with it.
class UnusableFileTest : public DeploymentRunTest,
                         public ::testing::WithParamInterface<UnusableFileCase> {};

// At namespace level because libxml2 calls the loader through a plain function pointer, which
// cannot carry a reference to the test.
std::vector<std::string> loadedEntities;

// Stands in for libxml2's loader of external entities. It notes the request and returns null, so
// nothing is read from disk or network even if the parser does ask.
xmlParserInputPtr RecordingLoader(const char* url, const char*, xmlParserCtxtPtr) {
    // A null url is turned into an empty string, since a std::string must not be built from a null
    // pointer. The request is counted all the same.
    loadedEntities.push_back(url == nullptr ? "" : url);
    return nullptr;
}

// Puts the recording loader in place around the call and then checks that no stage left a trace:
// entities, connections, arguments and observer.
TEST_P(UnusableFileTest, ReturnsEmptyTextAndContactsNothing) {
    const std::string secret = "TOP-SECRET-4711";
    // The file really exists, so a request for it could succeed; an absent file would prove less.
    const std::string secretPath = files.Write("secret.txt", secret);
    // A copy, because the parameter is shared and const while the placeholder has to be replaced.
    std::string content = GetParam().content;
    // Searches from the start after each replacement, until no placeholder is left.
    for (auto at = content.find("@secret@"); at != std::string::npos;
         at = content.find("@secret@")) {
        // 8 is the length of "@secret@".
        content.replace(at, 8, secretPath);
    }
    // PathOf gives a path in the fixture's directory without creating the file, which is the
    // Missing case.
    const std::string path =
        GetParam().write ? files.Write("objects.xml", content) : files.PathOf("absent.xml");
    world.servers["A"];
    CollectingObserver observer;
    // The vector outlives a single test, so entries of an earlier case have to go first.
    loadedEntities.clear();
    // The loader is a setting of the whole process. The old one is kept so that later tests parse
    // with it again.
    const xmlExternalEntityLoader previous = xmlGetExternalEntityLoader();
    xmlSetExternalEntityLoader(RecordingLoader);

    const TestArguments arguments({"A"}, kUser, kPassword);
    const std::string result = RunDeployment(path, arguments, world.Factory(), {false, &observer});

    // Put back right after the call, ahead of the checks.
    xmlSetExternalEntityLoader(previous);
    // Empty, and so different both from "Success" and from any error message.
    EXPECT_EQ(result, "");
    EXPECT_EQ(world.connectionsMade, 0);
    // Not even the server list was looked at: the file is judged before the arguments are used for
    // anything.
    EXPECT_THAT(arguments.serversRead, IsEmpty());
    EXPECT_THAT(loadedEntities, IsEmpty());
    EXPECT_THAT(observer.objects, IsEmpty());
    // The observer is not told about an unusable file; the empty result is the one sign of it.
    EXPECT_THAT(observer.failures, IsEmpty());
}

// Each entity repeats the one before it ten times, so i stands for 10^8 copies of the three
// letters of a, about 300 million characters from a file of less than a kilobyte. The test would
// stall or run out of memory if the entities were expanded.
const char* const kBillionLaughs = R"(<?xml version="1.0"?>
<!DOCTYPE R [
  <!ENTITY a "lol">
  <!ENTITY b "&a;&a;&a;&a;&a;&a;&a;&a;&a;&a;">
  <!ENTITY c "&b;&b;&b;&b;&b;&b;&b;&b;&b;&b;">
  <!ENTITY d "&c;&c;&c;&c;&c;&c;&c;&c;&c;&c;">
  <!ENTITY e "&d;&d;&d;&d;&d;&d;&d;&d;&d;&d;">
  <!ENTITY f "&e;&e;&e;&e;&e;&e;&e;&e;&e;&e;">
  <!ENTITY g "&f;&f;&f;&f;&f;&f;&f;&f;&f;&f;">
  <!ENTITY h "&g;&g;&g;&g;&g;&g;&g;&g;&g;&g;">
  <!ENTITY i "&h;&h;&h;&h;&h;&h;&h;&h;&h;&h;">
]>
<R><Database name="D"><Procedure name="P">&i;</Procedure></Database></R>
)";

// The declaration cases cover entities and DTDs from outside as well as inside the file; an
// internal subset is refused even when it is empty. In the last case "&#10;" is a character
// reference and so reaches the attribute as a real line break, where a break typed directly would
// be turned into a space.
INSTANTIATE_TEST_SUITE_P(
    Cases, UnusableFileTest,
    ::testing::Values(
        UnusableFileCase{"Empty", ""}, UnusableFileCase{"OnlyWhiteSpace", "  \n"},
        UnusableFileCase{"NotWellFormed", "<R><Database name=\"D\"></R>"},
        UnusableFileCase{"UndeclaredPrefix", "<R><x:Database name=\"D\"/></R>"},
        UnusableFileCase{"Missing", "", false},
        UnusableFileCase{"ExternalEntity",
                         "<!DOCTYPE R [<!ENTITY s SYSTEM \"file://@secret@\">]>\n"
                         "<R><Database name=\"&s;\"/></R>"},
        UnusableFileCase{"ExternalParameterEntity",
                         "<!DOCTYPE R [<!ENTITY % s SYSTEM \"@secret@\"> %s;]>\n<R/>"},
        UnusableFileCase{"InternalEntity",
                         "<!DOCTYPE R [<!ENTITY e \"Sales\">]><R><Database name=\"&e;\"/></R>"},
        UnusableFileCase{"BillionLaughs", kBillionLaughs},
        UnusableFileCase{"ExternalDtd",
                         "<!DOCTYPE R SYSTEM \"@secret@\"><R><Database name=\"D\"/></R>"},
        UnusableFileCase{"NetworkDtd",
                         "<!DOCTYPE R PUBLIC \"-//X//Y\" \"http://127.0.0.1:9/x.dtd\"><R/>"},
        // A DTD of its own could give attributes defaults, and so move their positions.
        UnusableFileCase{"InternalDtd",
                         "<!DOCTYPE R [<!ELEMENT R ANY>]><R><Database name=\"D\"/></R>"},
        UnusableFileCase{"EmptyInternalDtd", "<!DOCTYPE R [ ]><R><Database name=\"D\"/></R>"},
        UnusableFileCase{"InternalDtdGivingADefault",
                         "<!DOCTYPE R [<!ATTLIST Database name CDATA 'Injected'>]>"
                         "<R><Database/></R>"},
        // A type text that would make the table statement two statements, or put a batch
        // separator on a line of its own: refused before the first server is contacted.
        UnusableFileCase{"TypeTextWithASecondStatement",
                         "<R><Database name=\"D\"><Table name=\"T\"><Field name=\"c\" "
                         "type=\"int); DROP TABLE victim; --\"/></Table></Database></R>"},
        UnusableFileCase{"TypeTextWithALineBreak",
                         "<R><Database name=\"D\"><Table name=\"T\"><Field name=\"c\" "
                         "type=\"int&#10;GO&#10;DROP TABLE victim\"/></Table></Database></R>"}),
    [](const ::testing::TestParamInfo<UnusableFileCase>& info) { return info.param.name; });

// The counterpart to EmptyInternalDtd: a DOCTYPE that just names the root declares nothing, so the
// file is accepted.
TEST_F(DeploymentRunTest, DocumentTypeWithoutADtdIsUsable) {
    world.servers["A"];
    EXPECT_EQ(Run("<!DOCTYPE R><R><Database name=\"D\"/></R>", {"A"}), "Success");
    EXPECT_THAT(world.servers["A"].databases, ElementsAre("D"));
}

// Reading an argument can fail too. The text of that failure is the result, and the position of
// the read decides how much has been done by then.
TEST_F(DeploymentRunTest, ArgumentFailuresEndTheCallWhereTheyAreRead) {
    world.servers["A"];
    world.servers["B"];
    // Written once, outside the loop; replacing world does not touch the files.
    const std::string path = files.Write("objects.xml", kWorkedExample);
    // Bounds, user and password are read before the first connection, hence no events. The server
    // case stops after 16 events, which is the whole trace of A, so the failure comes when the
    // second name is read.
    const std::vector<std::pair<std::string, std::size_t>> cases = {
        // which read fails, and how many events happened before it
        {"bounds", 0},
        {"user", 0},
        {"password", 0},
        {"server", 16}};
    for (const auto& [failing, events] : cases) {
        // Each kind of failure starts on clean servers, since the server case deploys A
        // completely.
        world = RecordingWorld();
        world.password = kPassword;
        world.servers["A"];
        world.servers["B"];
        // Not const, unlike elsewhere, because the read that should fail is set afterwards.
        TestArguments arguments({"A", "B"}, kUser, kPassword);
        arguments.failing = failing;
        EXPECT_EQ(RunDeployment(path, arguments, world.Factory()), "Type mismatch: " + failing);
        EXPECT_EQ(world.events.size(), events) << failing;
        // Also checks the server case, in which a connection had been in use when the read failed.
        EXPECT_EQ(world.connectionsAlive, 0);
    }
}

TEST_F(DeploymentRunTest, EditedFileTakesEffectAtTheNextCall) {
    world.servers["A"];
    ASSERT_EQ(Run("<R><Database name=\"One\"/></R>", {"A"}), "Success");
    // Run writes to the same path, so a description kept from the first call would bring back One
    // and leave Two out.
    ASSERT_EQ(Run("<R><Database name=\"Two\"/></R>", {"A"}), "Success");
    // One stays although the second file no longer mentions it: a deploy adds what is missing and
    // drops nothing.
    EXPECT_THAT(world.servers["A"].databases, ElementsAre("One", "Two"));
}

// The deployment lock: deploys of one server take turns.

std::string LockOpen(const std::string& server) {
    // The lock has a connection of its own, in master, separate from the one that carries the
    // statements and changes databases.
    return "[none] open Provider=SQLOLEDB;Data Source=" + server +
           ";Initial Catalog=master;User Id=" + kUser;
}

std::string LockTry(std::chrono::milliseconds wait) {
    // Built with the same function as the code under test. These tests therefore fix when the
    // batch is sent and with which wait, and not its wording.
    return "[catalogue master] " +
           platform::sqlserver::ApplicationLock::TryBatch(kDeploymentLock, wait);
}

//! Another session of `server` that holds the deployment lock until it goes.
std::unique_ptr<RecordingConnection> LockHolder(RecordingWorld& world, const std::string& server) {
    // Uses the world directly, without a run, so the holder is a session of its own.
    auto holder = std::make_unique<RecordingConnection>(world);
    // Open receives the password by address, so this object has to live until that call has
    // returned.
    const platform::SecretText password{std::string(world.password)};
    // Logs in under another user name, as a second person deploying would.
    holder->Open({server, "master", "other", &password});
    // No wait is allowed, and one row with "0" is the answer for a lock granted at once. The check
    // makes sure that the test really starts with the lock taken.
    EXPECT_EQ(holder->Query(platform::sqlserver::ApplicationLock::TryBatch(
                                kDeploymentLock, std::chrono::milliseconds(0)),
                            {}),
              std::vector<platform::ado::Connection::Row>{{"0"}});
    // Ownership goes to the caller. Destroying the connection ends the session and with it the
    // lock.
    return holder;
}

TEST_F(DeploymentRunTest, LockedDeployHoldsEachServersLockAroundAllItsStatements) {
    world.servers["A"];
    world.servers["B"];
    DeploymentOptions options;
    // Setting a timeout is what turns locking on. The earlier tests leave it unset, and their
    // traces contain no lock batch.
    options.lockTimeout = std::chrono::seconds(120);

    EXPECT_EQ(Run(kWorkedExample, {"A", "B"}, options), "Success");

    // The worked example's statements, unchanged and in their order, inside each server's lock:
    // taken once the login is in, let go of after the last close.
    std::vector<std::string> expected;
    for (const char* server : {"A", "B"}) {
        std::vector<std::string> trace = WorkedExampleTrace(server);
        // Goes in after the first event, the open of the server connection. The try waits 1 ms and
        // not the 120 s allowed, and as the lock is free, this one try is enough.
        trace.insert(trace.begin() + 1, {LockOpen(server), LockTry(std::chrono::milliseconds(1))});
        // The release and the close of the lock connection come last, which makes 16 + 2 + 2 = 20
        // events for each server.
        trace.insert(trace.end(),
                     {"[catalogue master] " +
                          platform::sqlserver::ApplicationLock::ReleaseBatch(kDeploymentLock),
                      "[catalogue master] close"});
        expected.insert(expected.end(), trace.begin(), trace.end());
    }
    EXPECT_THAT(world.events, ElementsAreArray(expected));
    // One connection for the deployment, used on both servers, and one for the lock of each
    // server.
    EXPECT_EQ(world.connectionsMade, 3);
    EXPECT_EQ(world.connectionsAlive, 0);
    EXPECT_THAT(world.servers["A"].applicationLocks, IsEmpty());
}

// Runs against a held lock in three ways: the holder leaves in time, no waiting is allowed, and
// the wait runs out.
TEST_F(DeploymentRunTest, DeployThatMeetsAnotherOnesLockWaitsForItOrGivesUp) {
    using std::chrono::milliseconds;
    struct Case {
        const char* name;
        // Counted in whole seconds, because the expected message prints it that way.
        std::chrono::seconds timeout;
        std::optional<milliseconds> holderLetsGoAfter;  // nullopt: holds it throughout
        bool succeeds;
        // Whether the waitingForLock callback is due. With a timeout of zero there is no wait to
        // announce, so it is not called.
        bool toldWaiting;
    };
    const Case cases[] = {
        {"waits for the other to finish", std::chrono::seconds(30), milliseconds(300), true, true},
        {"no wait allowed", std::chrono::seconds(0), std::nullopt, false, false},
        {"gives up after the timeout", std::chrono::seconds(1), std::nullopt, false, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        world = RecordingWorld();
        world.password = kPassword;
        world.servers["A"];
        // Taken before the run starts, so its first try is bound to meet the lock.
        std::unique_ptr<RecordingConnection> holder = LockHolder(world, "A");
        // Without a function it is not joinable, which is how the code below sees that no thread
        // was started.
        std::thread lettingGo;
        if (c.holderLetsGoAfter) {
            // Captures holder by reference, which works because the thread is joined before holder
            // goes out of scope. The delay is copied.
            lettingGo = std::thread([&holder, after = *c.holderLetsGoAfter] {
                std::this_thread::sleep_for(after);
                holder.reset();  // its session ends, as when its process is killed
            });
        }
        std::vector<std::string> waited;
        CollectingObserver observer;
        DeploymentOptions options;
        options.observer = &observer;
        options.lockTimeout = c.timeout;
        // Gives the name of the server that is being waited for; collected to check that it comes
        // once and for the right server.
        options.waitingForLock = [&waited](const std::string& server) { waited.push_back(server); };

        const std::string result = Run(kWorkedExample, {"A"}, options);
        // Has to come before the reset below, so that the two threads do not touch holder at the
        // same time.
        if (lettingGo.joinable()) {
            lettingGo.join();
        }
        // Ends the holder's session in the cases where it kept the lock throughout; after the
        // thread has reset it, this does nothing. Without it the count of live connections at the
        // end could not be 0.
        holder.reset();

        // One entry at most, even if the run tried for the lock several times while waiting.
        EXPECT_EQ(waited,
                  c.toldWaiting ? std::vector<std::string>{"A"} : std::vector<std::string>{});
        if (c.succeeds) {
            EXPECT_EQ(result, "Success");
            EXPECT_THAT(world.servers["A"].databases, ElementsAre("Audit", "Sales"));
        } else {
            // The message gives the timeout from the options, so "0 s" for no wait and "1 s" for
            // the case that gave up.
            EXPECT_EQ(result,
                      "Another deploy holds the deployment lock of server A, and it was not let "
                      "go of within " +
                          std::to_string(c.timeout.count()) + " s");
            ASSERT_EQ(observer.failures.size(), 1u);
            EXPECT_EQ(observer.failures[0].server, "A");
            // Nothing was asked or created without the lock.
            EXPECT_THAT(world.servers["A"].databases, IsEmpty());
            // The file's first database is Sales, so its name would show up in the very first
            // question about the server's contents.
            EXPECT_THAT(world.Statements(), Not(Contains(HasSubstr("Sales"))));
        }
        EXPECT_EQ(world.connectionsAlive, 0);
    }
}

// Four deploys of the same file start together. Without the lock, two of them could both find an
// object missing and both try to create it.
TEST_F(DeploymentRunTest, DeploysOfOneServerAtOnceEachCreateEveryObjectOnce) {
    world.servers["A"];
    const std::string file = files.Write("objects.xml", kWorkedExample);
    DeploymentOptions options;
    // Long enough for the last of the four to wait until the other three have finished.
    options.lockTimeout = std::chrono::seconds(30);
    // Sized before the threads start, so each writes to an element of its own and nothing is moved
    // while they run.
    std::vector<std::string> results(4);
    std::vector<std::thread> runs;
    for (std::string& result : results) {
        runs.emplace_back([&] {
            // One for each thread, because TestArguments records what is read from it.
            const TestArguments arguments({"A"}, kUser, kPassword);
            result = RunDeployment(file, arguments, world.Factory(), options);
        });
    }
    // Results and logs are read after all the threads have ended.
    for (std::thread& run : runs) {
        run.join();
    }

    EXPECT_THAT(results, ElementsAre("Success", "Success", "Success", "Success"));
    const std::vector<std::string> statements = world.Statements();
    // Five is one creation for each object: two databases, two tables and one procedure. The three
    // later deploys find everything in place and still report success.
    EXPECT_EQ(std::count_if(statements.begin(), statements.end(),
                            [](const std::string& s) { return s.rfind("CREATE ", 0) == 0; }),
              5);
    EXPECT_THAT(world.servers["A"].databases, ElementsAre("Audit", "Sales"));
}

TEST_F(DeploymentRunTest, WhatChangesNothingTakesNoLock) {
    world.servers["A"];
    // A holder that never lets go: a run that asked for the lock could not finish.
    std::unique_ptr<RecordingConnection> holder = LockHolder(world, "A");
    // The holder's own lock batch is in the log by now and would fail the last check of this test.
    world.statements.clear();
    // The first pass is a dry run, the second a column comparison.
    for (const bool check : {false, true}) {
        SCOPED_TRACE(check ? "check" : "dry run");
        DeploymentOptions options;
        options.dryRun = !check;
        options.compareColumns = check;
        // A timeout is given on purpose, as it would switch locking on for a real deploy. With
        // zero, a run that tried for the lock would give up at once.
        options.lockTimeout = std::chrono::seconds(0);
        EXPECT_EQ(Run(kWorkedExample, {"A"}, options), "Success");
    }
    EXPECT_THAT(world.Statements(), Each(Not(HasSubstr("applock"))));
}

TEST_F(DeploymentRunTest, FailedDeployLetsGoOfTheLock) {
    // Fails in the middle of the run, after Sales and its objects have been made, so the lock is
    // certainly held at that moment.
    world.servers["A"].rejects["CREATE DATABASE Audit"] = "Audit refused";
    DeploymentOptions options;
    options.lockTimeout = std::chrono::seconds(0);

    EXPECT_EQ(Run(kWorkedExample, {"A"}, options), "Audit refused");
    // The lock is gone although the run ended early and not through its usual last steps.
    EXPECT_THAT(world.servers["A"].applicationLocks, IsEmpty());
    EXPECT_EQ(world.connectionsAlive, 0);

    // The next deploy does not wait for it.
    world.servers["A"].rejects.clear();
    // With a timeout of zero this succeeds just because the lock is free.
    EXPECT_EQ(Run(kWorkedExample, {"A"}, options), "Success");
}

// Three objects share the schema billing, so a schema created for each object instead of once
// would show up as extra statements.
const char* const kBillingSchema = R"(<R><Database name="Shop">
  <Table name="billing.Invoice"><Field name="Id" type="int"/></Table>
  <Table name="billing.Payment"><Field name="Id" type="int"/></Table>
  <Procedure name="billing.ListInvoices">SELECT Id FROM billing.Invoice</Procedure>
</Database></R>)";

// A schema of a two-part name that the database lacks is created before its first object, once,
// and reported as created; the server would refuse the object without it.
TEST_F(DeploymentRunTest, MissingSchemaIsCreatedBeforeItsFirstObject) {
    // One row for each dialect; both have to lead to the same objects and the same report.
    struct Case {
        bool babelfish;
        std::vector<std::string> statements;
    };
    // SQL Server works from the server connection, and CREATE SCHEMA cannot name a database, so it
    // is wrapped in that database's sp_executesql. Babelfish is already connected to Shop and
    // takes the plain statement. There both tables are asked about first, so the schema query
    // follows the joint one.
    const std::vector<Case> cases = {
        {false,
         {kDbQuery + "Shop", SchemaQuery("Shop", "billing", "Invoice"),
          "SELECT * FROM Shop.sys.schemas WHERE name=? | billing",
          "EXEC Shop.sys.sp_executesql N'CREATE SCHEMA [billing]'",
          "CREATE TABLE Shop.[billing].[Invoice] (Id int)",
          SchemaQuery("Shop", "billing", "Payment"),
          "CREATE TABLE Shop.[billing].[Payment] (Id int)",
          SchemaQuery("Shop", "billing", "ListInvoices"),
          "CREATE PROCEDURE [billing].[ListInvoices] AS (SELECT Id FROM billing.Invoice)"}},
        {true,
         {kBabelfishDbQuery + "Shop",
          "SELECT OBJECT_ID(?), OBJECT_ID(?) | [billing].[Invoice] | [billing].[Payment]",
          "SELECT SCHEMA_ID(?) | billing", "CREATE SCHEMA [billing]",
          "CREATE TABLE Shop.[billing].[Invoice] (Id int)",
          "CREATE TABLE Shop.[billing].[Payment] (Id int)",
          "SELECT OBJECT_ID(?) | [billing].[ListInvoices]",
          "CREATE PROCEDURE [billing].[ListInvoices] AS (SELECT Id FROM billing.Invoice)"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.babelfish ? "Babelfish" : "SQL Server");
        world = RecordingWorld();
        world.password = kPassword;
        world.servers["A"].babelfish = c.babelfish;
        // The database exists without its schema, which keeps CREATE DATABASE out of the expected
        // statements.
        world.servers["A"].databases = {"Shop"};
        CollectingObserver observer;

        ASSERT_EQ(Run(kBillingSchema, {"A"}, {false, &observer}), "Success");

        EXPECT_THAT(world.Statements(), ElementsAreArray(c.statements));
        // One entry, although two tables and a procedure name the schema.
        EXPECT_THAT(world.servers["A"].schemas["Shop"], ElementsAre("billing"));
        EXPECT_THAT(observer.objects,
                    ElementsAre("A database Shop/Shop: existed", "A schema Shop/billing: created",
                                "A table Shop/billing.Invoice: created",
                                "A table Shop/billing.Payment: created",
                                "A procedure Shop/billing.ListInvoices: created"));
        // The schema is the second object reported, and its creation is the fourth statement in
        // both rows.
        EXPECT_EQ(observer.statements.at(1), c.statements.at(3));

        // Once everything exists, the schema is not even asked about.
        const std::size_t first = world.statements.size();
        // Runs without an observer, as the statements alone tell what happened.
        ASSERT_EQ(Run(kBillingSchema, {"A"}), "Success");
        for (std::size_t i = first; i < world.statements.size(); ++i) {
            // HasSubstr minds the case, so the lower-case sys.schemas in SQL Server's existence
            // queries does not match. SCHEMA_ID and CREATE SCHEMA would.
            EXPECT_THAT(world.statements[i], Not(HasSubstr("SCHEMA")));
            EXPECT_THAT(world.statements[i], Not(HasSubstr("CREATE")));
        }
    }
}

// Four combinations: the database there or not, each as a dry run and as a column check. The
// report differs just in the line for the database.
TEST_F(DeploymentRunTest, DryRunAndCheckReportAMissingSchemaAsWouldBeCreated) {
    for (const bool databaseExists : {false, true}) {
        for (const bool check : {false, true}) {
            SCOPED_TRACE(std::string(databaseExists ? "database exists" : "no database") +
                         (check ? ", check" : ", dry run"));
            world = RecordingWorld();
            world.password = kPassword;
            world.servers["A"].babelfish = true;
            // Otherwise the server stays empty, and all that the file names has to be reported as
            // missing.
            if (databaseExists) {
                world.servers["A"].databases = {"Shop"};
            }
            CollectingObserver observer;
            DeploymentOptions options;
            options.dryRun = !check;
            options.compareColumns = check;
            options.observer = &observer;

            ASSERT_EQ(Run(kBillingSchema, {"A"}, options), "Success");

            // The schema appears once even though nothing is created and so the second table still
            // finds it missing: the run remembers what it has reported.
            EXPECT_THAT(observer.objects,
                        ElementsAre(std::string("A database Shop/Shop: ") +
                                        (databaseExists ? "existed" : "would be created"),
                                    "A schema Shop/billing: would be created",
                                    "A table Shop/billing.Invoice: would be created",
                                    "A table Shop/billing.Payment: would be created",
                                    "A procedure Shop/billing.ListInvoices: would be created"));
            // Babelfish's plain form is reported, even when there is no database in which it could
            // be tried.
            EXPECT_EQ(observer.statements.at(1), "CREATE SCHEMA [billing]");
            // Asked about only where the database is there to ask.
            EXPECT_EQ(std::count(world.statements.begin(), world.statements.end(),
                                 "SELECT SCHEMA_ID(?) | billing"),
                      databaseExists ? 1 : 0);
            // Neither kind of run has made the schema.
            EXPECT_THAT(world.servers["A"].schemas["Shop"], IsEmpty());
        }
    }
}

// Names without a schema are looked for in every schema of the database, the one just made too:
// the procedure Invoice means the table billing.Invoice, an object of that name.
TEST_F(DeploymentRunTest, BabelfishLooksForNamesWithoutASchemaInTheSchemaJustMade) {
    world.servers["A"].babelfish = true;
    world.servers["A"].databases = {"Shop"};
    CollectingObserver observer;

    // Plain comes first and names no schema, so the list of schemas is read before billing exists.
    // The query for the procedure Invoice has to include billing all the same.
    ASSERT_EQ(Run(R"(<R><Database name="Shop"><Table name="Plain"><Field name="Id" type="int"/>
                  </Table><Table name="billing.Invoice"><Field name="Id" type="int"/></Table>
                  <Procedure name="Invoice">SELECT 1</Procedure></Database></R>)",
                  {"A"}, {false, &observer}),
              "Success");

    // What is found is a table while the file asks for a procedure; any object of that name counts
    // as existing.
    EXPECT_EQ(observer.objects.back(), "A procedure Shop/Invoice: existed");
    // The default schemas come first and the new one follows. Without it Invoice would seem to be
    // missing and would be created.
    EXPECT_THAT(world.Statements(),
                Contains(BabelfishObjectsQuery({"Invoice"}, {"dbo", "guest", "billing"})));
}

// A schema that the server refuses to create ends the call there, as any statement does.
TEST_F(DeploymentRunTest, RefusedSchemaEndsTheCallBeforeItsObject) {
    world.servers["A"].databases = {"Shop"};
    // The key has to be SQL Server's complete wrapped statement, as refusals are looked up by
    // exact text.
    world.servers["A"].rejects["EXEC Shop.sys.sp_executesql N'CREATE SCHEMA [billing]'"] =
        "CREATE SCHEMA permission denied in database 'Shop'.";
    CollectingObserver observer;

    EXPECT_EQ(Run(kBillingSchema, {"A"}, {false, &observer}),
              "CREATE SCHEMA permission denied in database 'Shop'.");
    ASSERT_EQ(observer.failures.size(), 1u);
    // The step names the schema's statement, not that of the table for which it was needed.
    EXPECT_EQ(observer.failures[0].step, "EXEC Shop.sys.sp_executesql N'CREATE SCHEMA [billing]'");
    // Invoice was not attempted once its schema had been refused.
    EXPECT_THAT(world.servers["A"].objects["Shop"], IsEmpty());
}

// What was loaded is what runs: a file that is gone (or, like /dev/stdin, can be read only once)
// after its load still deploys, on every server, as often as it is run.
TEST_F(DeploymentRunTest, LoadedDescriptionRunsWithoutReadingTheFileAgain) {
    world.servers["A"];
    world.servers["B"];
    const std::string path = files.Write("once.xml", kWorkedExample);
    DescriptionFile description;
    // Asserted, because there would be nothing to run if the load had failed.
    ASSERT_TRUE(description.Load(path));
    // From here on, a run that went back to the path would find no file.
    std::remove(path.c_str());
    const TestArguments arguments({"A", "B"}, kUser, kPassword);

    EXPECT_EQ(RunDeployment(description, arguments, world.Factory()), "Success");
    // The same loaded description is used again, so the first run must not have used it up. This
    // time everything already exists on both servers.
    EXPECT_EQ(RunDeployment(description, arguments, world.Factory()), "Success");

    EXPECT_THAT(world.servers["B"].objects.at("Sales"), ElementsAre("Customer", "ListCustomers"));
    // The overload that takes a path loads it on each call. The file is gone, so the result is the
    // empty text of an unusable file.
    EXPECT_EQ(RunDeployment(path, arguments, world.Factory()), "") << "the path is read anew";
}

}  // namespace
}  // namespace brindle::test
