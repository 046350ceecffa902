// varnel-cli run as a program over snapshot fixtures: exit statuses, the two output styles, the
// script file and the saved snapshot.

#include <gtest/gtest.h>

#include <sys/wait.h>
#include <unistd.h>
#include "tests/support/ProgramRun.h"
#include "tests/support/SqlcmdScript.h"
#include "tests/support/TemporaryDirectory.h"

#include <filesystem>
#include <fstream>
#include <nlohmann/json.hpp>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

namespace {

namespace fs = std::filesystem;
// The generated procedures and the script files end their lines with CR LF, while the summary and
// the version line are expected with a bare \n, so this constant belongs in script expectations
// only.
const std::string kCrLf = "\r\n";

using Result = testsupport::ProgramResult;

std::string ReadAll(const fs::path& path) {
    return testsupport::ReadWholeFile(path);
}

using testsupport::Lines;

// A test writes its snapshot with Fixture(), passes the returned path to Run(), then judges the
// exit status, the captured standard output and error, and whatever files the run left in dir_.
// GoogleTest constructs a new fixture object for each test, so each test creates its own
// temporary_. State carries over from one run to the next only inside a test, through the files
// there.
class VarnelCliTest : public testing::Test {
protected:
    // Writes a snapshot with database "pubs" (flags and tables spliced in) and returns its path.
    std::string Fixture(const std::string& name, const std::string& tables,
                        const std::string& flags = "") {
        // Both extra parts are pasted in as raw JSON: tables is a comma-joined list of objects
        // without its brackets, and flags must begin with a comma because it directly follows the
        // database's name. The stream is a temporary destroyed at the end of the statement, so the
        // file is flushed and closed before the program can open it.
        const fs::path path = dir_ / name;
        std::ofstream(path) << R"({"format": "varnel-schema/1", "databases": [{"name": "pubs")"
                            << flags << R"(, "tables": [)" << tables << "]}]}";
        return path.string();
    }

    // Arguments travel as a list and not as one command line, which lets a test pass an empty
    // value, a leading blank or a CR LF as a single argument.
    Result Run(const std::vector<std::string>& arguments) {
        return testsupport::RunProgram("", VARNEL_CLI, arguments, dir_);
    }

    // Must stay declared before dir_: members are initialised in declaration order, and dir_ is
    // bound to what temporary_.Path() returns.
    testsupport::TemporaryDirectory temporary_{"varnel-cli-test"};
    const fs::path& dir_ = temporary_.Path();
};

// A primary key and one column outside it: this gives a table all four procedures, SELECT, INSERT,
// UPDATE and DELETE.
const std::string kKeyed = R"({"name": "T", "primaryKey": ["id"], "columns": [
    {"name": "id", "type": "int", "length": 4, "identity": true},
    {"name": "name", "type": "varchar", "length": 20}]})";
// Without a primary key only SELECT and INSERT are generated. Update and Delete then show as "-"
// in text rows and as null in JSON rows, and they count neither as failures nor as differences.
const std::string kKeyless =
    R"({"name": "Log", "columns": [{"name": "line", "type": "varchar", "length": 80}]})";

// Status 0 means every save succeeded and 1 that the run went through but saves were refused.
// Status 2 covers the runs that are turned away for their arguments, their input file or their
// output file.
TEST_F(VarnelCliTest, ExitStatusTellsHowTheRunEnded) {
    const std::string good = Fixture("good.json", kKeyed);
    const std::string denied = Fixture("denied.json", kKeyed, R"(, "canCreateProcedures": false)");
    const std::string broken = (dir_ / "broken.json").string();
    std::ofstream(broken) << "{\n  \"format\": \"varnel-schema/1\",\n  oops\n}";
    const std::string missing = (dir_ / "missing.json").string();
    const std::string overflow = (dir_ / "overflow.json").string();
    std::ofstream(overflow) << "1e999";
    // In a raw string the \r\n stay as JSON escapes, so the file itself is valid JSON. They become
    // real line breaks only once parsed, and the default would then put GO on lines of its own and
    // split the script into extra batches.
    const std::string hostileDefault =
        Fixture("default.json", R"({"name": "T", "columns": [{"name": "a", "type": "int",
            "default": "(0)\r\nGO\r\nDROP TABLE dbo.authors\r\nGO\r\n"}]})");
    // inErrors is searched for as a substring of standard error. An empty string is found in any
    // text, so the cases that leave it empty are judged by their status and the checks further
    // down.
    struct Case {
        const char* what;
        std::vector<std::string> arguments;
        int status;
        std::string inErrors;
    };
    // Some cases settle which complaint wins or how paths are compared. "--bogus" alone also lacks
    // --schema and --database, yet the unknown option is the one to be reported. The file "o" does
    // not exist when --script and --save-schema both name it, so the clash has to be noticed
    // without the file being there.
    const std::vector<Case> cases = {
        {"all created", {"--schema", good, "--database", "pubs"}, 0, ""},
        {"saves refused", {"--schema", denied, "--database", "pubs"}, 1, ""},
        {"unknown database",
         {"--schema", good, "--database", "nope"},
         2,
         "varnel-cli: Error # 911 - Database 'nope' does not exist."},
        {"empty database",
         {"--schema", good, "--database", ""},
         2,
         "varnel-cli: Error # 911 - Database '' does not exist."},
        {"missing file", {"--schema", missing, "--database", "pubs"}, 2, missing},
        {"malformed file",
         {"--schema", broken, "--database", "pubs"},
         2,
         broken + ": line 3, column 3: not valid JSON"},
        {"number beyond double range",
         {"--schema", overflow, "--database", "pubs"},
         2,
         overflow + ": line 1, column 1: not valid JSON: number overflow"},
        {"default with batches of its own",
         {"--schema", hostileDefault, "--database", "pubs"},
         2,
         hostileDefault + ": databases[0].tables[0].columns[0].default: "},
        {"unknown format", {"--schema", good, "--database", "pubs", "--format", "xml"}, 2, "xml"},
        {"database missing", {"--schema", good}, 2, "varnel-cli: --database is required"},
        {"unknown option before a missing one",
         {"--bogus"},
         2,
         "varnel-cli: unknown option --bogus"},
        {"stray argument", {"--schema", good, "--database", "pubs", "extra"}, 2, "extra"},
        {"script over the schema file",
         {"--schema", good, "--database", "pubs", "--script", good},
         2,
         "--script " + good + " is the --schema file"},
        {"script and saved schema in one file",
         {"--schema", good, "--database", "pubs", "--save-schema", (dir_ / "o").string(),
          "--script", (dir_ / "o").string()},
         2,
         "name the same file"},
        {"script is a directory",
         {"--schema", good, "--database", "pubs", "--script", dir_.string()},
         2,
         "Is a directory"},
        {"unwritable script",
         {"--schema", good, "--database", "pubs", "--script", (dir_ / "no/such.sql").string()},
         2,
         (dir_ / "no/such.sql").string()},
    };
    // Taken before the loop because one case points --script at this very file. The comparison
    // after the loop therefore covers all the cases at once.
    const std::string before = ReadAll(good);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const Result result = Run(c.arguments);
        EXPECT_EQ(result.status, c.status) << result.err;
        EXPECT_NE(result.err.find(c.inErrors), std::string::npos) << result.err;
        if (c.status == 0) {
            // The summary goes to standard error, leaving standard output to the rows. The whole
            // text is compared, so a successful run may print no other message there; one keyed
            // table accounts for the 4 procedures.
            EXPECT_EQ(result.err,
                      "varnel-cli: 1 table, 4 procedures: 4 created, 0 altered, 0 failed; 0 "
                      "grants\n");
        }
        // Every message carries the program's one prefix.
        for (const std::string& line : Lines(result.err)) {
            // rfind with position 0 can match only at the very start, so it serves as a prefix
            // test. The hint to run with --help is the one line that goes without the program's
            // prefix.
            if (line.rfind("Run with --help", 0) != 0) {
                EXPECT_EQ(line.rfind("varnel-cli: ", 0), 0u) << line;
            }
        }
    }
    EXPECT_EQ(ReadAll(good), before) << "a refused output must leave the schema file alone";
}

