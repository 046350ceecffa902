/*
 * Runs the command line tool inside the test process, from its arguments to its exit status, its
 * two streams and its reports, against recorded servers instead of real ones. A test first sets
 * the state of the servers in `world`, then calls Run, then compares `out`, `err`, `passwordReads`
 * and what `world` recorded. All of these build up over the runs of one test, so a test with
 * several runs empties the streams that it compares in full. What one run deploys is still there
 * for the next, so the order of the runs matters.
 */
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include <chrono>
#include <condition_variable>
#include <map>
#include <mutex>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "cli/brindle/BrindleCli.h"
#include "deploy/DeploymentArguments.h"
#include "deploy/DeploymentOptions.h"
#include "platform/ExitStatus.h"
#include "platform/sqlserver/ApplicationLock.h"
#include "tests/deploy/RecordingConnection.h"
#include "tests/deploy/TestArguments.h"

namespace brindle::test {
namespace {

namespace exit_status = platform::exit_status;

using ::testing::HasSubstr;
using ::testing::IsEmpty;

class BrindleCliTest : public ::testing::Test {
protected:
    // Naming a server in the map creates it with empty state, so A and B exist without databases;
    // a test adds further servers itself. The password is the same text that Run's reader hands
    // out, and tests search the output for it to show that it is not printed.
    BrindleCliTest() {
        world.password = "pw";
        world.servers["A"];
        world.servers["B"];
        example = files.Write("objects.xml", kWorkedExample);
    }

    // Takes the arguments by value because the program name is put in front. The pointers are
    // collected after that insertion, since it moves the strings and would leave earlier pointers
    // dangling.
    int Run(std::vector<std::string> arguments) {
        arguments.insert(arguments.begin(), "brindle-cli");
        std::vector<const char*> argv;
        for (const std::string& argument : arguments) {
            argv.push_back(argument.c_str());
        }
        const cli::BrindleCliEnvironment environment{
            world.Factory(),
            [this](const std::string&, const std::string&) -> std::optional<platform::SecretText> {
                // Counting the calls lets a test prove that a run was turned down before it asked
                // for a password.
                ++passwordReads;
                return platform::SecretText(std::string("pw"));
            },
            out, err, runPlain};
        return cli::RunBrindleCli(static_cast<int>(argv.size()), argv.data(), environment);
    }

