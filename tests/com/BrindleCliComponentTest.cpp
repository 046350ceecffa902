// brindle-cli's plain mode as a client of the component: which runs go through it, and the
// client's call of the test copy of the component through the COM layer.

#include <dlfcn.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "cli/BrindleCli.h"
#include "cli/BrindleCliArguments.h"
#include "cli/BrindleComponentClient.h"
#include "deploy/DeploymentRun.h"
#include "platform/Error.h"
#include "platform/ado/Connection.h"
#include "platform/com/Registry.h"
#include "platform/com/combase.h"

namespace {

namespace fs = std::filesystem;
using brindle::SecretText;
using brindle::cli::BrindleCliArguments;

struct RoutingCase {
    const char* name;
    std::vector<std::string> arguments;
    bool throughComponent;
};

std::ostream& operator<<(std::ostream& out, const RoutingCase& c) {
    return out << c.name;
}

class PlainModeRouting : public testing::TestWithParam<RoutingCase> {};

TEST_P(PlainModeRouting, OnlyAPlainRunOfTheFixedFileUsesTheComponent) {
    std::vector<std::string> arguments = {"brindle-cli", "--server", "A", "--user", "u"};
    arguments.insert(arguments.end(), GetParam().arguments.begin(), GetParam().arguments.end());
    std::vector<const char*> argv;
    for (const std::string& argument : arguments) {
        argv.push_back(argument.c_str());
    }
    std::ostringstream out;
    std::ostringstream err;
    std::vector<std::string> componentCalls;
    int connections = 0;
    const brindle::cli::BrindleCliEnvironment environment{
        [&connections]() -> std::unique_ptr<platform::ado::Connection> {
            ++connections;
            throw platform::Error(1, "no connection here");
        },
        []() -> std::optional<SecretText> { return SecretText(std::string("pw")); }, out, err,
        [&componentCalls](const brindle::DeploymentArguments& a) {
            componentCalls.push_back(a.Server(0) + "/" + a.User() + "/" + a.Password());
            return std::string("Success");
        }};
    brindle::cli::RunBrindleCli(static_cast<int>(argv.size()), argv.data(), environment);
    if (GetParam().throughComponent) {
        EXPECT_EQ(componentCalls, std::vector<std::string>{"A/u/pw"});
        EXPECT_EQ(out.str(), "Success\n");
    } else {
        EXPECT_TRUE(componentCalls.empty());
    }
}

INSTANTIATE_TEST_SUITE_P(
    Runs, PlainModeRouting,
    testing::Values(RoutingCase{"Plain", {}, true},
                    RoutingCase{"FixedFileNamed", {"--file", brindle::DescriptionFilePath()}, true},
                    RoutingCase{"OtherFile", {"--file", "/nonexistent/objects.xml"}, false},
                    RoutingCase{"DryRun", {"--dry-run"}, false},
                    RoutingCase{"JsonReport", {"--format", "json"}, false}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(PlainMode, ComponentThatCannotBeMadeIsAFailureOnStandardError) {
    const char* argv[] = {"brindle-cli", "--server", "A", "--user", "u"};
    std::ostringstream out;
    std::ostringstream err;
    const brindle::cli::BrindleCliEnvironment environment{
        nullptr, []() -> std::optional<SecretText> { return SecretText(std::string("pw")); }, out,
        err,
        [](const brindle::DeploymentArguments&) -> std::string {
            throw platform::Error(REGDB_E_CLASSNOTREG, "not registered");
        }};
    EXPECT_EQ(brindle::cli::RunBrindleCli(5, argv, environment), brindle::cli::kExitFailure);
    EXPECT_EQ(out.str(), "");
    EXPECT_EQ(err.str(), "brindle-cli: not registered\n");
}

// The client against the test copy of the component, registered in a registry of its own.
class ComponentClient : public testing::Test {
  protected:
    void SetUp() override {
        registry_ = fs::temp_directory_path() /
                    ("brindle-cli-registry-" + std::to_string(::getpid()) + ".json");
        ::setenv(platform::com::Registry::kPathVariable, registry_.c_str(), 1);
        void* library = ::dlopen(BRINDLE_TEST_COMPONENT, RTLD_NOW | RTLD_LOCAL);
        ASSERT_NE(library, nullptr);
        auto registerServer =
            reinterpret_cast<LPFNREGISTERSERVER>(::dlsym(library, "DllRegisterServer"));
        ASSERT_NE(registerServer, nullptr);
        ASSERT_EQ(registerServer(), S_OK);
        ::dlclose(library);
    }
    void TearDown() override {
        std::remove(BRINDLE_TEST_DESCRIPTION_FILE);
        fs::remove(registry_);
        fs::remove(registry_.string() + ".lock");
    }

    fs::path registry_;
};

TEST_F(ComponentClient, CallsProcessXmlObjectsWithTheServersAndLogin) {
    std::ofstream(BRINDLE_TEST_DESCRIPTION_FILE) << "<Objects/>\n";
    EXPECT_EQ(brindle::cli::ProcessThroughComponent(
                  BrindleCliArguments({}, "deployer", SecretText(std::string("pw")))),
              "Success");
    const std::string refused = brindle::cli::ProcessThroughComponent(
        BrindleCliArguments({"127.0.0.1,1"}, "deployer", SecretText(std::string("pw"))));
    EXPECT_NE(refused, "Success");
    EXPECT_NE(refused, "");

    std::remove(BRINDLE_TEST_DESCRIPTION_FILE);
    EXPECT_EQ(brindle::cli::ProcessThroughComponent(
                  BrindleCliArguments({"127.0.0.1,1"}, "deployer", SecretText(std::string("pw")))),
              "");
}

}  // namespace