TEST_F(VarnelCliTest, OutputsAreCheckedBeforeTheRun) {
    // A save that cannot be written is refused before any table is done, for either output.
    const std::string good = Fixture("good.json", kKeyed);
    for (const char* option : {"--script", "--save-schema"}) {
        SCOPED_TRACE(option);
        // The parent directory is never created, so opening the file fails whatever rights the
        // user has. A test built on file permissions would behave differently when run as root.
        const std::string out = (dir_ / "missing-dir" / "out").string();
        const Result result = Run({"--schema", good, "--database", "pubs", option, out});
        EXPECT_EQ(result.status, 2);
        EXPECT_EQ(result.out, "") << "no table may be done before the output is known writable";
        EXPECT_NE(result.err.find(out), std::string::npos) << result.err;
    }
}

// Covers two kinds of link: a relative one to a file that already has contents, and an absolute
// one whose target does not exist until the program writes it.
TEST_F(VarnelCliTest, SymbolicLinksAreFollowedNotReplaced) {
    const std::string schema = Fixture("pubs.json", kKeyed);
    fs::create_directory(dir_ / "real");
    const fs::path script = dir_ / "real" / "out.sql";
    const fs::path saved = dir_ / "real" / "saved.json";
    std::ofstream(script) << "old";
    fs::create_symlink("real/out.sql", dir_ / "link.sql");  // relative to the link's directory
    fs::create_symlink(saved, dir_ / "link.json");          // dangling until the save
    const Result result =
        Run({"--schema", schema, "--database", "pubs", "--script", (dir_ / "link.sql").string(),
             "--save-schema", (dir_ / "link.json").string()});
    ASSERT_EQ(result.status, 0) << result.err;
    // is_symlink looks at the link itself and does not follow it. A program that wrote a new file
    // and renamed it over the given path would leave a regular file here and fail.
    EXPECT_TRUE(fs::is_symlink(dir_ / "link.sql"));
    EXPECT_TRUE(fs::is_symlink(dir_ / "link.json"));
    // Read through the target's own path, so the new text must have reached the linked file.
    // Finding CREATE PROCEDURE at position 0 also shows that "old" was not left in front of it.
    EXPECT_EQ(ReadAll(script).rfind("CREATE PROCEDURE [zk_T_SELECT]", 0), 0u);
    EXPECT_NE(ReadAll(saved).find("varnel-schema/1"), std::string::npos);
}

TEST_F(VarnelCliTest, HelpExplainsEveryOption) {
    const Result result = Run({"--help"});
    EXPECT_EQ(result.status, 0);
    // Besides the options, the list holds two values of --script-form and the start of each exit
    // status's explanation: 0, 1, 2, 3 and 130. An option or status added to the program is
    // covered only once it is listed here.
    for (const char* option :
         {"--schema",        "--database",  "--format",      "--script",      "--save-schema",
          "--server",        "--user",      "--dump-schema", "--version",     "--table",
          "--exclude",       "--prefix",    "--grant",       "--set-nocount", "--script-form",
          "create-or-alter", "drop-create", "--dry-run",     "Exit status",   "0 when",
          "1 when",          "2 when",      "130 when",      "--concurrency", "--insert-returns",
          "--check",         "3 when",      "--keep-changed"}) {
        EXPECT_NE(result.out.find(option), std::string::npos) << option;
    }
}