    FixtureDirectory files;
    RecordingWorld world;
    // Path of a description with five objects: database Sales with table Customer and procedure
    // ListCustomers, and database Audit with table Entry. The counts in the tests below come from
    // these five.
    std::string example;
    std::ostringstream out;
    std::ostringstream err;
    int passwordReads = 0;
    // Empty unless a test sets it. The component test puts a recorder here to see whether a run
    // was handed on.
    std::function<std::string(const std::string&, const DeploymentArguments&)> runPlain;
};

// The component reads its own fixed file, so a file of the command line cannot go through it.
TEST_F(BrindleCliTest, ComponentModeRefusesAFileOfItsOwn) {
    std::vector<std::string> calls;
    // Reports success, so if the tool did call it, the run would end well and the recorded file
    // name would give it away.
    runPlain = [&calls](const std::string& file, const DeploymentArguments&) {
        calls.push_back(file);
        return std::string("Success");
    };

    EXPECT_EQ(Run({"--server", "A", "--user", "u", "--file", example, "--component"}),
              exit_status::kUsage);
    EXPECT_EQ(err.str(),
              "brindle-cli: --file excludes --component\nRun with --help for more information.\n");
    EXPECT_THAT(calls, IsEmpty());
    // The contradiction is found from the arguments alone, before a password is asked for.
    EXPECT_EQ(passwordReads, 0);

    // The per-server lines, the report and the dry run need the observer, so without
    // --component they keep to the run itself.
    EXPECT_EQ(Run({"--server", "A", "--user", "u", "--file", example}), 0);
    EXPECT_EQ(Run({"--server", "A", "--user", "u", "--file", example, "--dry-run"}), 0);
    EXPECT_THAT(calls, IsEmpty());
    // The two runs did reach the recorded servers, so the empty list of calls does not merely mean
    // that nothing ran.
    EXPECT_THAT(world.events, ::testing::Not(IsEmpty()));
}

TEST_F(BrindleCliTest, TextModePrintsALinePerServerAndTheResult) {
    // B starts with one of the five objects, so its line must differ from A's: four created, one
    // already there.
    world.servers["B"].databases = {"Sales"};
    EXPECT_EQ(Run({"--server", "A", "--server", "B", "--user", "u", "--file", example}), 0);
    EXPECT_EQ(out.str(),
              "A: created database Sales, table Sales.Customer, procedure Sales.ListCustomers, "
              "database Audit, table Audit.Entry; already existed: nothing\n"
              "B: created table Sales.Customer, procedure Sales.ListCustomers, database Audit, "
              "table Audit.Entry; already existed: database Sales\n"
              "Success\n");
    EXPECT_THAT(world.servers["B"].databases, ::testing::ElementsAre("Audit", "Sales"));

    // Run again: everything exists on both; the failing third server is named with its step.
    out.str("");
    // C stands between A and B on the command line. Servers are taken in that order and the first
    // failure ends the run, so A is reported, C fails and B has no line.
    world.servers["C"].refusesLogin = true;
    EXPECT_EQ(
        Run({"--server", "A", "--server", "C", "--server", "B", "--user", "u", "--file", example}),
        exit_status::kNoConnection);
    const std::string text = out.str();
    EXPECT_THAT(text, ::testing::StartsWith(
                          "A: created nothing; already existed: database Sales, table "
                          "Sales.Customer, procedure Sales.ListCustomers, database Audit, table "
                          "Audit.Entry\nC: failed at: open "));
    EXPECT_THAT(text, ::testing::EndsWith("; created nothing; already existed: nothing\n"
                                          "Login failed for user 'u'.\n"));
    EXPECT_THAT(text, ::testing::Not(HasSubstr("B:"))) << "the run ended before B";
    // The login that failed used the password, so this is where a careless error text would show
    // it.
    EXPECT_THAT(text, ::testing::Not(HasSubstr("pw")));

    // The closing summaries of both runs: a line per server, the one that failed so marked and
    // the one after it not contacted.
    EXPECT_EQ(err.str(),
              "brindle-cli: A: 2 databases, 2 tables, 1 procedure: 5 created, 0 already existed\n"
              "brindle-cli: B: 2 databases, 2 tables, 1 procedure: 4 created, 1 already existed\n"
              "brindle-cli: A: 2 databases, 2 tables, 1 procedure: 0 created, 5 already existed\n"
              "brindle-cli: C: 0 databases, 0 tables, 0 procedures: 0 created, 0 already "
              "existed; failed\n"
              "brindle-cli: B: not contacted\n");
    // The stream was left alone between the two runs above, so that both summaries could be
    // compared at once; now it is emptied for the message about the bad file.
    err.str("");

    out.str("");
    const std::string bad = files.Write("bad.xml", "<a>");
    EXPECT_EQ(Run({"--server", "A", "--user", "u", "--file", bad}), 2);
    // The result text is empty here, and just its line end is printed.
    EXPECT_EQ(out.str(), "\n");
    // The empty result says nothing by itself; the error stream names the file and why.
    EXPECT_THAT(err.str(), ::testing::HasSubstr("description file " + bad +
                                                " cannot be used: not well-formed at line 1"));
    // The two come from the two deployments above, one each; the run with the bad file adds none.
    EXPECT_EQ(passwordReads, 2) << "an unusable file is found before the password is asked for";
}

TEST_F(BrindleCliTest, RegistrationGoesToItsHookAlone) {
    std::vector<bool> registrations;
    // Records which way it was called: true for --register, false for --unregister.
    const auto registerHook = [&registrations](bool registering) {
        registrations.push_back(registering);
        return 0;
    };
    std::vector<const char*> argv = {"brindle-cli", "--register"};
    // Built by hand, because the environment that Run makes has no registration hook.
    const cli::BrindleCliEnvironment environment{
        world.Factory(),
        [this](const std::string&, const std::string&) -> std::optional<platform::SecretText> {
            ++passwordReads;
            return platform::SecretText(std::string("pw"));
        },
        out,
        err,
        runPlain,
        registerHook};
    EXPECT_EQ(cli::RunBrindleCli(2, argv.data(), environment), 0);
    // argv holds plain pointers, so the second call needs just this one entry exchanged.
    argv[1] = "--unregister";
    EXPECT_EQ(cli::RunBrindleCli(2, argv.data(), environment), 0);
    EXPECT_THAT(registrations, ::testing::ElementsAre(true, false));
    EXPECT_EQ(passwordReads, 0);
    EXPECT_THAT(world.events, IsEmpty());
}

TEST_F(BrindleCliTest, UsageErrorsRunNothing) {
    // The lists lack a server, lack a user, give a password as an argument or ask for the format
    // "xml". The checks after the loop cover all of them together: no server was contacted and no
    // password read.
    for (const std::vector<std::string>& arguments : std::vector<std::vector<std::string>>{
             {"--user", "u"},
             {"--server", "A"},
             {"--server", "A", "--user", "u", "--password", "pw"},
             {"--server", "A", "--user", "u", "--format", "xml"}}) {
        EXPECT_EQ(Run(arguments), exit_status::kUsage) << arguments.back();
    }
    EXPECT_THAT(world.events, IsEmpty());
    EXPECT_EQ(passwordReads, 0);
}

// Over two servers each statement says where it would go, and each server what it would get.
TEST_F(BrindleCliTest, DryRunPrintsTheStatementsItDoesNotSendUnderTheirServer) {
    // A has one of the five objects and B has all of them, so A's part lists four CREATE
    // statements and B's part none.
    world.servers["A"].databases = {"Sales"};
    world.servers["B"].databases = {"Sales", "Audit"};
    world.servers["B"].objects["Sales"] = {"Customer", "ListCustomers"};
    world.servers["B"].objects["Audit"] = {"Entry"};
    world.servers["C"].refusesLogin = true;

    EXPECT_EQ(
        Run({"--server", "A", "--server", "B", "--user", "u", "--file", example, "--dry-run"}), 0);

    // Sales exists on A, so its part goes straight to the connection and has no CREATE DATABASE
    // for it. The totals add up to the whole file on both servers: 1 + 2 + 1 + 1 = 5 for A, and 0
    // + 5 for B.
    EXPECT_EQ(out.str(),
              "-- connect to server A\n"
              "-- connect to database Sales on server A\n"
              "CREATE TABLE Sales.DBO.Customer (CustomerID int NOT NULL,Name varchar(50) NULL)\n"
              "CREATE PROCEDURE ListCustomers AS (SELECT CustomerID, Name FROM Customer)\n"
              "CREATE DATABASE Audit\n"
              "-- connect to database Audit on server A\n"
              "CREATE TABLE Audit.DBO.Entry (Line varchar(200) NOT NULL)\n"
              "-- connect to server B\n"
              "-- server A: would create 1 database, 2 tables, 1 procedure; 1 exists already\n"
              "-- server B: would create nothing; 5 exist already\n"
              "Success\n");
    EXPECT_EQ(err.str(),
              "brindle-cli: A: 2 databases, 2 tables, 1 procedure: 4 would be created, 1 already "
              "existed\n"
              "brindle-cli: B: 2 databases, 2 tables, 1 procedure: 0 would be created, 5 already "
              "existed\n");
    // A dry run still asks the servers what exists, so statements were sent, but they may only be
    // queries.
    for (const std::string& statement : world.Statements()) {
        EXPECT_THAT(statement, ::testing::StartsWith("SELECT"));
    }

    // The server where it failed is named with its step, and the run ends there.
    out.str("");
    // B comes first and has everything, C refuses the login, and A is last, so A must not appear
    // in the output at all.
    EXPECT_EQ(Run({"--server", "B", "--server", "C", "--server", "A", "--user", "u", "--file",
                   example, "--dry-run"}),
              exit_status::kNoConnection);
    EXPECT_THAT(out.str(), ::testing::EndsWith(
                               "-- server B: would create nothing; 5 exist already\n"
                               "-- server C: failed at: open Provider=SQLOLEDB;Data Source=C;User "
                               "Id=u; would create nothing; 0 exist already\n"
                               "Login failed for user 'u'.\n"));
    EXPECT_THAT(out.str(), ::testing::Not(HasSubstr("server A")));
}

TEST_F(BrindleCliTest, OfflineDryRunNamesTheDatabaseThatTheConnectionWouldHave) {
    // Names that a key=value reader of the connection string would cut or misread.
    for (const std::string name : {"d;x{y}=z", "a=b", "x;y", "{q}", "Sales;"}) {
        // The names hold '=', ';', '{' and '}', which separate or quote the parts of a connection
        // string. Taking the database name back out of such a string could yield a cut or
        // different name; the output must show it exactly as the file has it.
        SCOPED_TRACE(name);
        out.str("");
        const std::string file =
            files.Write("named.xml", "<R><Database name=\"" + name +
                                         "\"><Procedure name=\"P\">SELECT 1</Procedure>"
                                         "</Database></R>");
        // Offline needs neither --server nor --user. With no server to name, the first line says
        // just "the server".
        EXPECT_EQ(Run({"--dry-run", "--offline", "--file", file}), 0) << err.str();
        EXPECT_THAT(out.str(), HasSubstr("\n-- connect to database " + name + "\n"));
        EXPECT_THAT(out.str(), ::testing::StartsWith("-- connect to the server\n"));
    }
}

// The dry run offline and the one against a server connect to the same database, the very name
// of the file, also one that holds the marker of a connection-string key.
TEST_F(BrindleCliTest, DryRunsOfflineAndOnAServerConnectToTheDatabaseOfTheFile) {
    for (const std::string name : {"Shop;Archive", "Shop;User Id=Archive",
                                   "Shop;Initial Catalog=master", "Shop;Password=x"}) {
        SCOPED_TRACE(name);
        const std::string file =
            files.Write("named.xml", "<R><Database name=\"" + name +
                                         "\"><Procedure name=\"P\">SELECT 1</Procedure>"
                                         "</Database></R>");
        out.str("");
        EXPECT_EQ(Run({"--dry-run", "--offline", "--file", file}), 0) << err.str();
        EXPECT_THAT(out.str(), HasSubstr("\n-- connect to database " + name + "\n"));

        // The database is put on A under the full name, so that the run against the server has it
        // to connect to.
        world.servers["A"].databases = {name};
        // Emptied so that the positions below count from this run and not from the earlier names
        // of the loop.
        world.opened.clear();
        out.str("");
        EXPECT_EQ(Run({"--server", "A", "--user", "u", "--file", file, "--dry-run"}), 0)
            << err.str();
        EXPECT_THAT(out.str(), HasSubstr("\n-- connect to database " + name + " on server A\n"));
        // Two connections are opened: the one to the server and then, at position 1, the one to
        // the database. The second must carry the unaltered name even where it contains text such
        // as ";Initial Catalog=master".
        ASSERT_EQ(world.opened.size(), 2u);
        EXPECT_EQ(world.opened[1].database, name);
    }
}

TEST_F(BrindleCliTest, JsonReportNamesEveryObjectAndTheFailure) {
    world.servers["A"].databases = {"Sales"};
    // Sales exists and its table and procedure can be created, so the run fails at the fourth of
    // the five objects.
    world.servers["A"].rejects["CREATE DATABASE Audit"] = "permission denied";

    EXPECT_EQ(Run({"--server", "A", "--user", "u", "--file", example, "--format", "json"}), 1);

    const nlohmann::json report = nlohmann::json::parse(out.str());
    EXPECT_EQ(report["result"], "permission denied");
    EXPECT_EQ(report["status"], "failure");
    EXPECT_EQ(report["failure"]["statement"], "CREATE DATABASE Audit");
    EXPECT_EQ(report["failure"]["error"], "permission denied");
    EXPECT_EQ(report["failure"]["server"], "A");
    // The database that existed and the two objects made before the failure. The rejected Audit
    // appears under "failure" and not here, and its table was never tried.
    ASSERT_EQ(report["objects"].size(), 3u);
    EXPECT_EQ(report["objects"][0], nlohmann::json({{"server", "A"},
                                                    {"kind", "database"},
                                                    {"database", "Sales"},
                                                    {"name", "Sales"},
                                                    {"state", "existed"}}));
    EXPECT_EQ(report["objects"][2]["kind"], "procedure");
    EXPECT_EQ(report["objects"][2]["state"], "created");
    // The report is machine-readable output that tends to be stored, so it too is searched for the
    // password.
    EXPECT_THAT(out.str(), ::testing::Not(HasSubstr("pw")));
}

TEST_F(BrindleCliTest, JsonDryRunSaysWhatWouldBeCreated) {
    EXPECT_EQ(
        Run({"--server", "A", "--user", "u", "--file", example, "--format", "json", "--dry-run"}),
        0);
    const nlohmann::json report = nlohmann::json::parse(out.str());
    EXPECT_EQ(report["status"], "success");
    // A is empty, so all five objects of the file are listed with the same state.
    ASSERT_EQ(report["objects"].size(), 5u);
    for (const nlohmann::json& object : report["objects"]) {
        EXPECT_EQ(object["state"], "would be created");
    }
    // The report speaks of what would be created, and the server must still have nothing.
    EXPECT_THAT(world.servers["A"].databases, IsEmpty());
}

// A description that would fail for its own sake creates nothing on any server of a fleet, in
// every mode, and the dry runs show that nothing would be sent.
TEST_F(BrindleCliTest, FaultyDescriptionCreatesNothingOnAnyServer) {
    const std::string faulty = files.Write(
        "faulty.xml",
        "<R><Database name=\"shop\"><Table name=\"T\"><Field name=\"Id\" type=\"int\"/></Table>"
        "\n<Procedure>SELECT 1</Procedure></Database></R>");
    const std::string result = "The Procedure element has no attribute at position 0";
    // The same words are expected on the error stream in all five modes, with no closing summary
    // after them, since no server was taken up.
    const std::string said = "brindle-cli: the description file " + faulty +
                             " would fail on every server, so none was contacted: at read "
                             "attribute 0 of the Procedure element at line 2\n";
    struct Mode {
        std::vector<std::string> extra;
        int exit;
        // Empty when the mode prints a check or JSON report; then it is enough that the output
        // contains the result text.
        std::string out;
    };
    // The parallel mode repeats the result for each server, since there each server has a part of
    // its own, and ends with the count. The modes that stop at the first failure print it once.
    const std::vector<Mode> modes = {
        {{}, 1, result + "\n"},
        {{"--dry-run"}, 1, result + "\n"},
        {{"--parallel", "2"},
         1,
         "A: error: " + result + "\nB: error: " + result + "\n2 of 2 servers failed: A, B\n"},
        {{"--check"}, 1, ""},
        {{"--format", "json"}, 1, ""},
    };
    for (const Mode& mode : modes) {
        SCOPED_TRACE(mode.extra.empty() ? "deploy" : mode.extra.front());
        out.str("");
        err.str("");
        std::vector<std::string> arguments = {"--server", "A", "--server", "B",
                                              "--user",   "u", "--file",   faulty};
        arguments.insert(arguments.end(), mode.extra.begin(), mode.extra.end());
        EXPECT_EQ(Run(arguments), mode.exit);
        if (!mode.out.empty()) {
            EXPECT_EQ(out.str(), mode.out);
        } else {
            EXPECT_THAT(out.str(), HasSubstr(result));
        }
        EXPECT_EQ(err.str(), said);
    }
    // Tested after the loop, so one check covers all five modes: nothing was sent, connected or
    // asked for.
    EXPECT_THAT(world.events, IsEmpty());
    EXPECT_EQ(world.connectionsMade, 0);
    EXPECT_EQ(passwordReads, 0) << "no server is contacted, so no password is needed";

    // Offline, too: not even the database's statements are printed.
    out.str("");
    // The first database and its table could have been printed before the faulty procedure was
    // met, so the exact comparison shows that the file is judged as a whole first.
    EXPECT_EQ(Run({"--dry-run", "--offline", "--file", faulty}), 1);
    EXPECT_EQ(out.str(), result + "\n");
}

TEST_F(BrindleCliTest, WarningsGoToStandardErrorAndChangeNothing) {
    const std::string typo =
        files.Write("typo.xml",
                    "<R>\n<DataBase name=\"x\"/>\n<Database name=\"shop\"><Table name=\"T\">\n"
                    "<Field type=\"int NOT NULL\" name=\"ID\"/></Table></Database></R>");
    // The one element has the wrong case, so nothing is left to create. That gives two warnings:
    // one for the file as a whole and one for the element.
    const std::string none = files.Write("none.xml", "<R><DataBase name=\"x\"/></R>");
    const std::string typoWarnings =
        "brindle-cli: warning: " + typo +
        " line 2: the element DataBase is read past: element names are matched with their case, "
        "and only Database is read\n"
        "brindle-cli: warning: " +
        typo +
        " line 4: the attributes of a Field element are read by their position, not by their "
        "name (first the column name, then the column type): \"type\" is read as the column "
        "name; \"name\" is read as the column type\n";
    const std::string noneWarnings =
        "brindle-cli: warning: " + none +
        ": no Database element below the root element R: nothing will be created\n"
        "brindle-cli: warning: " +
        none +
        " line 1: the element DataBase is read past: element names are matched with their case, "
        "and only Database is read\n";
    struct Case {
        std::string file;
        std::vector<std::string> mode;
        int exit;
        std::string warnings;
    };
    // The order counts, because server A is shared. The check of the second file comes before its
    // deployments and so finds drift, status 3; the parallel run then creates the objects, and the
    // last run finds them there. The first file asks for nothing, so even its check gives 0.
    const std::vector<Case> cases = {
        {none, {}, 0, noneWarnings},
        {none, {"--dry-run"}, 0, noneWarnings},
        {none, {"--check"}, 0, noneWarnings},
        {typo, {"--dry-run"}, 0, typoWarnings},
        {typo, {"--check"}, 3, typoWarnings},
        {typo, {"--parallel", "2", "--format", "json"}, 0, typoWarnings},
        {typo, {}, 0, typoWarnings},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.file + " " + (c.mode.empty() ? "deploy" : c.mode.front()));
        err.str("");
        std::vector<std::string> arguments = {"--server", "A", "--user", "u", "--file", c.file};
        arguments.insert(arguments.end(), c.mode.begin(), c.mode.end());
        EXPECT_EQ(Run(arguments), c.exit);
        // The warnings come first; only the closing summary line of server A follows them.
        EXPECT_THAT(err.str(), ::testing::StartsWith(c.warnings));
        // substr throws if it starts behind the end, so the start is limited to the length of the
        // stream. When warnings are missing, the test then fails with a readable comparison
        // instead of an exception.
        EXPECT_THAT(err.str().substr(std::min(c.warnings.size(), err.str().size())),
                    ::testing::MatchesRegex("brindle-cli: A: [^\n]*\n"));
    }
    // As written, read by position: the column is named "int NOT NULL", of the type ID.
    EXPECT_THAT(world.Statements(),
                ::testing::Contains("CREATE TABLE shop.DBO.T ([int NOT NULL] ID)"));
    err.str("");
    EXPECT_EQ(Run({"--dry-run", "--offline", "--file", none}), 0);
    // Compared exactly: without a server there is no summary line after the warnings.
    EXPECT_EQ(err.str(), noneWarnings);
}

// The schema of a two-part name is made before its first object, and every report shows it.
TEST_F(BrindleCliTest, MissingSchemaIsCreatedAndReported) {
    const std::string billing =
        files.Write("billing.xml",
                    "<R><Database name=\"shop\"><Table name=\"billing.Invoice\"><Field name=\"Id\" "
                    "type=\"int\"/></Table></Database></R>");
    // The database exists but the schema does not, so the schema is the first thing to be made.
    // The dry run and the check come before the deployment and change nothing, so it finds the
    // same state as they did.
    world.servers["A"].databases = {"shop"};

    EXPECT_EQ(Run({"--server", "A", "--user", "u", "--file", billing, "--dry-run"}), 0);
    // CREATE SCHEMA must stand alone in its batch and acts on the current database. Run through
    // the sp_executesql of shop, it gets a batch of its own and lands in shop.
    EXPECT_EQ(out.str(),
              "-- connect to server A\n"
              "-- connect to database shop on server A\n"
              "EXEC shop.sys.sp_executesql N'CREATE SCHEMA [billing]'\n"
              "CREATE TABLE shop.[billing].[Invoice] (Id int)\n"
              "-- server A: would create 1 schema, 1 table; 1 exists already\n"
              "Success\n");
    out.str("");
    EXPECT_EQ(Run({"--server", "A", "--user", "u", "--file", billing, "--check"}), 3);
    EXPECT_THAT(out.str(), HasSubstr("A: schema shop.billing: missing\n"));
    out.str("");
    EXPECT_EQ(Run({"--server", "A", "--user", "u", "--file", billing}), 0);
    // The schema has an entry of its own before the table: two created and one already there, as
    // the summary below counts them.
    EXPECT_EQ(out.str(),
              "A: created schema shop.billing, table shop.billing.Invoice; already existed: "
              "database shop\n"
              "Success\n");
    // The closing summary counts the schema as a schema.
    EXPECT_THAT(err.str(), ::testing::EndsWith("brindle-cli: A: 1 database, 1 schema, 1 table, 0 "
                                               "procedures: 2 created, 1 already existed\n"));
    out.str("");
    EXPECT_EQ(Run({"--dry-run", "--offline", "--file", billing}), 0);
    // Offline there is no server to ask whether the schema exists, so the query is printed along
    // with the statement that would follow it.
    EXPECT_THAT(out.str(), HasSubstr("SELECT * FROM shop.sys.schemas WHERE name='billing'\n"
                                     "EXEC shop.sys.sp_executesql N'CREATE SCHEMA [billing]'\n"
                                     "CREATE TABLE shop.[billing].[Invoice] (Id int)\n"));
}

}  // namespace
TEST_F(BrindleCliTest, UsageErrorsOfParallelAndCheck) {
    // The first three lists give --parallel zero, a word and no value at all. The others combine
    // modes that exclude each other; the fixed arguments before them are complete, so the refusal
    // comes from the added ones.
    for (const std::vector<std::string>& extra :
         std::vector<std::vector<std::string>>{{"--parallel", "0"},
                                               {"--parallel", "many"},
                                               {"--parallel"},
                                               {"--parallel", "2", "--dry-run"},
                                               {"--check", "--dry-run"},
                                               {"--check", "--component"},
                                               {"--parallel", "2", "--component"}}) {
        std::vector<std::string> arguments = {"--server", "A", "--user", "u", "--file", example};
        arguments.insert(arguments.end(), extra.begin(), extra.end());
        // Both ends of the list are shown on failure, because several lists start with the same
        // option.
        EXPECT_EQ(Run(arguments), exit_status::kUsage) << extra.front() << " " << extra.back();
    }
    EXPECT_THAT(world.events, IsEmpty());
    EXPECT_EQ(passwordReads, 0);
}

