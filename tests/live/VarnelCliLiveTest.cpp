// varnel-cli's live mode run as a program, without a server: the arguments it refuses, where the
// password comes from, and that a password never shows in what it prints.

#include <gtest/gtest.h>

#include <sys/wait.h>
#include "platform/ExitStatus.h"
#include "tests/support/ProgramRun.h"
#include "tests/support/TemporaryDirectory.h"

#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

namespace {

namespace fs = std::filesystem;

using Result = testsupport::ProgramResult;

// Runs varnel-cli in a session of its own, so that it has no terminal to prompt at.
Result RunCli(const std::vector<std::string>& arguments, const std::string& password = "") {
    // These variables are unset so that the caller's environment cannot supply a server, login,
    // password or database that a test leaves out on purpose.
    std::string prefix =
        "env -u VARNEL_PASSWORD -u SQLCMDSERVER -u SQLCMDUSER -u SQLCMDPASSWORD -u SQLCMDDBNAME ";
    // An empty password leaves VARNEL_PASSWORD unset rather than set to nothing. The assignment
    // has to follow the -u options, since env takes them first. Quoting keeps a ';' in the
    // password from ending the shell command.
    if (!password.empty()) {
        prefix += "VARNEL_PASSWORD=" + testsupport::ShellQuoted(password) + " ";
    }
    // With -w setsid waits for the program and passes on its exit status, which the tests compare.
    return testsupport::RunProgram(prefix + "setsid -w", VARNEL_CLI, arguments,
                                   fs::temp_directory_path());
}

TEST(VarnelCliLiveTest, RefusesArgumentsThatDoNotGoTogether) {
    struct Case {
        std::vector<std::string> arguments;
        std::string message;
    };
    for (const Case& c : std::vector<Case>{
             {{"--schema", "a.json", "--server", "db1", "--database", "pubs"}, "excludes"},
             {{"--database", "pubs"}, "--schema or --server"},
             {{"--schema", "a.json", "--user", "ann", "--database", "pubs"}, "requires --server"},
             {{"--schema", "a.json", "--dump-schema", "o.json", "--database", "pubs"},
              "requires --server"},
             {{"--schema", "a.json", "--encrypt", "--database", "pubs"}, "requires --server"},
         }) {
        const Result result = RunCli(c.arguments);
        // The first argument only labels a failure; four of the five cases share "--schema", so
        // the message checked next tells them apart.
        EXPECT_EQ(result.status, 2) << c.arguments[0];
        EXPECT_NE(result.err.find(c.message), std::string::npos) << result.err;
    }
}

TEST(VarnelCliLiveTest, LoginWithoutPasswordOrTerminalFailsBeforeConnecting) {
    const Result result =
        RunCli({"--server", "127.0.0.1,1", "--user", "ann", "--database", "pubs"});
    // Refused arguments end with 2 as well, so the text must also name the variable to show that
    // the missing password stopped the run.
    EXPECT_EQ(result.status, 2);
    EXPECT_NE(result.err.find("VARNEL_PASSWORD"), std::string::npos) << result.err;
    EXPECT_EQ(result.out, "");
}

TEST(VarnelCliLiveTest, PasswordNeverShowsInOutputOrErrors) {
    // Nothing listens on port 1 of the loopback address, so the connection fails at once.
    const std::string password = "s3cr3t-Pa55;UID=sa";
    struct Case {
        std::vector<std::string> arguments;
        int status;
    };
    // The second case adds a dump file in a directory that does not exist. It expects the usage
    // status although the server is unreachable too, so the path has to be refused ahead of the
    // connection.
    for (const Case& c : std::vector<Case>{
             {{"--server", "127.0.0.1,1", "--user", "ann", "--database", "pubs"},
              platform::exit_status::kNoConnection},
             {{"--server", "127.0.0.1,1", "--user", "ann", "--database", "pubs", "--dump-schema",
               "/nonexistent/out.json"},
              platform::exit_status::kUsage},
         }) {
        const Result result = RunCli(c.arguments, password);
        EXPECT_EQ(result.status, c.status) << result.err;
        // Without some error text the two searches below would pass on a run that printed nothing.
        EXPECT_NE(result.err, "");
        EXPECT_EQ(result.err.find("s3cr3t"), std::string::npos) << result.err;
        EXPECT_EQ(result.out.find("s3cr3t"), std::string::npos) << result.out;
    }
}

TEST(VarnelCliLiveTest, AServerThatCannotBeReachedLeavesTheOldScript) {
    const testsupport::TemporaryDirectory directory("varnel-cli-live");
    const std::string script = directory.File("pubs.sql");
    // The empty form runs with the default script form.
    for (const std::vector<std::string>& form :
         std::vector<std::vector<std::string>>{{}, {"--script-form", "create"}}) {
        // The temporary stream closes at the end of the statement, so the text is on disk before
        // the program starts, and each pass begins with the old script again.
        std::ofstream(script) << "yesterday's script";
        std::vector<std::string> arguments{"--server",   "127.0.0.1,1", "--user",   "ann",
                                           "--database", "pubs",        "--script", script};
        arguments.insert(arguments.end(), form.begin(), form.end());
        // Any password will do: it takes the run past the check for a missing one and on to the
        // connection.
        const Result result = RunCli(arguments, "pw");
        EXPECT_EQ(result.status, platform::exit_status::kNoConnection) << result.err;
        EXPECT_NE(result.err.find("Cannot connect to 127.0.0.1, port 1"), std::string::npos)
            << result.err;
        EXPECT_EQ(testsupport::ReadWholeFile(script), "yesterday's script");
        // The one entry is the script itself; a leftover beside it would make two.
        EXPECT_EQ(directory.Entries(), 1) << "no temporary file is left";
    }
}

TEST(VarnelCliLiveTest, HostileServerTextIsRefusedWithoutConnecting) {
    // In a connection string the ';' would end the server's value and start a Driver keyword. No
    // --user is given, so a missing password cannot be the reason for the refusal.
    const Result result = RunCli({"--server", "db1;Driver={evil}", "--database", "pubs"});
    EXPECT_EQ(result.status, 2);
    EXPECT_NE(result.err.find("The server name \"db1;Driver={evil}\" holds a character"),
              std::string::npos)
        << result.err;
}

}  // namespace