TEST_F(VarnelCliTest, VersionNeedsNoOtherOption) {
    const Result result = Run({"--version"});
    EXPECT_EQ(result.status, 0) << result.err;
    // The expected version comes from the build's own PROJECT_VERSION, so raising it needs no edit
    // here. The exact comparison also rules out any further text on standard output.
    EXPECT_EQ(result.out, std::string("varnel-cli ") + PROJECT_VERSION + "\n");
}

TEST_F(VarnelCliTest, TextOutputGivesOneLinePerTableWithErrorsBelow) {
    const std::string denied =
        Fixture("denied.json", kKeyed + "," + kKeyless, R"(, "canCreateProcedures": false)");
    const Result result = Run({"--schema", denied, "--database", "pubs"});
    // Status 1 and not 2: the refusals on T do not end the run, which goes on to Log and reports
    // that table as well.
    EXPECT_EQ(result.status, 1);
    // Each failed save is a line naming its procedure, in the order the run saved them.
    const auto error = [](const std::string& procedure) {
        return "    failed " + procedure +
               ": CREATE PROCEDURE permission denied in database 'pubs'.";
    };
    // Two orders meet here. The row lists Select, Insert, Update, Delete, while the error lines
    // follow the order of saving: SELECT, DELETE, UPDATE, INSERT. Log has no Update or Delete to
    // save, so only two error lines follow its row.
    const std::vector<std::string> expected = {
        "T: Select=Failed Insert=Failed Update=Failed Delete=Failed",
        error("zk_T_SELECT"),
        error("zk_T_DELETE"),
        error("zk_T_UPDATE"),
        error("zk_T_INSERT"),
        "Log: Select=Failed Insert=Failed Update=- Delete=-",
        error("zk_Log_SELECT"),
        error("zk_Log_INSERT")};
    EXPECT_EQ(Lines(result.out), expected);
}

TEST_F(VarnelCliTest, JsonLinesHoldEveryFieldInOrderWithNulls) {
    const std::string good = Fixture("good.json", kKeyed + "," + kKeyless);
    const Result result = Run({"--schema", good, "--database", "pubs", "--format", "json"});
    ASSERT_EQ(result.status, 0) << result.err;
    const auto lines = Lines(result.out);
    // An ASSERT, not an EXPECT, because lines[1] is read further down and must exist.
    ASSERT_EQ(lines.size(), 2u);
    const std::vector<std::string> order = {"TableName", "Select", "Insert", "Update",
                                            "Delete",    "Script", "Error"};
    for (const std::string& line : lines) {
        // ordered_json keeps the keys in the order they were written. The plain nlohmann::json
        // sorts them by name, which would hide the very order this test checks.
        const auto row = nlohmann::ordered_json::parse(line);
        std::vector<std::string> keys;
        for (const auto& [key, value] : row.items()) {
            keys.push_back(key);
        }
        // Comparing the whole list catches a missing, an added and a moved key alike, so a field
        // without a value has to be written as null and cannot be dropped.
        EXPECT_EQ(keys, order);
        EXPECT_TRUE(row["Error"].is_null());
    }
    // Rows follow the order of the tables in the snapshot, so the second one is Log. Key order no
    // longer matters from here on, and the plain json type will do.
    const auto log = nlohmann::json::parse(lines[1]);
    EXPECT_EQ(log["TableName"], "Log");
    EXPECT_EQ(log["Insert"], "Create");
    EXPECT_TRUE(log["Update"].is_null());
    EXPECT_TRUE(log["Delete"].is_null());
    EXPECT_EQ(log["Script"].get<std::string>().rfind("CREATE PROCEDURE [zk_Log_SELECT]" + kCrLf, 0),
              0u);
}

TEST_F(VarnelCliTest, ScriptFileHoldsEveryRowsWholeScript) {
    // Enough columns that the table's script outgrows the results field's 8000 characters.
    std::string columns = R"({"name": "id", "type": "int", "length": 4})";
    // The names are 26 characters plus 1 to 3 digits, about 3370 characters over the 120 columns.
    // The INSERT procedure alone repeats each name three times, as parameter, in the column list
    // and under Values, which makes some 10000 characters and passes the limit without counting
    // anything else.
    for (int c = 0; c < 120; ++c) {
        columns += R"(, {"name": "a_rather_long_column_name_)" + std::to_string(c) +
                   R"(", "type": "varchar", "length": 50})";
    }
    const std::string wide =
        R"({"name": "Wide", "primaryKey": ["id"], "columns": [)" + columns + "]}";
    const std::string schema = Fixture("wide.json", wide + "," + kKeyless);
    const std::string script = (dir_ / "out.sql").string();
    const std::string saved = (dir_ / "saved.json").string();
    // JSON output is needed because the text rows carry no script. Saving the schema in the same
    // run gives a second record of the procedures to hold the script file against.
    const Result result = Run({"--schema", schema, "--database", "pubs", "--format", "json",
                               "--script", script, "--save-schema", saved});
    ASSERT_EQ(result.status, 0) << result.err;
    // The script is the procedures' texts as the catalogue saved them, each followed by GO.
    const auto snapshot = nlohmann::json::parse(ReadAll(saved));
    // Built by walking the snapshot's array as it stands, so the comparison also requires the file
    // and the catalogue to list the procedures in the same order.
    std::string expected;
    for (const auto& procedure : snapshot["databases"][0]["procedures"]) {
        expected += procedure["text"].get<std::string>() + kCrLf + "GO" + kCrLf + kCrLf;
    }
    const std::string written = ReadAll(script);
    EXPECT_EQ(written, expected);
    // Four procedures for Wide, which has a key, and two for Log, which has none. Without this
    // count, an empty script and an empty catalogue would agree with each other.
    EXPECT_EQ(snapshot["databases"][0]["procedures"].size(), 6u);
    // Wide is the first table, so its row's field can be matched against the start of the file,
    // which goes on to Log's procedures.
    const auto firstRow = nlohmann::json::parse(Lines(result.out).at(0));
    const std::string cut = firstRow["Script"].get<std::string>();
    EXPECT_LT(cut.size(), written.size());
    EXPECT_EQ(written.rfind(cut, 0), 0u) << "the results field holds the script's beginning";
}