// Each server on its own: the one that refuses the login ends only its own part, the server
// after it is still deployed, and the report keeps the order of the command line.
TEST_F(BrindleCliTest, ParallelDeployReportsEveryServerAndFailsWhenOneFails) {
    // B has Sales already, so its line differs from A's and a mix-up between the parts of the
    // report would be seen.
    world.servers["B"].databases = {"Sales"};
    world.servers["C"].refusesLogin = true;

    EXPECT_EQ(Run({"--server", "A", "--server", "C", "--server", "B", "--user", "u", "--file",
                   example, "--parallel", "3"}),
              exit_status::kNoConnection);

    // The three servers run at the same time and may finish in any order, yet the text must follow
    // the command line: A, C, B.
    const std::string text = out.str();
    EXPECT_THAT(text, ::testing::StartsWith(
                          "A: created database Sales, table Sales.Customer, procedure "
                          "Sales.ListCustomers, database Audit, table Audit.Entry; already "
                          "existed: nothing\n"
                          "C: failed at: open Provider=SQLOLEDB;Data Source=C;User Id=u; created "
                          "nothing; already existed: nothing\n"
                          "C: error: Login failed for user 'u'.\n"
                          "B: created table Sales.Customer, procedure Sales.ListCustomers, "
                          "database Audit, table Audit.Entry; already existed: database Sales\n"
                          "1 of 3 servers failed: C\n"));
    EXPECT_THAT(world.servers["B"].databases, ::testing::ElementsAre("Audit", "Sales"));
    EXPECT_THAT(text, ::testing::Not(HasSubstr("pw")));
    // Its own connection for each server, each given the password, and one more for the lock of
    // each server that let the login in.
    EXPECT_EQ(world.connectionsMade, 5);
    // Connections of the failed server and of the finished ones are all closed by the time the run
    // returns.
    EXPECT_EQ(world.connectionsAlive, 0);
    // One reading serves all three servers, so the user is not asked once per thread.
    EXPECT_EQ(passwordReads, 1);

    // Everything there now on A and B: success is all servers' success.
    out.str("");
    // C is left out this time. A and B hold everything after the run above, so a success here
    // rests on objects that already exist.
    EXPECT_EQ(Run({"--server", "A", "--server", "B", "--user", "u", "--file", example, "--parallel",
                   "2"}),
              exit_status::kSuccess);
    EXPECT_THAT(out.str(), ::testing::EndsWith("procedure Sales.ListCustomers, database Audit, "
                                               "table Audit.Entry\nSuccess\n"));
}

