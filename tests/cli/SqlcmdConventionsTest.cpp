// Both command-line programs run as a user runs them, without a server: one table of exit
// statuses in which the same kind of ending has the same status in both, the JSON object that a
// failed run still writes, --quiet, and sqlcmd's short options and variables with their order.
// Nothing listens on port 1 or 2 of the loopback address, so a connection there fails at once.

#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "platform/ExitStatus.h"
#include "tests/support/ProgramRun.h"
#include "tests/support/TemporaryDirectory.h"

namespace {

namespace exit_status = platform::exit_status;
using Result = testsupport::ProgramResult;

// These tests start both command-line programs as child processes through a shell and judge them
// by exit status, standard output and standard error alone. The fixture writes small input files
// into a temporary folder before each test, and one helper builds every command line with a
// scrubbed environment, so what the caller has exported cannot change a result. Most tests walk a
// table of cases: arguments and variables go in, and the status and a piece of the output are
// compared. Expected statuses are taken from the named constants, not typed as numbers.
enum class Tool { Varnel, Brindle };

// Anything other than Varnel gives Brindle's path, so a third Tool value needs a branch of its own
// here. Both paths are macros that must be defined when this file is compiled.
const char* ProgramOf(Tool tool) {
    return tool == Tool::Varnel ? VARNEL_CLI : BRINDLE_CLI;
}

class SqlcmdConventionsTest : public testing::Test {
protected:
    // Each stream is a temporary that closes at the end of its statement, so the file is complete
    // on disk before a test starts a program. Nothing is written to missing_, which the cases of
    // unusable input depend on.
    void SetUp() override {
        std::ofstream(good_) << R"({"format": "varnel-schema/1", "databases": [{"name": "pubs",
            "tables": [{"name": "T", "primaryKey": ["id"],
                        "columns": [{"name": "id", "type": "int"}]}]}]})";
        // This is the same database and table as in good_ except for canCreateProcedures, so any
        // difference between runs on the two files comes from that flag: the saves of T's four
        // procedures are refused.
        std::ofstream(denied_) << R"({"format": "varnel-schema/1", "databases": [{"name": "pubs",
            "canCreateProcedures": false,
            "tables": [{"name": "T", "primaryKey": ["id"],
                        "columns": [{"name": "id", "type": "int"}]}]}]})";
        // Brindle's input names its own database, Shop, which is why no Brindle command line here
        // passes one. The offline dry run later looks for CREATE DATABASE Shop, so the name must
        // stay the same in both places.
        std::ofstream(description_) << "<Objects><Database name=\"Shop\"><Table name=\"T\">"
                                       "<Field name=\"id\" type=\"int\"/></Table></Database>"
                                       "</Objects>";
    }

    // `tool` with `arguments`, in a session of its own (no terminal to ask a password at), with
    // no password or sqlcmd variable of the caller's, and `environment` ("NAME=value" words).
    Result Run(Tool tool, const std::vector<std::string>& arguments,
               const std::vector<std::string>& environment = {}) const {
        // env takes its -u options first, then NAME=value words, then the command to start, so the
        // pieces must be joined in this order. A name removed here can still be set again by a
        // case, because env applies the assignments after the removals. A new variable that either
        // program reads should be added to this list, or the caller's value would leak into the
        // tests.
        std::string prefix =
            "env -u VARNEL_PASSWORD -u BRINDLE_PASSWORD -u SQLCMDSERVER -u SQLCMDUSER "
            "-u SQLCMDPASSWORD -u SQLCMDDBNAME";
        for (const std::string& variable : environment) {
            // Quoting keeps a variable one shell word whatever its value holds, and the leading
            // space separates it from the word before.
            prefix += " " + testsupport::ShellQuoted(variable);
        }
        // With -w, setsid waits for the program and passes on its exit status. Without it, setsid
        // may fork and return at once, and the status compared would not be the program's.
        return testsupport::RunProgram(prefix + " setsid -w", ProgramOf(tool), arguments,
                                       directory_.Path());
    }

    // The folder must be declared before the paths, since members are initialised in order of
    // declaration and each path is made from it.
    testsupport::TemporaryDirectory directory_{"sqlcmd-conventions"};
    const std::string good_ = directory_.File("good.json");
    const std::string denied_ = directory_.File("denied.json");
    const std::string description_ = directory_.File("shop.xml");
    const std::string missing_ = directory_.File("missing");
};