TEST_F(VarnelCliTest, SavedSchemaMakesTheSecondRunAlter) {
    const std::string schema = Fixture("pubs.json", kKeyed + "," + kKeyless);
    // Saved over the file it was read from, as a user keeping one snapshot would.
    const Result first = Run({"--schema", schema, "--database", "pubs", "--save-schema", schema});
    ASSERT_EQ(first.status, 0) << first.err;
    EXPECT_EQ(Lines(first.out)[0], "T: Select=Create Insert=Create Update=Create Delete=Create");
    // This run reads the procedures that the first one stored in the snapshot, and their presence
    // is what turns Create into Alter. It would report Create again had the first run not saved.
    const Result second = Run({"--schema", schema, "--database", "pubs"});
    ASSERT_EQ(second.status, 0) << second.err;
    EXPECT_EQ(Lines(second.out),
              (std::vector<std::string>{"T: Select=Alter Insert=Alter Update=Alter Delete=Alter",
                                        "Log: Select=Alter Insert=Alter Update=- Delete=-"}));
}

TEST_F(VarnelCliTest, GenerationOptionsShapeTheRunItsOutputAndItsScriptFile) {
    // A second table called Log under another owner. Its rows read audit.Log, while a table with
    // no owner given is shown by its bare name and is reached by patterns such as dbo.Log.
    const std::string audit =
        R"({"name": "Log", "owner": "audit", "columns": [{"name": "x", "type": "int"}]})";
    const std::string schema =
        Fixture("pubs.json", kKeyed + "," + kKeyless + "," + audit, R"(, "roles": ["app"])");
    const std::string old = Fixture("old.json", kKeyless, R"(, "createOrAlter": false)");
    const std::string script = (dir_ / "out.sql").string();
    // These three batches open the file only when --script-form is given. Without that option the
    // script starts directly with the first CREATE PROCEDURE.
    const std::string header =
        "SET ANSI_NULLS ON\r\nGO\r\nSET QUOTED_IDENTIFIER ON\r\nGO\r\nUSE [pubs]\r\nGO\r\n\r\n";
    const std::string selectLog =
        "[zk_Log_SELECT]\r\n\r\nAS\r\nSELECT\r\n\tline\r\nFROM \t[Log]\r\n";
    const std::string insertLog =
        "[zk_Log_INSERT]\r\n\t@line\tvarchar(80)\r\nAS\r\n\r\nINSERT INTO [Log] (\r\n\tline)\r\n"
        "Values (\r\n\t@line)\r\n";
    // The procedure texts already end with CR LF, so the one at the start here leaves an empty
    // line between a procedure and its GO. After a GRANT or DROP, which has no line end of its
    // own, it merely ends the line.
    const std::string go = "\r\nGO\r\n\r\n";
    // An absent script and an empty one differ: nullopt means the case runs without --script,
    // while "" means the option is given and the file must exist with nothing in it.
    struct Case {
        const char* what;
        std::vector<std::string> options;
        int status;
        std::vector<std::string> lines;
        std::optional<std::string> script;  // the --script file, when the case writes one
    };
    // The table names match without regard to case, since "log" finds Log, and --exclude takes
    // away from what --table chose. Leaving out every table is a success with no rows and an empty
    // script. In the drop-create form each DROP is a batch of its own, because T-SQL wants CREATE
    // PROCEDURE to come first in its batch.
    const std::vector<Case> cases{
        {"no option",
         {},
         0,
         {"T: Select=Create Insert=Create Update=Create Delete=Create",
          "Log: Select=Create Insert=Create Update=- Delete=-",
          "audit.Log: Select=Create Insert=Create Update=- Delete=-"},
         std::nullopt},
        {"tables by pattern",
         {"--table", "log", "--exclude", "audit.*"},
         0,
         {"Log: Select=Create Insert=Create Update=- Delete=-"},
         "CREATE PROCEDURE " + selectLog + go + "CREATE PROCEDURE " + insertLog + go},
        {"tables by two patterns",
         {"--table", "T", "--table", "audit.*"},
         0,
         {"T: Select=Create Insert=Create Update=Create Delete=Create",
          "audit.Log: Select=Create Insert=Create Update=- Delete=-"},
         std::nullopt},
        {"every table left out", {"--exclude", "*"}, 0, {}, ""},
        {"prefix",
         {"--table", "dbo.Log", "--prefix", "usp_"},
         0,
         {"Log: Select=Create Insert=Create Update=- Delete=-"},
         "CREATE PROCEDURE [usp_Log_SELECT]\r\n\r\nAS\r\nSELECT\r\n\tline\r\nFROM \t[Log]\r\n" +
             go +
             "CREATE PROCEDURE [usp_Log_INSERT]\r\n\t@line\tvarchar(80)\r\nAS\r\n\r\n"
             "INSERT INTO [Log] (\r\n\tline)\r\nValues (\r\n\t@line)\r\n" +
             go},
        {"set nocount",
         {"--table", "dbo.Log", "--set-nocount"},
         0,
         {"Log: Select=Create Insert=Create Update=- Delete=-"},
         "CREATE PROCEDURE [zk_Log_SELECT]\r\n\r\nAS\r\nSET NOCOUNT ON\r\nSELECT\r\n\tline\r\n"
         "FROM \t[Log]\r\n" +
             go +
             "CREATE PROCEDURE [zk_Log_INSERT]\r\n\t@line\tvarchar(80)\r\nAS\r\nSET NOCOUNT ON\r\n"
             "\r\nINSERT INTO [Log] (\r\n\tline)\r\nValues (\r\n\t@line)\r\n" +
             go},
        {"grant to a role the database has",
         {"--table", "dbo.Log", "--grant", "app", "--script-form", "create"},
         0,
         {"Log: Select=Create Insert=Create Update=- Delete=-"},
         header + "CREATE PROCEDURE " + selectLog + go +
             "GRANT EXECUTE ON [zk_Log_SELECT] TO [app]" + go + "CREATE PROCEDURE " + insertLog +
             go + "GRANT EXECUTE ON [zk_Log_INSERT] TO [app]" + go},
        {"dry run",
         {"--table", "T", "--dry-run", "--grant", "app"},
         0,
         {"T: Select=Create Insert=Create Update=Create Delete=Create"},
         std::nullopt},
        {"create or alter",
         {"--table", "dbo.Log", "--script-form", "create-or-alter"},
         0,
         {"Log: Select=Create Insert=Create Update=- Delete=-"},
         header + "CREATE OR ALTER PROCEDURE " + selectLog + go + "CREATE OR ALTER PROCEDURE " +
             insertLog + go},
        {"drop and create",
         {"--table", "dbo.Log", "--script-form", "drop-create"},
         0,
         {"Log: Select=Create Insert=Create Update=- Delete=-"},
         header +
             "IF OBJECT_ID(N'[zk_Log_SELECT]', N'P') IS NOT NULL\r\n"
             "\tDROP PROCEDURE [zk_Log_SELECT]" +
             go + "CREATE PROCEDURE " + selectLog + go +
             "IF OBJECT_ID(N'[zk_Log_INSERT]', N'P') IS NOT NULL\r\n"
             "\tDROP PROCEDURE [zk_Log_INSERT]" +
             go + "CREATE PROCEDURE " + insertLog + go},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // Clears the previous case's script, so an old file cannot stand in for one the program
        // failed to write. Removing a file that does not exist is no error here.
        fs::remove(script);
        std::vector<std::string> arguments = {"--schema", schema, "--database", "pubs"};
        arguments.insert(arguments.end(), c.options.begin(), c.options.end());
        if (c.script) {
            arguments.insert(arguments.end(), {"--script", script});
        }
        // No case passes --save-schema, so the snapshot must stay as it was. That is also why the
        // cases may run in sequence and each still expects Create and never Alter.
        const std::string before = ReadAll(schema);
        const Result result = Run(arguments);
        EXPECT_EQ(result.status, c.status) << result.err;
        EXPECT_EQ(Lines(result.out), c.lines);
        if (c.script) {
            EXPECT_EQ(ReadAll(script), *c.script);
        }
        EXPECT_EQ(ReadAll(schema), before);
    }

    // A server before CREATE OR ALTER gets the form that runs again there too.
    const Result older = Run({"--schema", old, "--database", "pubs", "--script", script,
                              "--script-form", "create-or-alter"});
    ASSERT_EQ(older.status, 0) << older.err;
    // The stub is created only if the procedure is missing, and the ALTER in the next batch gives
    // it its real text, so the script works whether or not the procedure exists. The CREATE is
    // wrapped in EXEC because it has to be first in its batch and so cannot follow an IF directly.
    EXPECT_EQ(ReadAll(script), header +
                                   "IF OBJECT_ID(N'[zk_Log_SELECT]', N'P') IS NULL\r\n"
                                   "\tEXEC (N'CREATE PROCEDURE [zk_Log_SELECT] AS RETURN')" +
                                   go + "ALTER PROCEDURE " + selectLog + go +
                                   "IF OBJECT_ID(N'[zk_Log_INSERT]', N'P') IS NULL\r\n"
                                   "\tEXEC (N'CREATE PROCEDURE [zk_Log_INSERT] AS RETURN')" +
                                   go + "ALTER PROCEDURE " + insertLog + go);
}