TEST_F(BrindleCliTest, ServerThatGoesAwayEndsItsPartWithOneMessageAndKeepsWhatWasDone) {
    // The recorded server gives this text when it goes away. It must appear once for the lost
    // server, with no further errors from attempts on the dead connection.
    const std::string lost = "The connection to A, port 1433 was lost. Unknown error";
    // Used for the serial and the parallel run alike, because A's own line must not depend on the
    // mode. The three objects made before the loss stay listed as created.
    const std::string lineOfA =
        "A: failed at: CREATE DATABASE Audit; created database Sales, table Sales.Customer, "
        "procedure Sales.ListCustomers; already existed: nothing\n";
    world.servers["A"].goesAwayAt = "CREATE DATABASE Audit";

    // Alone, it ends the run, as any failure does; B is not reached.
    EXPECT_EQ(Run({"--server", "A", "--server", "B", "--user", "u", "--file", example}),
              exit_status::kFailed);
    EXPECT_EQ(out.str(), lineOfA + lost + "\n");
    // Shows that the serial run stopped at A and never worked on B.
    EXPECT_THAT(world.servers["B"].databases, IsEmpty());

    // Each on its own: the other server is deployed whole.
    world.servers["A"] = ServerState{};
    // A was replaced by an empty server above, because the first run had left three objects on it
    // and they would now be reported as existing. B is still empty, as that run did not reach it.
    world.servers["A"].goesAwayAt = "CREATE DATABASE Audit";
    out.str("");
    EXPECT_EQ(Run({"--server", "A", "--server", "B", "--user", "u", "--file", example, "--parallel",
                   "2"}),
              exit_status::kFailed);
    // The same loss now costs only A its part: B is complete, and the count at the end names the
    // server that failed.
    EXPECT_EQ(out.str(), lineOfA + "A: error: " + lost +
                             "\nB: created database Sales, table Sales.Customer, procedure "
                             "Sales.ListCustomers, database Audit, table Audit.Entry; already "
                             "existed: nothing\n1 of 2 servers failed: A\n");

    // The report says the same.
    world.servers["A"] = ServerState{};
    world.servers["A"].goesAwayAt = "CREATE DATABASE Audit";
    // The parallel run deployed B whole, so B has to be emptied as well before the report of a
    // fresh deployment is compared.
    world.servers["B"] = ServerState{};
    out.str("");
    EXPECT_EQ(Run({"--server", "A", "--server", "B", "--user", "u", "--file", example, "--parallel",
                   "2", "--format", "json"}),
              exit_status::kFailed);
    const auto report = nlohmann::json::parse(out.str());
    EXPECT_EQ(report["status"], "failure");
    const auto& a = report["servers"][0];
    EXPECT_EQ(a["failure"]["error"], lost);
    EXPECT_EQ(a["failure"]["statement"], "CREATE DATABASE Audit");
    // The JSON lists the same three finished objects as the text did, with ListCustomers as the
    // last of them; the lost statement is found under "failure".
    ASSERT_EQ(a["objects"].size(), 3u);
    EXPECT_EQ(a["objects"][2]["name"], "ListCustomers");
    EXPECT_EQ(a["objects"][2]["state"], "created");
    EXPECT_EQ(report["servers"][1]["status"], "success");
    // Standard error holds only each run's closing summary: one line per server.
    EXPECT_THAT(err.str(), ::testing::MatchesRegex("(brindle-cli: [AB]: [^\n]*\n)*"));
    // The summary counts what was dealt with before the loss and not what the file holds: one
    // database instead of two, and 1 + 1 + 1 = 3 created.
    EXPECT_THAT(err.str(), HasSubstr("brindle-cli: A: 1 database, 1 table, 1 procedure: 3 created, "
                                     "0 already existed; failed\n"));
}

