// brindle-cli run as a program, as a user would: help, version, the command-line errors, the
// reasons for an unusable description file, the offline dry run and registration.

#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <nlohmann/json.hpp>

#include <sstream>
#include <string>
#include <vector>
#include "tests/support/ProgramRun.h"
#include "tests/support/TemporaryDirectory.h"

namespace {

namespace fs = std::filesystem;

using Result = testsupport::ProgramResult;

std::string ReadAll(const fs::path& path) {
    return testsupport::ReadWholeFile(path);
}

// Two databases, two tables and one procedure: five objects, a number that the JSON report is
// checked against. The offline dry run's expected text also follows this description name by name,
// so a change here must be made there too.
const char* const kWorkedExample = R"(<Objects>
  <Database name="Sales">
    <Table name="Customer">
      <Field name="CustomerID" type="int NOT NULL"/>
      <Field name="Name" type="varchar(50) NULL"/>
    </Table>
    <Procedure name="ListCustomers">SELECT CustomerID, Name FROM Customer</Procedure>
  </Database>
  <Database name="Audit">
    <Table name="Entry"><Field name="Line" type="varchar(200) NOT NULL"/></Table>
  </Database>
</Objects>
)";

// Gives each test a temporary directory that holds its description files and its class registry.
// Tests write a file with Write, pass its path to Run, and judge the program by its exit status,
// standard output and standard error.
class BrindleCliProgramTest : public testing::Test {
protected:
    void SetUp() override { example_ = Write("objects.xml", kWorkedExample); }

    // Binary mode keeps the bytes as given, which matters where a case names a line and column.
    // The stream is a temporary that is destroyed at the end of its statement, so the file is
    // flushed and closed before its path is returned to be handed to the program.
    std::string Write(const std::string& name, const std::string& content) {
        const fs::path path = dir_ / name;
        std::ofstream(path, std::ios::binary) << content;
        return path.string();
    }

    // Runs brindle-cli without a password in its environment and without a terminal, with a
    // class registry of its own.
    Result Run(const std::vector<std::string>& arguments) {
        // The registry path stays the same for every run within one test, so a later run sees what
        // an earlier one registered. It is shell-quoted because it becomes part of the command's
        // prefix.
        return testsupport::RunProgram(
            "env -u BRINDLE_PASSWORD COMLITE_REGISTRY=" +
                testsupport::ShellQuoted((dir_ / "registry.json").string()),
            BRINDLE_CLI, arguments, dir_);
    }

    // This must stay declared before dir_: members are initialised in the order of their
    // declaration, and dir_ is bound to the path that this object holds.
    testsupport::TemporaryDirectory temporary_{"brindle-cli-test"};
    const fs::path& dir_ = temporary_.Path();
    std::string example_;
};