TEST_F(VarnelCliTest, ArgumentsThatSelectNothingAreRefusedBeforeTheFirstTable) {
    const std::string audit =
        R"({"name": "Log", "owner": "audit", "columns": [{"name": "x", "type": "int"}]})";
    const std::string schema =
        Fixture("pubs.json", kKeyed + "," + kKeyless + "," + audit, R"(, "roles": ["app"])");
    const std::string unknownRole =
        "varnel-cli: Error # 15151 - Cannot grant EXECUTE to 'nobody': the database 'pubs' has no "
        "role or user of that name.\n";
    // Stops just before the word "pattern" so that the cases can add the singular or the plural
    // form with the names they expect.
    const std::string noTable =
        "varnel-cli: Error # 50000 - No table of the database 'pubs' matches the table ";
    struct Case {
        const char* what;
        std::vector<std::string> options;
        std::string err;
    };
    // The messages name only what failed. "APP" is accepted for the role app, so case does not
    // count and only nobody is reported; of T, a, b and log, the two that match no table are
    // listed, in the order given. One pattern without a match is enough to refuse the run, even
    // when others do match.
    const std::vector<Case> cases{
        {"a role it lacks", {"--grant", "nobody"}, unknownRole},
        {"a role it lacks beside one it has", {"--grant", "APP", "--grant", "nobody"}, unknownRole},
        {"a role it lacks, in a dry run", {"--dry-run", "--grant", "nobody"}, unknownRole},
        {"a table pattern that matches nothing",
         {"--table", "nothing"},
         noTable + "pattern 'nothing'\n"},
        {"one of two that matches nothing",
         {"--table", "T", "--table", "dbo.x*"},
         noTable + "pattern 'dbo.x*'\n"},
        {"several",
         {"--table", "T", "--table", "a", "--table", "b", "--table", "log"},
         noTable + "patterns 'a' and 'b'\n"},
        {"a schema that holds no such table",
         {"--table", "audit.T"},
         noTable + "pattern 'audit.T'\n"},
    };
    const std::string script = (dir_ / "out.sql").string();
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // Written afresh for each case. Finding this text unchanged afterwards shows that a
        // refused run neither empties nor replaces an existing script, even though the output path
        // is valid.
        std::ofstream(script) << "yesterday's script";
        // The snapshot is named as both input and output, so a run that saved before refusing
        // would show up as a change in this same file.
        std::vector<std::string> arguments = {"--schema", schema, "--database",    "pubs",
                                              "--script", script, "--save-schema", schema};
        arguments.insert(arguments.end(), c.options.begin(), c.options.end());
        const std::string before = ReadAll(schema);
        const Result result = Run(arguments);
        EXPECT_EQ(result.status, 2);
        EXPECT_EQ(result.out, "");
        EXPECT_EQ(result.err, c.err);
        EXPECT_EQ(ReadAll(script), "yesterday's script");
        EXPECT_EQ(ReadAll(schema), before);
    }
}