TEST_F(BrindleCliTest, ParallelJsonReportHasAPartPerServer) {
    // A fails at a statement, C at the login and B not at all, so the three parts cover both kinds
    // of failure and a success. With two at a time, one of the three has to wait for a free place.
    world.servers["C"].refusesLogin = true;
    world.servers["A"].rejects["CREATE DATABASE Audit"] = "permission denied";

    EXPECT_EQ(Run({"--server", "A", "--server", "B", "--server", "C", "--user", "u", "--file",
                   example, "--parallel", "2", "--format", "json"}),
              exit_status::kFailed);

    const nlohmann::json report = nlohmann::json::parse(out.str());
    EXPECT_EQ(report["status"], "failure");
    EXPECT_EQ(report["result"], "2 of 3 servers failed: A, C");
    ASSERT_EQ(report["servers"].size(), 3u);
    const nlohmann::json& a = report["servers"][0];
    EXPECT_EQ(a["server"], "A");
    EXPECT_EQ(a["status"], "failure");
    EXPECT_EQ(a["failure"]["statement"], "CREATE DATABASE Audit");
    EXPECT_EQ(a["objects"].size(), 3u);
    EXPECT_EQ(report["servers"][1]["server"], "B");
    EXPECT_EQ(report["servers"][1]["status"], "success");
    EXPECT_EQ(report["servers"][1]["objects"].size(), 5u);
    EXPECT_EQ(report["servers"][2]["failure"]["error"], "Login failed for user 'u'.");
    // The list at the top level joins those of the servers: three from A, five from B and none
    // from C make 8.
    EXPECT_EQ(report["objects"].size(), 8u);
    EXPECT_THAT(out.str(), ::testing::Not(HasSubstr("pw")));
}