TEST_F(BrindleCliProgramTest, CommandLineErrorsAreNamedFirstAndExitWithTwo) {
    struct Case {
        const char* what;
        std::vector<std::string> arguments;
        std::string inErrors;
    };
    // Several cases are wrong in more than one way, which pins down which complaint wins.
    // "--bogus" alone also lacks a server, yet the unknown option is what must be named. The
    // password case is the opposite: everything else in it is in order, so that the run gets as
    // far as looking for a password.
    const std::vector<Case> cases = {
        {"unknown option before the missing ones", {"--bogus"}, "unknown option --bogus"},
        {"unknown option among good ones",
         {"--server", "A", "--user", "u", "--bogus"},
         "unknown option --bogus"},
        {"stray argument", {"--dry-run", "--offline", "extra"}, "unexpected argument extra"},
        {"no server", {"--user", "u"}, "--server is required"},
        {"a CA file without --encrypt", {"--server", "A", "--ca-file", "ca.pem"}, "--encrypt"},
        {"a certificate both checked and trusted",
         {"--server", "A", "--encrypt", "--trust-server-certificate", "--ca-file", "ca.pem"},
         "--trust-server-certificate"},
        {"the component without a login",
         {"--server", "A", "--component"},
         "--component connects as the component does"},
        {"offline with encryption",
         {"--dry-run", "--offline", "--encrypt"},
         "--offline connects to nothing and takes no connection options"},
        {"the component with encryption",
         {"--server", "A", "--user", "u", "--component", "--encrypt"},
         "--component connects as the component does"},
        {"a password on the command line",
         {"--server", "A", "--user", "u", "--password", "pw"},
         "unknown option --password"},
        {"unknown format", {"--server", "A", "--user", "u", "--format", "xml"}, "xml"},
        {"offline without a dry run", {"--offline"}, "--dry-run"},
        {"offline with a server", {"--dry-run", "--offline", "--server", "A"}, "--server"},
        {"register and unregister", {"--register", "--unregister"}, "--unregister"},
        {"no password to be had",
         {"--server", "A", "--user", "u", "--file", "EXAMPLE"},
         "no password: set BRINDLE_PASSWORD"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        std::vector<std::string> arguments = c.arguments;
        for (std::string& argument : arguments) {
            // The word EXAMPLE stands for the description file that SetUp wrote. The replacement
            // is made in a copy, as the cases are const.
            argument = argument == "EXAMPLE" ? example_ : argument;
        }
        const Result result = Run(arguments);
        EXPECT_EQ(result.status, 2) << result.err;
        // Searching backwards from position 0 can match only at the start, so this checks that the
        // message begins with the program's name; a match further on would give npos instead.
        EXPECT_EQ(result.err.rfind("brindle-cli: ", 0), 0u) << result.err;
        EXPECT_NE(result.err.find(c.inErrors), std::string::npos) << result.err;
        // A refused command line prints nothing at all here, unlike an unusable description file,
        // which still yields an empty result line.
        EXPECT_EQ(result.out, "");
    }
}

// Looks for each text anywhere in the help, so neither order nor layout is fixed. An option or
// exit status added to the program is not noticed by this test until it is added to the list.
TEST_F(BrindleCliProgramTest, HelpNamesEveryOptionAndTheExitCodes) {
    const Result result = Run({"--help"});
    ASSERT_EQ(result.status, 0) << result.err;
    for (const char* text : {"--server",
                             "--user",
                             "--file",
                             "--dry-run",
                             "--offline",
                             "--format",
                             "--component",
                             "--register",
                             "--unregister",
                             "--version",
                             "BRINDLE_PASSWORD",
                             "Exit status",
                             "0 success",
                             "1 a server refused a statement",
                             "2 a wrong command line",
                             "130",
                             "--parallel",
                             "--check",
                             "3 --check found drift",
                             "4 a server could not be reached",
                             "5 another deploy",
                             "-S,",
                             "-U,",
                             "SQLCMDSERVER",
                             "SQLCMDUSER",
                             "SQLCMDPASSWORD",
                             "--quiet",
                             "--verbose"}) {
        EXPECT_NE(result.out.find(text), std::string::npos) << text;
    }
    const Result version = Run({"--version"});
    EXPECT_EQ(version.status, 0);
    // Compared whole, so the output must be one line with the version the build defines and
    // nothing else.
    EXPECT_EQ(version.out, std::string("brindle-cli ") + PROJECT_VERSION + "\n");
}

//! ` a0="v" a1="v" ...`: `count` attributes of a start tag.
std::string ManyAttributes(int count) {
    // The running number keeps the names distinct, since XML forbids an attribute to appear twice
    // in one tag and a repeat would be refused for that reason instead.
    std::string text;
    for (int i = 0; i < count; ++i) {
        text += " a" + std::to_string(i) + "=\"v\"";
    }
    return text;
}

TEST_F(BrindleCliProgramTest, UnusableFileIsNamedWithItsReasonBeforeThePassword) {
    fs::create_directory(dir_ / "folder");
    struct Case {
        const char* what;
        std::string path;
        std::string reason;
    };
    // The size cases lie just over their limits: 1,001 attributes against 1,000, and 10,000,001
    // bytes against 10,000,000. Positions count from one: "  <b></c>" has nine characters, so the
    // mismatch is reported at column 10, just past the end tag, and in "int); DROP" the bracket is
    // character 4. A reason that ends in "\n" must also be the last thing on its line, while the
    // others may be followed by more text.
    const std::vector<Case> cases = {
        {"missing", (dir_ / "none.xml").string(), "there is no such file"},
        {"a directory", (dir_ / "folder").string(), "it is a directory"},
        {"empty", Write("empty.xml", ""), "it is empty"},
        {"not well-formed", Write("bad.xml", "<a>\n  <b></c>\n</a>"),
         "not well-formed at line 2 column 10: Opening and ending tag mismatch"},
        {"an entity", Write("entity.xml", "<!DOCTYPE a [\n<!ENTITY x \"y\">]><a>&x;</a>"),
         "refused at line 2 column"},
        {"an external DTD", Write("dtd.xml", "<!DOCTYPE a SYSTEM \"other.dtd\"><a/>"),
         "it names an external DTD"},
        {"an undeclared entity", Write("reference.xml", "<a>&nowhere;</a>"),
         "Entity 'nowhere' not defined"},
        // Each of these once gave a reason that was empty, wrong, or printed apart from it.
        {"too many attributes",
         Write("wide.xml", "<a>\n<Database" + ManyAttributes(1001) + "/></a>"),
         "refused at line 2 column 1: the element Database has more than 1,000 attributes\n"},
        {"a text over 10 MB",
         Write("huge.xml", "<a><Database name=\"d\"><Procedure name=\"p\">" +
                               std::string(10'000'001, 'x') + "</Procedure></Database></a>"),
         ": the text in the element Procedure is longer than 10,000,000 bytes, the most that one "
         "text may hold\n"},
        {"a device", "/dev/zero", "it is not a regular file but a character device\n"},
        {"an internal DTD", Write("subset.xml", "<!DOCTYPE a [\n<!ELEMENT a ANY>]><a/>"),
         "refused at line 1 column 13: it declares a DTD for the element a\n"},
        {"a type text with a second statement",
         Write("hostile.xml",
               "<a><Database name=\"d\"><Table name=\"t\"><Field name=\"c\" "
               "type=\"int); DROP TABLE victim; --\"/></Table></Database></a>"),
         "the type of the Field c of the table t in the database d is not one column definition: "
         "a ) at character 4 would close the statement's column list\n"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // No password is to be had, so a file checked after the password would say that instead.
        const Result result = Run({"--server", "A", "--user", "u", "--file", c.path});
        EXPECT_EQ(result.status, 2);
        // The lone line break is the result line with nothing in it; the reason goes to standard
        // error only.
        EXPECT_EQ(result.out, "\n") << "the result itself stays empty";
        // The message must start with the program's name and the exact path that was passed, so a
        // reason can't be printed ahead of the file it concerns.
        EXPECT_EQ(result.err.rfind(
                      "brindle-cli: the description file " + c.path + " cannot be used: ", 0),
                  0u)
            << result.err;
        EXPECT_NE(result.err.find(c.reason), std::string::npos) << result.err;
        // One line, and nothing else on standard error: the XML library prints nothing itself.
        EXPECT_EQ(std::count(result.err.begin(), result.err.end(), '\n'), 1) << result.err;
        // The offline dry run checks the file the same way.
        const Result offline = Run({"--dry-run", "--offline", "--file", c.path});
        // These runs name no server or user, so the same reason must be found without any login
        // options.
        EXPECT_EQ(offline.status, 2);
        EXPECT_NE(offline.err.find(c.reason), std::string::npos) << offline.err;
        EXPECT_EQ(std::count(offline.err.begin(), offline.err.end(), '\n'), 1) << offline.err;
    }
    // Root can read a file whatever its permission bits say, so the locked file would be readable
    // and the expected refusal would not come. The check is therefore left out when the tests run
    // as root.
    if (::geteuid() != 0) {
        const std::string locked = Write("locked.xml", "<a/>");
        fs::permissions(locked, fs::perms::none);
        const Result result = Run({"--dry-run", "--offline", "--file", locked});
        EXPECT_NE(result.err.find("it cannot be read: Permission denied"), std::string::npos)
            << result.err;
    }
}

TEST_F(BrindleCliProgramTest, OfflineDryRunPrintsWhatAnEmptyServerWouldGetInOrder) {
    const Result result = Run({"--dry-run", "--offline", "--file", example_});
    ASSERT_EQ(result.status, 0) << result.err;
    // The whole output is compared, so an extra, missing or reordered line fails. Each object is
    // looked up before it is created, and a database's tables come before the connection to that
    // database, its procedures after it. Audit has no procedure, yet the connection to it is still
    // listed.
    EXPECT_EQ(result.out,
              "-- connect to the server\n"
              "SELECT * FROM Master.DBO.sysDatabases WHERE Name='Sales'\n"
              "CREATE DATABASE Sales\n"
              "SELECT * FROM Sales.DBO.sysObjects WHERE Name='Customer'\n"
              "CREATE TABLE Sales.DBO.Customer (CustomerID int NOT NULL,Name varchar(50) NULL)\n"
              "-- connect to database Sales\n"
              "SELECT * FROM Sales.DBO.sysObjects WHERE Name='ListCustomers'\n"
              "CREATE PROCEDURE ListCustomers AS (SELECT CustomerID, Name FROM Customer)\n"
              "SELECT * FROM Master.DBO.sysDatabases WHERE Name='Audit'\n"
              "CREATE DATABASE Audit\n"
              "SELECT * FROM Audit.DBO.sysObjects WHERE Name='Entry'\n"
              "CREATE TABLE Audit.DBO.Entry (Line varchar(200) NOT NULL)\n"
              "-- connect to database Audit\n"
              "Success\n");
    EXPECT_EQ(result.err, "");

    // A quote in a name is doubled in the printed query, as the server would need it.
    const std::string quoted = Write("quoted.xml", "<x><Database name=\"O'Brien\"/></x>");
    // O'Brien has to appear as 'O''Brien', or the quote in the name would end the SQL string
    // early.
    const Result named = Run({"--dry-run", "--offline", "--file", quoted});
    EXPECT_NE(named.out.find("WHERE Name='O''Brien'"), std::string::npos) << named.out;

    const Result json = Run({"--dry-run", "--offline", "--file", example_, "--format", "json"});
    // A failed run stops the test here, as parsing output that is not JSON would throw and hide
    // the program's own message.
    ASSERT_EQ(json.status, 0) << json.err;
    const nlohmann::json report = nlohmann::json::parse(json.out);
    EXPECT_EQ(report["status"], "success");
    // Two databases, two tables and one procedure make five. The count is asserted first because
    // the loop below would pass on an empty list.
    ASSERT_EQ(report["objects"].size(), 5u);
    for (const nlohmann::json& object : report["objects"]) {
        EXPECT_EQ(object["state"], "would be created");
    }
}

TEST_F(BrindleCliProgramTest, BundledSampleDeploysOfflineCleanly) {
    const Result result =
        Run({"--dry-run", "--offline", "--file", std::string(EXAMPLES_DIR) + "/sqlObjects.xml"});
    ASSERT_EQ(result.status, 0) << result.err;
    // Only a few telling statements are looked for, from both databases and of each kind of
    // object, so the sample may grow without changing this test. A renamed object among these does
    // need a change here.
    for (const char* statement :
         {"CREATE DATABASE Corner", "CREATE TABLE Corner.DBO.SaleLine",
          "CREATE DATABASE CornerAudit", "CREATE PROCEDURE ListPriceChanges AS (",
          "-- connect to database CornerAudit"}) {
        EXPECT_NE(result.out.find(statement), std::string::npos) << statement;
    }
}

// Both runs use the one registry file in the test's directory. The first must leave the class name
// in it; the second must take it out again.
TEST_F(BrindleCliProgramTest, RegistrationIsUndoneExactly) {
    const fs::path registry = dir_ / "registry.json";
    const Result registered = Run({"--register"});
    ASSERT_EQ(registered.status, 0) << registered.err;
    EXPECT_NE(ReadAll(registry).find("Brindle.GenerateObjects"), std::string::npos);
    const Result unregistered = Run({"--unregister"});
    ASSERT_EQ(unregistered.status, 0) << unregistered.err;
    // The search is for the shorter "Brindle", not the full class name, so that any other entry
    // left behind with that word in it fails too.
    EXPECT_EQ(ReadAll(registry).find("Brindle"), std::string::npos) << ReadAll(registry);
}

}  // namespace
