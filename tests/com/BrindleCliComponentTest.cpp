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

#include "cli/brindle/BrindleCliArguments.h"
#include "cli/brindle/BrindleComponentClient.h"
#include "deploy/DeploymentRun.h"
#include "platform/Error.h"
#include "platform/ado/Connection.h"
#include "platform/com/Registry.h"
#include "platform/com/combase.h"

namespace {

namespace fs = std::filesystem;
using brindle::cli::BrindleCliArguments;
using platform::SecretText;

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

// The component keeps its result texts: a description that would fail on every server fails with
// the walk's own text, and before the first server, which here nobody could reach.
TEST_F(ComponentClient, FaultyDescriptionFailsBeforeAnyServer) {
    std::ofstream(BRINDLE_TEST_DESCRIPTION_FILE)
        << "<Objects><Database name=\"shop\"><Procedure>SELECT 1</Procedure></Database>"
           "</Objects>\n";
    EXPECT_EQ(brindle::cli::ProcessThroughComponent(BrindleCliArguments(
                  {"127.0.0.1,1", "127.0.0.1,2"}, "deployer", SecretText(std::string("pw")))),
              "The Procedure element has no attribute at position 0");
}

TEST_F(ComponentClient, PlainModeSendsOnlyTheFixedFileThroughTheComponent) {
    const BrindleCliArguments none({}, "deployer", SecretText(std::string("pw")));
    // The test copy reads its fixture: usable here, so the component says Success.
    std::ofstream(BRINDLE_TEST_DESCRIPTION_FILE) << "<Objects/>\n";
    EXPECT_EQ(brindle::cli::RunPlainThroughComponent(brindle::DescriptionFilePath(), none),
              "Success");
    // Another file is run here; the component, whose fixture is now gone, would say "".
    std::remove(BRINDLE_TEST_DESCRIPTION_FILE);
    const fs::path other =
        fs::temp_directory_path() / ("brindle-cli-objects-" + std::to_string(::getpid()) + ".xml");
    std::ofstream(other) << "<Objects/>\n";
    EXPECT_EQ(brindle::cli::RunPlainThroughComponent(other.string(), none), "Success");
    fs::remove(other);
}

TEST_F(ComponentClient, ComponentThatCannotBeFoundGivesItsFailureAsTheResult) {
    // A registry below a regular file holds nothing and cannot be written, so registering on
    // first use fails too.
    ::setenv(platform::com::Registry::kPathVariable, "/etc/passwd/registry.json", 1);
    const std::string result = brindle::cli::RunPlainThroughComponent(
        brindle::DescriptionFilePath(),
        BrindleCliArguments({}, "deployer", SecretText(std::string("pw"))));
    EXPECT_EQ(result.rfind("Brindle.GenerateObjects is not registered. DllRegisterServer of ", 0),
              0u)
        << result;
}

}  // namespace