//! A factory whose connections record into `world`, and which holds each new connection until
//! `expected` are alive at once (or a while has passed), so that runs that may overlap do.
class OverlapGate {
public:
    // `expected` is the number of threads for which the first connection of a thread waits.
    // Neither the world nor the gate is copied, so both must outlive the connections.
    OverlapGate(RecordingWorld& world, int expected) : world_(world), expected_(expected) {}

    //! Counts the servers at work, a server being a thread that holds connections (a deploy
    //! holds two: its own and its lock's); the first connection of each waits for the others.
    ConnectionFactory Factory() {
        return [this]() -> std::unique_ptr<platform::ado::Connection> {
            std::unique_lock held(mutex_);
            // The count is read before it is raised, so zero means that this thread holds no
            // connection yet. Its second one, for the lock, neither counts again nor waits.
            if (held_[std::this_thread::get_id()]++ == 0) {
                ++alive_;
                most_ = std::max(most_, alive_);
                changed_.notify_all();
                // Waiting gives up the mutex, so other threads can come in and be counted. The
                // limit of two seconds keeps a run with too little overlap from hanging; it goes
                // on, and the low value of Most makes the test fail.
                changed_.wait_for(held, std::chrono::seconds(2),
                                  [this] { return alive_ >= expected_; });
            }
            return std::make_unique<Counted>(world_, *this);
        };
    }
    // Read without the mutex, so call it after the run has returned.
    int Most() const { return most_; }

private:
    struct Counted : RecordingConnection {
        Counted(RecordingWorld& world, OverlapGate& gate)
            : RecordingConnection(world), gate(gate) {}
        // A thread counts as at work until its last connection is gone. Its entry is then erased,
        // so the next server that the same thread takes up counts as new and waits at the gate
        // again.
        ~Counted() override {
            const std::lock_guard held(gate.mutex_);
            if (--gate.held_[thread] == 0) {
                gate.held_.erase(thread);
                --gate.alive_;
            }
        }
        OverlapGate& gate;
        // Set when the connection is made, so its end is charged to the thread that opened it,
        // even if another thread destroys it.
        const std::thread::id thread = std::this_thread::get_id();
    };
    RecordingWorld& world_;
    const int expected_;
    std::mutex mutex_;
    std::condition_variable changed_;
    int alive_ = 0;
    // The highest value that alive_ has reached; it does not go down again.
    int most_ = 0;
    // Connections held by each thread. This map and both counters are changed under mutex_.
    std::map<std::thread::id, int> held_;
};