// Each kind of ending, once per program, with the status both must give for it.
TEST_F(SqlcmdConventionsTest, TheSameKindOfEndingHasTheSameStatusInBothPrograms) {
    struct Case {
        const char* kind;
        std::vector<std::string> varnel;
        std::vector<std::string> brindle;
        std::vector<std::string> environment;
        int status;
        const char* inErrors;  // in both programs' output, where the failure is told
    };
    // The environment of a row is given to both programs, so rows that need a password set both
    // tools' variables. The row without a password relies on Run having removed them and on there
    // being no terminal, and so ends as a usage error before any connection. The pointer from
    // missing_.c_str() stays valid because the member is const and outlives the table.
    const std::vector<Case> cases = {
        {"success",
         {"--schema", good_, "--database", "pubs"},
         {"--dry-run", "--offline", "--file", description_},
         {},
         exit_status::kSuccess,
         ""},
        {"a wrong command line", {"--bogus"}, {"--bogus"}, {}, exit_status::kUsage, "--bogus"},
        {"an unusable input file",
         {"--schema", missing_, "--database", "pubs"},
         {"--dry-run", "--offline", "--file", missing_},
         {},
         exit_status::kUsage,
         missing_.c_str()},
        {"no password and no terminal",
         {"--server", "127.0.0.1,1", "--user", "ann", "--database", "pubs"},
         {"--server", "127.0.0.1,1", "--user", "ann", "--file", description_},
         {},
         exit_status::kUsage,
         "SQLCMDPASSWORD"},
        {"a server that cannot be reached",
         {"--server", "127.0.0.1,1", "--user", "ann", "--database", "pubs"},
         {"--server", "127.0.0.1,1", "--user", "ann", "--file", description_},
         {"VARNEL_PASSWORD=pw", "BRINDLE_PASSWORD=pw"},
         exit_status::kNoConnection,
         "Cannot connect to 127.0.0.1, port 1"},
        {"a server that cannot be reached, each server on its own",
         {"--server", "127.0.0.1,1", "--user", "ann", "--database", "pubs"},
         {"--server", "127.0.0.1,1", "--server", "127.0.0.1,2", "--user", "ann", "--file",
          description_, "--parallel", "2"},
         {"VARNEL_PASSWORD=pw", "BRINDLE_PASSWORD=pw"},
         exit_status::kNoConnection,
         "Cannot connect to 127.0.0.1, port 1"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.kind);
        const Result varnel = Run(Tool::Varnel, c.varnel, c.environment);
        const Result brindle = Run(Tool::Brindle, c.brindle, c.environment);
        EXPECT_EQ(varnel.status, c.status) << varnel.out << varnel.err;
        EXPECT_EQ(brindle.status, c.status) << brindle.out << brindle.err;
        // The two streams are searched as one because the programs differ in where they report:
        // Brindle puts a failed connection on standard output. For the success row the text is
        // empty, and find returns 0 for it, so that row is judged by its status alone.
        EXPECT_NE((varnel.out + varnel.err).find(c.inErrors), std::string::npos) << varnel.err;
        EXPECT_NE((brindle.out + brindle.err).find(c.inErrors), std::string::npos)
            << brindle.out << brindle.err;
    }
    // A save that the catalogue refuses is a failed run, as a statement that a server refuses
    // is for Brindle (live, in the server's tests).
    EXPECT_EQ(Run(Tool::Varnel, {"--schema", denied_, "--database", "pubs"}).status,
              exit_status::kFailed);
}