TEST_F(VarnelCliTest, DryRunSavesNothingAndTellsWhatTheSavesWouldHaveBeen) {
    const std::string schema = Fixture("pubs.json", kKeyed + "," + kKeyless);
    const std::string saved = (dir_ / "saved.json").string();
    // Records the procedures of T alone. The dry run then meets one table it would alter and one
    // it would create, and has to tell them apart.
    ASSERT_EQ(
        Run({"--schema", schema, "--database", "pubs", "--table", "T", "--save-schema", schema})
            .status,
        0);
    // Read after the preparing run, so it already holds the procedures of T.
    const std::string before = ReadAll(schema);
    const Result dry =
        Run({"--schema", schema, "--database", "pubs", "--dry-run", "--save-schema", saved});
    ASSERT_EQ(dry.status, 0) << dry.err;
    EXPECT_EQ(Lines(dry.out),
              (std::vector<std::string>{"T: Select=Alter Insert=Alter Update=Alter Delete=Alter",
                                        "Log: Select=Create Insert=Create Update=- Delete=-"}));
    // A dry run still writes the file asked for, but with the catalogue as it was read. Equal
    // bytes also mean that reading and saving a snapshot again changes nothing in its form.
    EXPECT_EQ(ReadAll(saved), before) << "the catalogue after a dry run is the one before it";
    // The run after it still creates what the dry run only said it would.
    const Result real = Run({"--schema", schema, "--database", "pubs", "--table", "Log"});
    EXPECT_EQ(Lines(real.out),
              std::vector<std::string>{"Log: Select=Create Insert=Create Update=- Delete=-"});
}

// One story told over a single snapshot file, so the order of the runs matters: nothing saved yet,
// saved, edited by hand, kept, then checked again.
TEST_F(VarnelCliTest, CheckComparesWithoutSavingAndKeepChangedKeepsAHandEdit) {
    const std::string schema = Fixture("pubs.json", kKeyed + "," + kKeyless);
    const std::vector<std::string> on = {"--schema", schema, "--database", "pubs"};
    // Takes its own copy of the list and puts the common arguments in front, leaving the caller
    // with only what is special to the run.
    const auto with = [&](std::vector<std::string> more) {
        more.insert(more.begin(), on.begin(), on.end());
        return more;
    };
    // With no procedure recorded, each one that the tables should have is missing. Status 3 tells
    // this apart from a refused save (1) and a refused run (2).
    const Result fresh = Run(with({"--check"}));
    EXPECT_EQ(fresh.status, 3) << fresh.err;
    EXPECT_EQ(
        Lines(fresh.out),
        (std::vector<std::string>{"T: Select=missing Insert=missing Update=missing Delete=missing",
                                  "Log: Select=missing Insert=missing Update=- Delete=-"}));
    ASSERT_EQ(Run(with({"--save-schema", schema})).status, 0);

    const Result same = Run(with({"--check", "--format", "json"}));
    EXPECT_EQ(same.status, 0) << same.err;
    ASSERT_EQ(Lines(same.out).size(), 2u);
    // Only the beginning of the row is compared, up to the comma after Delete, so the Script and
    // Error fields that follow are left open.
    EXPECT_EQ(
        Lines(same.out)[1].rfind(
            R"({"TableName":"Log","Select":"same","Insert":"same","Update":null,"Delete":null,)",
            0),
        0u)
        << same.out;

    // A hand edit of the update, then another option for the inserts: both differ.
    std::string text = ReadAll(schema);
    const std::string from = "UPDATE [T] SET";
    // Guards the replace below: with npos as its position, replace would throw std::out_of_range
    // instead of giving a readable failure.
    ASSERT_NE(text.find(from), std::string::npos);
    // The edit is made in the JSON file and not in the decoded procedure, so the line break must
    // be written as the escapes \r\n; bare control characters inside a string would make the file
    // invalid JSON. The break also ends the SQL comment, so that the assignments after SET are not
    // swallowed by it.
    text.replace(text.find(from), from.size(), "UPDATE [T] SET -- by hand\\r\\n");
    std::ofstream(schema) << text;
    // The two causes stay apart in the result: the option changes the INSERT text of both tables,
    // while the hand edit touches only the UPDATE of T.
    const Result edited = Run(with(
        {"--check", "--insert-returns", "row", "--save-schema", (dir_ / "checked.json").string()}));
    EXPECT_EQ(edited.status, 3) << edited.err;
    EXPECT_EQ(Lines(edited.out),
              (std::vector<std::string>{"T: Select=same Insert=differs Update=differs Delete=same",
                                        "Log: Select=same Insert=differs Update=- Delete=-"}));
    EXPECT_EQ(ReadAll(dir_ / "checked.json"), text) << "a check saves nothing";

    // Without --insert-returns the inserts match the snapshot again, which leaves the edited
    // UPDATE as the only difference. It is kept, while the procedures that already match are still
    // saved and reported as Alter, and keeping one does not count as a failure.
    const Result kept = Run(with({"--keep-changed", "--save-schema", schema}));
    EXPECT_EQ(kept.status, 0) << kept.err;
    EXPECT_EQ(Lines(kept.out),
              (std::vector<std::string>{"T: Select=Alter Insert=Alter Update=Kept Delete=Alter",
                                        "Log: Select=Alter Insert=Alter Update=- Delete=-"}));
    EXPECT_NE(ReadAll(schema).find("UPDATE [T] SET -- by hand"), std::string::npos);
    // Keeping the edit does not make it the accepted text: a later check still compares it with
    // what would be generated and ends with status 3.
    const Result after = Run(with({"--check"}));
    EXPECT_EQ(after.status, 3);
    EXPECT_EQ(Lines(after.out)[0], "T: Select=same Insert=same Update=differs Delete=same");
}