TEST_F(BrindleCliTest, ParallelRunsUpToNServersAtOnce) {
    for (const std::string server : {"C", "D", "E"}) {
        world.servers[server];
    }
    struct Case {
        std::vector<std::string> extra;
        int most;
    };
    // With five servers, --parallel 2 must reach exactly two at once, and --parallel 9 is bounded
    // by the servers, so five. A check without --parallel takes them one by one; for it the gate
    // expects 1 and never holds anything up.
    for (const Case& c :
         {Case{{"--parallel", "2"}, 2}, Case{{"--parallel", "9"}, 5}, Case{{"--check"}, 1}}) {
        // A new gate for each case, so that the high mark of the case before does not count.
        OverlapGate gate(world, c.most);
        std::vector<std::string> arguments = {"brindle-cli", "--user", "u", "--file", example};
        for (const std::string server : {"A", "B", "C", "D", "E"}) {
            // Five servers in all: A and B come from the fixture, the others from the loop above.
            arguments.insert(arguments.end(), {"--server", server});
        }
        arguments.insert(arguments.end(), c.extra.begin(), c.extra.end());
        std::vector<const char*> argv;
        for (const std::string& argument : arguments) {
            argv.push_back(argument.c_str());
        }
        const cli::BrindleCliEnvironment environment{
            gate.Factory(),
            [](const std::string&, const std::string&) -> std::optional<platform::SecretText> {
                return platform::SecretText(std::string("pw"));
            },
            out, err};
        const int code =
            cli::RunBrindleCli(static_cast<int>(argv.size()), argv.data(), environment);
        // Only a plain failure is ruled out, because a check may end with another status.
        EXPECT_NE(code, exit_status::kFailed) << out.str();
        EXPECT_EQ(gate.Most(), c.most) << c.extra.front();
    }
}

TEST_F(BrindleCliTest, CheckExitStatusTellsNoDriftFromDriftFromCouldNotCheck) {
    // Deployed first, so that A has exactly what the file says.
    ASSERT_EQ(Run({"--server", "A", "--user", "u", "--file", example}), exit_status::kSuccess);
    // Everything recorded from this position on comes from the checks, which the last loop relies
    // on.
    const std::size_t deployed = world.statements.size();

    out.str("");
    EXPECT_EQ(Run({"--server", "A", "--user", "u", "--file", example, "--check"}),
              exit_status::kSuccess);
    EXPECT_EQ(out.str(),
              "A: database Sales: present\nA: table Sales.Customer: present\n"
              "A: procedure Sales.ListCustomers: present\nA: database Audit: present\n"
              "A: table Audit.Entry: present\nNo drift\n");

    // Changed by hand: a column longer, one more; B lacks everything.
    auto& customer = world.servers["A"].columns["Sales"]["Customer"];
    // Row 1 is the column Name and its third field the length: the file says varchar(50), the
    // server now 60. With the added column, the table differs in two ways.
    customer.at(1)[2] = "60";
    customer.push_back({"Note", "int", std::nullopt, "10", "0", "YES"});
    out.str("");
    err.str("");
    EXPECT_EQ(Run({"--server", "A", "--server", "B", "--user", "u", "--file", example, "--check"}),
              exit_status::kDrift);
    // The summary counts what the check found on each server.
    EXPECT_EQ(err.str(),
              "brindle-cli: A: 2 databases, 2 tables, 1 procedure: 4 present, 0 missing, 1 "
              "different\n"
              "brindle-cli: B: 2 databases, 2 tables, 1 procedure: 0 present, 5 missing, 0 "
              "different\n");
    const std::string text = out.str();
    // Both differences are joined in one line below the table's name.
    EXPECT_THAT(text, HasSubstr("A: table Sales.Customer: present but different: column Name: "
                                "length 60, the file says 50; extra column Note\n"));
    EXPECT_THAT(text, HasSubstr("B: database Sales: missing\nB: table Sales.Customer: missing\n"));
    EXPECT_THAT(text, ::testing::EndsWith("\nDrift\n"));

    // A server that cannot be checked outweighs the drift of the others.
    world.servers["C"].refusesLogin = true;
    out.str("");
    EXPECT_EQ(Run({"--server", "A", "--server", "C", "--user", "u", "--file", example, "--check",
                   "--parallel", "2"}),
              exit_status::kNoConnection);
    EXPECT_THAT(out.str(), HasSubstr("C: could not check: at open "));
    EXPECT_THAT(out.str(), ::testing::EndsWith("\nCould not check 1 of 2 servers: C\n"));

    // None of the checks changed anything.
    for (std::size_t i = deployed; i < world.statements.size(); ++i) {
        EXPECT_THAT(world.statements[i], ::testing::StartsWith("SELECT")) << i;
    }
    EXPECT_THAT(world.servers["B"].databases, IsEmpty());
}