TEST_F(SqlcmdConventionsTest, BothProgramsHelpShowsTheSameTableOfStatuses) {
    for (const Tool tool : {Tool::Varnel, Tool::Brindle}) {
        const Result help = Run(tool, {"--help"});
        // An assertion, not an expectation: without a help text the searches below would only add
        // noise, so the test ends here.
        ASSERT_EQ(help.status, exit_status::kSuccess);
        // The options without the parser's notes of what needs or excludes what.
        EXPECT_EQ(help.out.find("Excludes:"), std::string::npos) << help.out;
        EXPECT_EQ(help.out.find("Needs:"), std::string::npos) << help.out;
        // Each text may stand anywhere in the help. The last one, 130, is 128 plus SIGINT's 2, the
        // way a run stopped by a signal ends.
        for (const char* text : {"-S,", "-U,", "SQLCMDSERVER", "SQLCMDUSER", "SQLCMDPASSWORD",
                                 "--quiet", "--verbose", "4 ", "5 ", "130"}) {
            EXPECT_NE(help.out.find(text), std::string::npos) << text;
        }
    }
    // The database option and its variable are asked of Varnel alone, as Brindle reads the
    // database from its description file.
    EXPECT_NE(Run(Tool::Varnel, {"--help"}).out.find("SQLCMDDBNAME"), std::string::npos);
    EXPECT_NE(Run(Tool::Varnel, {"--help"}).out.find("-d,"), std::string::npos);
}