TEST_F(VarnelCliTest, OptionsThatCannotBeUsedAreUsageErrors) {
    const std::string good = Fixture("good.json", kKeyed);
    struct Case {
        std::vector<std::string> options;
        std::string message;
    };
    const std::vector<Case> cases{
        {{"--prefix", "#tmp_"}, "varnel-cli: The procedure prefix '#tmp_' begins with '#'"},
        {{"--prefix", " zk"}, "varnel-cli: The procedure prefix ' zk' begins with a blank"},
        {{"--prefix", std::string(121, 'p')}, "is longer than 120 characters"},
        {{"--prefix", "a\tb"}, "holds a control character"},
        {{"--grant", "app", "--grant", "a\r\nGO\r\nDROP TABLE dbo.T1 --"},
         "varnel-cli: The role 'a\\u000D\\u000AGO\\u000D\\u000ADROP TABLE dbo.T1 --' holds a "
         "control character"},
        {{"--script-form", "create"}, "varnel-cli: --script-form requires --script"},
        {{"--script", (dir_ / "o.sql").string(), "--script-form", "alter"}, "alter not in"},
        {{"--table"}, "--table"},
        {{"--concurrency", "timestamp"}, "timestamp not in {rowversion}"},
        {{"--insert-returns", "identity"}, "identity not in {row}"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.message);
        std::vector<std::string> arguments = {"--schema", good, "--database", "pubs"};
        arguments.insert(arguments.end(), c.options.begin(), c.options.end());
        const Result result = Run(arguments);
        EXPECT_EQ(result.status, 2);
        EXPECT_EQ(result.out, "") << "nothing is done before the options are known good";
        EXPECT_NE(result.err.find(c.message), std::string::npos) << result.err;
        // These errors end with the hint to run --help.
        EXPECT_NE(result.err.find("Run with --help"), std::string::npos) << result.err;
    }
    // The case with the form "alter" is the one that names this file. Its --script value is
    // usable, but the bad form must stop the run before the file is created.
    EXPECT_FALSE(fs::exists(dir_ / "o.sql"));
    // The empty prefix is a choice of its own.
    const Result bare = Run({"--schema", good, "--database", "pubs", "--prefix", "", "--script",
                             (dir_ / "bare.sql").string()});
    ASSERT_EQ(bare.status, 0) << bare.err;
    // The prefix is joined to the table's name exactly as given, without an added underscore:
    // "usp_" brings its own, and an empty one leaves [T_SELECT]. An empty value must therefore not
    // fall back to the default zk_.
    EXPECT_EQ(ReadAll(dir_ / "bare.sql").rfind("CREATE PROCEDURE [T_SELECT]\r\n", 0), 0u);
}