TEST_F(BrindleCliTest, CheckJsonReportNamesEveryObjectAndDifference) {
    // A partial server: Sales and Customer exist, the procedure and all of Audit do not. The table
    // has one column, and that one allows NULL where the file says NOT NULL.
    world.servers["A"].databases = {"Sales"};
    world.servers["A"].objects["Sales"] = {"Customer"};
    world.servers["A"].columns["Sales"]["Customer"] = {
        {"CustomerID", "int", std::nullopt, "10", "0", "YES"}};

    EXPECT_EQ(
        Run({"--server", "A", "--user", "u", "--file", example, "--check", "--format", "json"}),
        exit_status::kDrift);

    const nlohmann::json report = nlohmann::json::parse(out.str());
    EXPECT_EQ(report["status"], "drift");
    ASSERT_EQ(report["servers"].size(), 1u);
    const nlohmann::json& objects = report["servers"][0]["objects"];
    ASSERT_EQ(objects.size(), 5u);
    EXPECT_EQ(objects[0]["state"], "present");
    EXPECT_EQ(objects[1]["state"], "different");
    // One entry for each difference: the nullability of CustomerID with both sides written out,
    // and the absent column Name, for which both sides are empty because there is nothing to
    // compare.
    EXPECT_EQ(objects[1]["differences"], nlohmann::json::parse(R"([
                {"column": "CustomerID", "difference": "nullability", "server": "NULL",
                 "file": "NOT NULL"},
                {"column": "Name", "difference": "missing", "server": "", "file": ""}])"));
    EXPECT_EQ(objects[2]["state"], "missing");
    // Objects follow the order of the file, so the table of the last database comes last, at
    // position 4, even though its database is missing too.
    EXPECT_EQ(objects[4]["name"], "Entry");
    EXPECT_EQ(report["servers"][0]["status"], "drift");
}

TEST_F(BrindleCliTest, LockTimeoutBoundsTheWaitForAnotherDeployOfTheSameServer) {
    struct Case {
        std::vector<std::string> extra;
        // Whether the other deploy gives up its lock while the run is waiting.
        bool holderLetsGo;
        int status;
        const char* waitLine;  // on standard error; "" for none
    };
    // A timeout of 0 fails at once, in the serial and in the parallel mode, with no word about
    // waiting. With 30 seconds and a holder that lets go, the run announces the wait and then
    // succeeds.
    const Case cases[] = {
        {{"--lock-timeout", "0"}, false, exit_status::kLockTimeout, ""},
        {{"--lock-timeout", "0", "--parallel", "2"}, false, exit_status::kLockTimeout, ""},
        {{"--lock-timeout", "30"},
         true,
         exit_status::kSuccess,
         "brindle-cli: server B: another deploy holds the deployment lock; waiting up to 30 s\n"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.extra.size());
        // Each case deploys A anew and expects B in its first state, so the whole world is
        // replaced. That also drops the password and the servers, which are then set again.
        world = RecordingWorld();
        world.password = "pw";
        world.servers["A"];
        world.servers["B"];
        out.str("");
        err.str("");
        // Another deploy of B holds its lock.
        auto holder = std::make_unique<RecordingConnection>(world);
        const platform::SecretText password{std::string("pw")};
        holder->Open({"B", "master", "x", &password});
        // Takes the lock with a wait of zero, since nobody else holds it yet. The lock belongs to
        // this connection and lasts until the connection is gone.
        holder->Query(platform::sqlserver::ApplicationLock::TryBatch(kDeploymentLock,
                                                                     std::chrono::milliseconds(0)),
                      {});
        std::thread lettingGo;
        if (c.holderLetsGo) {
            // Destroying the connection is what frees the lock. 300 ms leave the run time to reach
            // B and meet the held lock, and are far below the 30 s that it may wait.
            lettingGo = std::thread([&holder] {
                std::this_thread::sleep_for(std::chrono::milliseconds(300));
                holder.reset();
            });
        }
        std::vector<std::string> arguments = {"--server", "A", "--server", "B",
                                              "--user",   "u", "--file",   example};
        arguments.insert(arguments.end(), c.extra.begin(), c.extra.end());

        EXPECT_EQ(Run(arguments), c.status) << out.str();
        // The thread uses `holder` by reference, so it must end before this pass of the loop does.
        // A thread that is still joinable when destroyed would also end the whole program.
        if (lettingGo.joinable()) {
            lettingGo.join();
        }
        // The wait is told first; the closing summary follows it.
        EXPECT_THAT(err.str(), ::testing::StartsWith(c.waitLine));
        // Every text starts with "", so the line above proves nothing for the first two cases.
        // This one makes sure that they do not speak of waiting.
        EXPECT_EQ(err.str().find("waiting") != std::string::npos, *c.waitLine != '\0') << err.str();
        // A is deployed whatever became of B: before it, or beside it.
        EXPECT_THAT(world.servers["A"].databases, ::testing::ElementsAre("Audit", "Sales"));
        // When the lock is not obtained, B must be left untouched, and the message names the
        // server and the time allowed. Otherwise B is deployed in full once the holder has gone.
        if (c.status == exit_status::kLockTimeout) {
            EXPECT_THAT(out.str(), HasSubstr("Another deploy holds the deployment lock of server "
                                             "B, and it was not let go of within 0 s"));
            EXPECT_THAT(world.servers["B"].databases, IsEmpty());
        } else {
            EXPECT_THAT(world.servers["B"].databases, ::testing::ElementsAre("Audit", "Sales"));
        }
    }
    // The option is checked as a number of seconds.
    EXPECT_EQ(Run({"--server", "A", "--user", "u", "--file", example, "--lock-timeout", "-1"}),
              exit_status::kUsage);
}

}  // namespace brindle::test
