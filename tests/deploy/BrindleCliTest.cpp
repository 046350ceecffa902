#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include <sstream>
#include <string>
#include <vector>

#include "cli/BrindleCli.h"
#include "deploy/DeploymentArguments.h"
#include "tests/deploy/RecordingConnection.h"
#include "tests/deploy/TestArguments.h"

namespace brindle::test {
namespace {

using ::testing::HasSubstr;
using ::testing::IsEmpty;

class BrindleCliTest : public ::testing::Test {
protected:
    BrindleCliTest() {
        world.password = "pw";
        world.servers["A"];
        world.servers["B"];
        example = files.Write("objects.xml", kWorkedExample);
    }

    int Run(std::vector<std::string> arguments) {
        arguments.insert(arguments.begin(), "brindle-cli");
        std::vector<const char*> argv;
        for (const std::string& argument : arguments) {
            argv.push_back(argument.c_str());
        }
        const cli::BrindleCliEnvironment environment{
            world.Factory(),
            [this](const std::string&, const std::string&) -> std::optional<platform::SecretText> {
                ++passwordReads;
                return platform::SecretText(std::string("pw"));
            },
            out, err, runPlain};
        return cli::RunBrindleCli(static_cast<int>(argv.size()), argv.data(), environment);
    }

    FixtureDirectory files;
    RecordingWorld world;
    std::string example;
    std::ostringstream out;
    std::ostringstream err;
    int passwordReads = 0;
    std::function<std::string(const std::string&, const DeploymentArguments&)> runPlain;
};

TEST_F(BrindleCliTest, ComponentModeGoesThroughTheReplaceableRun) {
    std::vector<std::string> calls;
    runPlain = [&calls](const std::string& file, const DeploymentArguments& arguments) {
        calls.push_back(file + " " + arguments.Server(0) + " " + arguments.User() + " " +
                        arguments.Password());
        return std::string("Login failed");
    };

    EXPECT_EQ(Run({"--server", "A", "--user", "u", "--file", example, "--component"}), 1);
    EXPECT_THAT(calls, ::testing::ElementsAre(example + " A u pw"));
    EXPECT_EQ(out.str(), "Login failed\n");
    EXPECT_THAT(world.events, IsEmpty());

    // The per-server lines, the report and the dry run need the observer, so without
    // --component they keep to the run itself.
    EXPECT_EQ(Run({"--server", "A", "--user", "u", "--file", example}), 0);
    EXPECT_EQ(Run({"--server", "A", "--user", "u", "--file", example, "--dry-run"}), 0);
    EXPECT_EQ(calls.size(), 1u);
}

TEST_F(BrindleCliTest, TextModePrintsALinePerServerAndTheResult) {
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
    world.servers["C"].refusesLogin = true;
    EXPECT_EQ(
        Run({"--server", "A", "--server", "C", "--server", "B", "--user", "u", "--file", example}),
        1);
    const std::string text = out.str();
    EXPECT_THAT(text, ::testing::StartsWith(
                          "A: created nothing; already existed: database Sales, table "
                          "Sales.Customer, procedure Sales.ListCustomers, database Audit, table "
                          "Audit.Entry\nC: failed at: open "));
    EXPECT_THAT(text, ::testing::EndsWith("; created nothing; already existed: nothing\n"
                                          "Login failed for user 'u'.\n"));
    EXPECT_THAT(text, ::testing::Not(HasSubstr("B:"))) << "the run ended before B";
    EXPECT_THAT(text, ::testing::Not(HasSubstr("pw")));

    EXPECT_EQ(err.str(), "");

    out.str("");
    const std::string bad = files.Write("bad.xml", "<a>");
    EXPECT_EQ(Run({"--server", "A", "--user", "u", "--file", bad}), 2);
    EXPECT_EQ(out.str(), "\n");
    // The empty result says nothing by itself; the error stream names the file and why.
    EXPECT_THAT(err.str(), ::testing::HasSubstr("description file " + bad +
                                                " cannot be used: not well-formed at line 1"));
    EXPECT_EQ(passwordReads, 2) << "an unusable file is found before the password is asked for";
}

TEST_F(BrindleCliTest, RegistrationGoesToItsHookAlone) {
    std::vector<bool> registrations;
    const auto registerHook = [&registrations](bool registering) {
        registrations.push_back(registering);
        return 0;
    };
    std::vector<const char*> argv = {"brindle-cli", "--register"};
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
    argv[1] = "--unregister";
    EXPECT_EQ(cli::RunBrindleCli(2, argv.data(), environment), 0);
    EXPECT_THAT(registrations, ::testing::ElementsAre(true, false));
    EXPECT_EQ(passwordReads, 0);
    EXPECT_THAT(world.events, IsEmpty());
}

TEST_F(BrindleCliTest, UsageErrorsRunNothing) {
    for (const std::vector<std::string>& arguments : std::vector<std::vector<std::string>>{
             {"--user", "u"},
             {"--server", "A"},
             {"--server", "A", "--user", "u", "--password", "pw"},
             {"--server", "A", "--user", "u", "--format", "xml"}}) {
        EXPECT_EQ(Run(arguments), cli::kExitUsage) << arguments.back();
    }
    EXPECT_THAT(world.events, IsEmpty());
    EXPECT_EQ(passwordReads, 0);
}

TEST_F(BrindleCliTest, DryRunPrintsTheStatementsItDoesNotSend) {
    world.servers["A"].databases = {"Sales"};

    EXPECT_EQ(Run({"--server", "A", "--user", "u", "--file", example, "--dry-run"}), 0);

    EXPECT_EQ(out.str(),
              "CREATE TABLE Sales.DBO.Customer (CustomerID int NOT NULL,Name varchar(50) NULL)\n"
              "CREATE PROCEDURE ListCustomers AS (SELECT CustomerID, Name FROM Customer)\n"
              "CREATE DATABASE Audit\n"
              "CREATE TABLE Audit.DBO.Entry (Line varchar(200) NOT NULL)\n"
              "Success\n");
    for (const std::string& statement : world.Statements()) {
        EXPECT_THAT(statement, ::testing::StartsWith("SELECT"));
    }
}

TEST_F(BrindleCliTest, JsonReportNamesEveryObjectAndTheFailure) {
    world.servers["A"].databases = {"Sales"};
    world.servers["A"].rejects["CREATE DATABASE Audit"] = "permission denied";

    EXPECT_EQ(Run({"--server", "A", "--user", "u", "--file", example, "--format", "json"}), 1);

    const nlohmann::json report = nlohmann::json::parse(out.str());
    EXPECT_EQ(report["result"], "permission denied");
    EXPECT_EQ(report["status"], "failure");
    EXPECT_EQ(report["failure"]["statement"], "CREATE DATABASE Audit");
    EXPECT_EQ(report["failure"]["error"], "permission denied");
    EXPECT_EQ(report["failure"]["server"], "A");
    ASSERT_EQ(report["objects"].size(), 3u);
    EXPECT_EQ(report["objects"][0], nlohmann::json({{"server", "A"},
                                                    {"kind", "database"},
                                                    {"database", "Sales"},
                                                    {"name", "Sales"},
                                                    {"state", "existed"}}));
    EXPECT_EQ(report["objects"][2]["kind"], "procedure");
    EXPECT_EQ(report["objects"][2]["state"], "created");
    EXPECT_THAT(out.str(), ::testing::Not(HasSubstr("pw")));
}

TEST_F(BrindleCliTest, JsonDryRunSaysWhatWouldBeCreated) {
    EXPECT_EQ(
        Run({"--server", "A", "--user", "u", "--file", example, "--format", "json", "--dry-run"}),
        0);
    const nlohmann::json report = nlohmann::json::parse(out.str());
    EXPECT_EQ(report["status"], "success");
    ASSERT_EQ(report["objects"].size(), 5u);
    for (const nlohmann::json& object : report["objects"]) {
        EXPECT_EQ(object["state"], "would be created");
    }
    EXPECT_THAT(world.servers["A"].databases, IsEmpty());
}

}  // namespace
}  // namespace brindle::test