TEST_F(VarnelCliTest, ScriptSplitsAsSqlcmdSplitsItAndNamesThatCouldEndALineAreRefused) {
    // A column GO last in the select list, and a role GO: both bracketed, so sqlcmd finds the
    // header's three batches and each procedure with its grant whole.
    const std::string schema = Fixture("go.json",
                                       R"({"name": "T", "primaryKey": ["id"], "columns": [
        {"name": "id", "type": "int"}, {"name": "GO", "type": "int"}]})",
                                       R"(, "roles": ["GO"])");
    const fs::path script = dir_ / "go.sql";
    const Result made = Run({"--schema", schema, "--database", "pubs", "--grant", "GO", "--script",
                             script.string(), "--script-form", "create"});
    ASSERT_EQ(made.status, 0) << made.err;
    const std::string text = ReadAll(script);
    // As the last column it has no comma after it and stands alone on its line. Without the
    // brackets that line would hold nothing but GO.
    EXPECT_NE(text.find("\r\n\t[GO]\r\nFROM"), std::string::npos) << text;
    const testsupport::SqlcmdScript split = testsupport::SplitAsSqlcmd(text);
    // The message after << is evaluated only when the check fails, and then the list is not empty,
    // so front() is never called on an empty one.
    EXPECT_TRUE(split.commands.empty()) << split.commands.front();
    // 3 header batches, then 4 procedures with a grant each: 3 + 4 * 2 = 11. An ASSERT, because
    // batch 4 is read next.
    ASSERT_EQ(split.batches.size(), 3u + 4 * 2) << text;
    // Batches 0 to 2 are the header and 3 is the first procedure, so 4 is that procedure's grant.
    EXPECT_EQ(testsupport::ReadLeadingStatement(split.batches[4]).rest, " TO [GO]");

    // A name with CR LF is refused with its place in the file, and no script is written.
    const std::string hostile = Fixture("hostile.json",
                                        R"({"name": "T", "columns": [
        {"name": "id", "type": "int"}, {"name": "a\r\nGO\r\nDROP TABLE dbo.victim --", "type": "int"}]})");
    // The raw string leaves \r\n as JSON escapes, so the file parses and the name is refused for
    // what it holds. The place is counted from zero, which makes the second column columns[1], and
    // the character reported is the first bad one, the CR.
    const Result refused =
        Run({"--schema", hostile, "--database", "pubs", "--script", (dir_ / "h.sql").string()});
    EXPECT_EQ(refused.status, 2);
    EXPECT_NE(refused.err.find("hostile.json: databases[0].tables[0].columns[1].name: holds a "
                               "control character (\\u000D), which no name in a script may hold"),
              std::string::npos)
        << refused.err;
    EXPECT_FALSE(fs::exists(dir_ / "h.sql"));
}

TEST_F(VarnelCliTest, SampleDatabaseGeneratesCleanly) {
    const Result result =
        Run({"--schema", std::string(EXAMPLES_DIR) + "/pubs.json", "--database", "pubs"});
    ASSERT_EQ(result.status, 0) << result.err;
    const auto lines = Lines(result.out);
    EXPECT_EQ(lines.size(), 9u) << "every table but the system table";
    // A row begins with the name of its table, so searching the rows is enough to tell whether a
    // table was processed.
    for (const std::string& line : lines) {
        EXPECT_EQ(line.find("Failed"), std::string::npos) << line;
        EXPECT_EQ(line.find("dtproperties"), std::string::npos) << line;
    }
}

}  // namespace

// The outputs over the bundled sample, byte for byte as an earlier build wrote them (see
// golden/pubs/README.md): the rows in both styles, the script and the saved snapshot, of a first
// run that creates every procedure, a second one over its saved snapshot that alters them, and
// runs with the generation options.
TEST_F(VarnelCliTest, OutputsOverTheSampleStayByteForByteTheSame) {
    const fs::path golden = fs::path(GOLDEN_DIR) / "pubs";
    // The runs work on a copy, so the bundled sample is not among the files the program is told to
    // read or write.
    fs::copy_file(fs::path(EXAMPLES_DIR) / "pubs.json", dir_ / "pubs.json");
    const auto at = [&](const char* name) { return (dir_ / name).string(); };
    // The order matters: the first step writes first-saved.json, which the fourth and the sixth
    // read. pubs.json is never saved over, so the steps that read it start without recorded
    // procedures. Two steps share first-rows.txt, because asking for a script must not change the
    // rows. The last step shows that a dry run still writes its script, and that --exclude wins
    // over a --table pattern naming the same table.
    const struct Step {
        std::vector<std::string> arguments;
        const char* rows;
    } steps[] = {
        {{"--schema", at("pubs.json"), "--database", "pubs", "--format", "json", "--script",
          at("first.sql"), "--save-schema", at("first-saved.json")},
         "first-rows.jsonl"},
        {{"--schema", at("pubs.json"), "--database", "pubs"}, "first-rows.txt"},
        // Without a saved snapshot, the catalogue keeps no texts; the script is the same.
        {{"--schema", at("pubs.json"), "--database", "pubs", "--script", at("script-only.sql")},
         "first-rows.txt"},
        {{"--schema", at("first-saved.json"), "--database", "pubs", "--format", "json", "--script",
          at("second.sql"), "--save-schema", at("second-saved.json")},
         "second-rows.jsonl"},
        // The generation options change the texts, the script file's form and the grants.
        {{"--schema", at("pubs.json"), "--database", "pubs", "--format", "json", "--prefix", "usp_",
          "--set-nocount", "--grant", "public", "--script", at("options.sql"), "--script-form",
          "create-or-alter", "--save-schema", at("options-saved.json")},
         "options-rows.jsonl"},
        {{"--schema", at("first-saved.json"), "--database", "pubs", "--dry-run", "--table",
          "title*", "--table", "dbo.*author", "--exclude", "*author*", "--grant", "public",
          "--script", at("dry-run.sql"), "--script-form", "drop-create"},
         "dry-run-rows.txt"},
    };
    for (const Step& step : steps) {
        const Result result = Run(step.arguments);
        // Stops at the first failed step, since later ones may need the files it should have
        // written.
        ASSERT_EQ(result.status, 0) << step.rows << ": " << result.err;
        EXPECT_EQ(result.out, ReadAll(golden / step.rows)) << step.rows;
    }
    // Compared only after all the steps, which works because each step writes to file names of its
    // own.
    for (const char* file : {"first.sql", "first-saved.json", "second.sql", "second-saved.json",
                             "options.sql", "options-saved.json", "dry-run.sql"}) {
        EXPECT_EQ(ReadAll(dir_ / file), ReadAll(golden / file)) << file;
    }
    EXPECT_EQ(ReadAll(dir_ / "script-only.sql"), ReadAll(golden / "first.sql"));
}