// With --format json, a run that fails says how it ended in JSON too: the error, the exit
// status, and what was done.
TEST_F(SqlcmdConventionsTest, AFailedRunStillWritesOneJsonObject) {
    struct Case {
        const char* what;
        Tool tool;
        std::vector<std::string> arguments;
        int status;
        // A null error marks the row with several servers, whose message is compared whole and
        // whose servers are looked at one by one.
        const char* error;
    };
    // In the rows with a wrong command line the parse fails on --bogus, yet JSON is still
    // expected, so the format has to be recognised even when the rest of the line is rejected.
    // Brindle's row also covers the joined spelling --format=json.
    const std::vector<Case> cases = {
        {"varnel-cli, unreachable",
         Tool::Varnel,
         {"-S", "127.0.0.1,1", "-U", "ann", "-d", "pubs", "--format", "json"},
         exit_status::kNoConnection,
         "Cannot connect to 127.0.0.1, port 1"},
        {"varnel-cli, unusable file",
         Tool::Varnel,
         {"--schema", missing_, "-d", "pubs", "--format", "json"},
         exit_status::kUsage,
         "Cannot read"},
        {"varnel-cli, wrong command line",
         Tool::Varnel,
         {"--schema", good_, "-d", "pubs", "--format", "json", "--bogus"},
         exit_status::kUsage,
         "unknown option --bogus"},
        {"brindle-cli, unreachable",
         Tool::Brindle,
         {"-S", "127.0.0.1,1", "-U", "ann", "--file", description_, "--format", "json"},
         exit_status::kNoConnection,
         "Cannot connect to 127.0.0.1, port 1"},
        {"brindle-cli, unreachable, each server on its own",
         Tool::Brindle,
         {"-S", "127.0.0.1,1", "-S", "127.0.0.1,2", "-U", "ann", "--file", description_, "--format",
          "json", "--parallel", "2"},
         exit_status::kNoConnection,
         nullptr},
        {"brindle-cli, unusable file",
         Tool::Brindle,
         {"-S", "127.0.0.1,1", "-U", "ann", "--file", missing_, "--format", "json"},
         exit_status::kUsage,
         "cannot be used: there is no such file"},
        {"brindle-cli, wrong command line",
         Tool::Brindle,
         {"--format=json", "--bogus"},
         exit_status::kUsage,
         "unknown option --bogus"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // The passwords let the unreachable rows get as far as connecting; without them they would
        // end with kUsage instead of kNoConnection.
        const Result result =
            Run(c.tool, c.arguments, {"VARNEL_PASSWORD=pw", "BRINDLE_PASSWORD=pw"});
        EXPECT_EQ(result.status, c.status) << result.err;
        nlohmann::json ending;
        if (c.tool == Tool::Varnel) {
            // JSON Lines: the rows, then the object that says how the run ended.
            std::stringstream lines(result.out);
            std::string line;
            std::string last;
            // After the loop, last holds the final line: output of a row, a newline, the ending
            // and a newline gives two reads, since a closing newline yields no empty third line.
            // With no output at all, last stays empty and the parse below throws, which fails the
            // case.
            while (std::getline(lines, line)) {
                last = line;
            }
            ASSERT_NO_THROW(ending = nlohmann::json::parse(last)) << result.out;
            // None of these runs reaches a table, so the counts must be present and zero.
            EXPECT_EQ(ending["summary"]["tables"], 0);
            EXPECT_EQ(ending["summary"]["created"], 0);
        } else {
            // Brindle's whole output must be one object. The parser rejects anything after the
            // first value, so a stray progress line on standard output would fail here.
            ASSERT_NO_THROW(ending = nlohmann::json::parse(result.out)) << result.out;
            // Reading a missing key with [] on a non-const object inserts null, and null counts as
            // empty. Checking for an array first keeps a missing "objects" from passing the next
            // line.
            ASSERT_TRUE(ending["objects"].is_array());
            EXPECT_TRUE(ending["objects"].empty());
        }
        // The status told in the object must be the one the process really ended with, as a script
        // may read either.
        EXPECT_EQ(ending["exitStatus"], result.status);
        EXPECT_NE(ending["status"], "success");
        if (c.error != nullptr) {
            EXPECT_NE(ending["error"].get<std::string>().find(c.error), std::string::npos)
                << ending.dump();
        } else {
            // Servers are listed in the order given on the command line, so index 1 is the one on
            // port 2.
            EXPECT_EQ(ending["error"], "2 of 2 servers failed: 127.0.0.1,1, 127.0.0.1,2");
            EXPECT_EQ(ending["servers"].size(), 2u) << ending.dump();
            EXPECT_NE(ending["servers"][1]["failure"]["error"].get<std::string>().find(
                          "Cannot connect to 127.0.0.1, port 2"),
                      std::string::npos)
                << ending.dump();
        }
        // The password must not appear as the end of a quoted JSON string, such as a connection
        // string echoed in an error.
        EXPECT_EQ(result.out.find("pw\""), std::string::npos);
    }
    // A run whose saves fail: its rows, then the ending with what was done.
    const Result refused =
        Run(Tool::Varnel, {"--schema", denied_, "-d", "pubs", "--format", "json"});
    EXPECT_EQ(refused.status, exit_status::kFailed);
    std::stringstream lines(refused.out);
    std::vector<nlohmann::json> objects;
    // Every line must parse on its own; a blank or plain text line throws and fails the test.
    for (std::string line; std::getline(lines, line);) {
        objects.push_back(nlohmann::json::parse(line));
    }
    // The size is asserted before the elements are used: one row for table T, then the ending.
    ASSERT_EQ(objects.size(), 2u) << refused.out;
    EXPECT_EQ(objects[0]["TableName"], "T");
    EXPECT_EQ(objects[1]["status"], "failure");
    EXPECT_EQ(objects[1]["exitStatus"], exit_status::kFailed);
    EXPECT_EQ(objects[1]["error"], "a save or a grant failed");
    EXPECT_EQ(objects[1]["summary"]["tables"], 1);
    // One table has four procedures, for Select, Insert, Update and Delete, and each refused save
    // counts once.
    EXPECT_EQ(objects[1]["summary"]["failed"], 4);

    // A run that succeeds writes its rows alone, as before.
    const Result fine = Run(Tool::Varnel, {"--schema", good_, "-d", "pubs", "--format", "json"});
    EXPECT_EQ(fine.status, exit_status::kSuccess);
    // A successful run adds no closing object, so a reader of the rows must take the exit status
    // as the sign of success.
    EXPECT_EQ(fine.out.find("exitStatus"), std::string::npos) << fine.out;
}

TEST_F(SqlcmdConventionsTest, QuietLeavesOnlyErrorsAndTheResult) {
    const Result varnel = Run(Tool::Varnel, {"--schema", good_, "-d", "pubs"});
    // The summary goes to standard error and the rows to standard output, which is what lets
    // --quiet drop one and leave the other unchanged.
    EXPECT_EQ(varnel.err,
              "varnel-cli: 1 table, 4 procedures: 4 created, 0 altered, 0 failed; 0 "
              "grants\n");
    const Result quiet = Run(Tool::Varnel, {"--schema", good_, "-d", "pubs", "--quiet"});
    EXPECT_EQ(quiet.status, exit_status::kSuccess);
    EXPECT_EQ(quiet.err, "");
    // Both runs start from the same unsaved snapshot, as neither passes --save-schema, so their
    // rows can be compared byte for byte.
    EXPECT_EQ(quiet.out, varnel.out);

    const std::vector<std::string> unreachable = {"-S",  "127.0.0.1,1", "-U",
                                                  "ann", "--file",      description_};
    // The copy differs from the first command line only by --quiet, so any difference in output is
    // due to that option.
    std::vector<std::string> quietly = unreachable;
    quietly.push_back("--quiet");
    const Result brindle = Run(Tool::Brindle, unreachable, {"BRINDLE_PASSWORD=pw"});
    const Result brindleQuiet = Run(Tool::Brindle, quietly, {"BRINDLE_PASSWORD=pw"});
    EXPECT_EQ(brindleQuiet.status, brindle.status);
    // The server's line and the summary go; the result line (the failure) stays.
    EXPECT_NE(brindle.out.find("127.0.0.1,1: failed at: open "), std::string::npos) << brindle.out;
    EXPECT_NE(brindle.err.find("brindle-cli: 127.0.0.1,1: "), std::string::npos) << brindle.err;
    EXPECT_EQ(brindleQuiet.err, "");
    EXPECT_EQ(brindleQuiet.out.find("failed at"), std::string::npos) << brindleQuiet.out;
    // rfind with position 0 can match only at the start, so this asks that the error is the very
    // first thing printed, with no progress line before it.
    EXPECT_EQ(brindleQuiet.out.rfind("Cannot connect to 127.0.0.1, port 1", 0), 0u)
        << brindleQuiet.out;

    // --quiet and --verbose contradict each other.
    EXPECT_EQ(Run(Tool::Varnel, {"--schema", good_, "-d", "pubs", "--quiet", "--verbose"}).status,
              exit_status::kUsage);
    EXPECT_EQ(Run(Tool::Brindle, {"--dry-run", "--offline", "--quiet", "--verbose"}).status,
              exit_status::kUsage);
}

TEST_F(SqlcmdConventionsTest, VarnelsClosingSummaryCountsWhatTheRunDid) {
    // The first case writes this file and the second reads it, so those two must stay in this
    // order. The second then finds the four procedures already there and reports 4 altered where
    // the first reported 4 created.
    const std::string saved = directory_.File("saved.json");
    struct Case {
        const char* what;
        std::vector<std::string> arguments;
        std::string summary;
    };
    // Grants count per procedure: one role on the four procedures of one table gives 4. A dry run
    // still counts the procedures as created but reports 0 grants.
    const std::vector<Case> cases = {
        // A role that the database lacks is refused before the run (exit 2), so a snapshot's
        // grants are never refused one by one.
        {"created and granted",
         {"--schema", good_, "--grant", "public", "--save-schema", saved},
         "1 table, 4 procedures: 4 created, 0 altered, 0 failed; 4 grants"},
        {"altered on the saved snapshot",
         {"--schema", saved},
         "1 table, 4 procedures: 0 created, 4 altered, 0 failed; 0 grants"},
        {"a dry run sends no grant",
         {"--schema", good_, "--grant", "public", "--dry-run"},
         "1 table, 4 procedures: 4 created, 0 altered, 0 failed; 0 grants (dry run: nothing was "
         "sent)"},
        {"saves refused",
         {"--schema", denied_},
         "1 table, 4 procedures: 0 created, 0 altered, 4 failed; 0 grants"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        std::vector<std::string> arguments = c.arguments;
        // The database is common to all cases and is appended to a copy, since the case itself is
        // const.
        arguments.insert(arguments.end(), {"-d", "pubs"});
        const Result result = Run(Tool::Varnel, arguments);
        // Standard error is compared whole, so any extra warning or progress line fails the case
        // as well as a wrong count.
        EXPECT_EQ(result.err, "varnel-cli: " + c.summary + "\n");
    }
}

// An option typed wins over the tool's own variable, which wins over sqlcmd's; sqlcmd's fill in
// only what was left out, and never turn an offline run into a live one.
TEST_F(SqlcmdConventionsTest, SqlcmdVariablesStandForOptionsLeftOut) {
    struct Case {
        const char* what;
        Tool tool;
        std::vector<std::string> arguments;
        std::vector<std::string> environment;
        int status;
        std::string inOutput;
    };
    // The port shows which source won: where both are given, typed servers use port 1 and
    // SQLCMDSERVER uses port 2, so the port in the message tells them apart. The offline rows set
    // SQLCMDSERVER too and expect success, which a run that tried to connect there could not give.
    const std::vector<Case> cases = {
        {"varnel: the server from SQLCMDSERVER",
         Tool::Varnel,
         {"-U", "ann", "-d", "pubs"},
         {"SQLCMDSERVER=127.0.0.1,2", "VARNEL_PASSWORD=pw"},
         exit_status::kNoConnection,
         "Cannot connect to 127.0.0.1, port 2"},
        {"varnel: -S wins over SQLCMDSERVER",
         Tool::Varnel,
         {"-S", "127.0.0.1,1", "-U", "ann", "-d", "pubs"},
         {"SQLCMDSERVER=127.0.0.1,2", "VARNEL_PASSWORD=pw"},
         exit_status::kNoConnection,
         "Cannot connect to 127.0.0.1, port 1"},
        {"varnel: an option that needs --server is satisfied by SQLCMDSERVER",
         Tool::Varnel,
         {"--encrypt", "--lock-timeout", "0"},
         {"SQLCMDSERVER=127.0.0.1,2", "SQLCMDUSER=ann", "SQLCMDPASSWORD=pw", "SQLCMDDBNAME=pubs"},
         exit_status::kNoConnection,
         "Cannot connect to 127.0.0.1, port 2"},
        {"varnel: SQLCMDSERVER leaves an offline run offline",
         Tool::Varnel,
         {"--schema", good_, "-d", "pubs"},
         {"SQLCMDSERVER=127.0.0.1,2", "SQLCMDUSER=ann"},
         exit_status::kSuccess,
         "T: Select=Create"},
        {"varnel: the database from SQLCMDDBNAME",
         Tool::Varnel,
         {"--schema", good_},
         {"SQLCMDDBNAME=pubs"},
         exit_status::kSuccess,
         "T: Select=Create"},
        {"varnel: -d wins over SQLCMDDBNAME",
         Tool::Varnel,
         {"--schema", good_, "-d", "nope"},
         {"SQLCMDDBNAME=pubs"},
         exit_status::kUsage,
         "Database 'nope' does not exist"},
        {"varnel: the password from SQLCMDPASSWORD",
         Tool::Varnel,
         {"-S", "127.0.0.1,1", "-U", "ann", "-d", "pubs"},
         {"SQLCMDPASSWORD=pw"},
         exit_status::kNoConnection,
         "Cannot connect"},
        {"brindle: the server and the login from SQLCMDSERVER and SQLCMDUSER",
         Tool::Brindle,
         {"--file", description_},
         {"SQLCMDSERVER=127.0.0.1,2", "SQLCMDUSER=envuser", "SQLCMDPASSWORD=pw"},
         exit_status::kNoConnection,
         "127.0.0.1,2: failed at: open Provider=SQLOLEDB;Data Source=127.0.0.1,2;User Id=envuser"},
        {"brindle: -S and -U win over them",
         Tool::Brindle,
         {"-S", "127.0.0.1,1", "-U", "typed", "--file", description_},
         {"SQLCMDSERVER=127.0.0.1,2", "SQLCMDUSER=envuser", "BRINDLE_PASSWORD=pw"},
         exit_status::kNoConnection,
         "127.0.0.1,1: failed at: open Provider=SQLOLEDB;Data Source=127.0.0.1,1;User Id=typed"},
        {"brindle: SQLCMDSERVER leaves an offline dry run offline",
         Tool::Brindle,
         {"--dry-run", "--offline", "--file", description_},
         {"SQLCMDSERVER=127.0.0.1,2", "SQLCMDUSER=envuser"},
         exit_status::kSuccess,
         "CREATE DATABASE Shop"},
        {"brindle: without any server still a usage error",
         Tool::Brindle,
         {"--file", description_},
         {},
         exit_status::kUsage,
         "--server is required"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // Run has cleared the caller's variables, so a row with an empty environment really has no
        // server from anywhere.
        const Result result = Run(c.tool, c.arguments, c.environment);
        EXPECT_EQ(result.status, c.status) << result.out << result.err;
        EXPECT_NE((result.out + result.err).find(c.inOutput), std::string::npos)
            << result.out << result.err;
        // Brindle's failure line quotes its connection string, whose parts are separated by
        // semicolons; the password followed by one would mean that it was printed along with the
        // rest.
        EXPECT_EQ((result.out + result.err).find("pw;"), std::string::npos);
    }
}

}  // namespace
