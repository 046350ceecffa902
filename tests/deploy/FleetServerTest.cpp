// brindle-cli over several servers and its drift check, against the integration server named
// by SQLSERVER_TEST_SERVER, SQLSERVER_TEST_USER and SQLSERVER_TEST_PASSWORD; skipped otherwise.
// The servers are that one server reached under different server texts (host alone, host and
// port, localhost for a loopback host) and one text where nothing listens (its host, port 1).
// Every database made here has a name of its own and is dropped afterwards.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <unistd.h>

#include <cstdlib>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "cli/brindle/BrindleCli.h"
#include "deploy/DeploymentRun.h"
#include "platform/Error.h"
#include "platform/ExitStatus.h"
#include "platform/ado/Connection.h"
#include "platform/ado/Recordset.h"
#include "platform/sqlserver/ServerTarget.h"
#include "tests/deploy/BrindleServerTest.h"
#include "tests/deploy/TestArguments.h"

namespace brindle::test {
namespace {

namespace exit_status = platform::exit_status;

using ::testing::ElementsAre;
using ::testing::HasSubstr;
using ::testing::Not;

class FleetServerTest : public BrindleServerTest {
protected:
    void SetUp() override {
        BrindleServerTest::SetUp();
        if (IsSkipped()) {
            return;
        }
        const auto target = platform::sqlserver::ServerTarget::Parse(Server().server);
        unreachable = target.host + ",1";
        if (target.host == "127.0.0.1" && target.instance.empty()) {
            const auto port = target.TcpPort();
            localhost = "localhost";
            if (port && *port != platform::sqlserver::ServerTarget::kDefaultPort) {
                localhost += "," + std::to_string(*port);
            }
        }
        shop = OwnDatabase("BrindleFleet", "Shop");
        audit = OwnDatabase("BrindleFleet", "Audit");
    }

    //! A plain connection, as a DBA's own client would make it; `database` empty for none.
    std::unique_ptr<platform::ado::Connection> Open(const std::string& database) const {
        auto connection = SqlServerConnectionFactory()();
        connection->Open({server, database, user, &Password()});
        return connection;
    }

    std::string Description() const {
        return "<Objects><Database name=\"" + shop +
               "\"><Table name=\"dbo.Customer\"><Field name=\"Id\" type=\"int NOT NULL PRIMARY "
               "KEY\"/><Field name=\"Name\" type=\"nvarchar(100) NOT NULL\"/>"
               "<Field name=\"Email\" type=\"varchar(254) NULL\"/>"
               "<Field name=\"Balance\" type=\"decimal(9,2) NOT NULL DEFAULT (0)\"/>"
               "<Field name=\"Age\" type=\"int\"/><Field name=\"JoinedOn\" type=\"date\"/>"
               "</Table>"
               "<Table name=\"Order\"><Field name=\"Id\" type=\"int IDENTITY(1,1)\"/>"
               "<Field name=\"Note\" type=\"varchar(max)\"/></Table>"
               "<Procedure name=\"dbo.ListCustomers\">SELECT Id, Name FROM dbo.Customer"
               "</Procedure></Database><Database name=\"" +
               audit +
               "\"><Table name=\"Entry\"><Field name=\"Line\" type=\"varchar(200) NOT NULL\"/>"
               "<Field name=\"At\" type=\"datetime NULL\"/></Table></Database></Objects>";
    }

    //! brindle-cli as typed, with the password in BRINDLE_PASSWORD; its output in `out`.
    int Cli(std::vector<std::string> words) {
        ::setenv("BRINDLE_PASSWORD", password.c_str(), 1);
        words.insert(words.begin(), {"brindle-cli", "--user", user, "--file", file});
        std::vector<const char*> argv;
        for (const std::string& word : words) {
            argv.push_back(word.c_str());
        }
        out.str("");
        err.str("");
        const cli::BrindleCliEnvironment environment{SqlServerConnectionFactory(),
                                                     cli::ReadPassword, out, err};
        return cli::RunBrindleCli(static_cast<int>(argv.size()), argv.data(), environment);
    }

    nlohmann::json Json() const { return nlohmann::json::parse(out.str()); }

    //! "name: state" of each object of a server's part of a JSON report.
    static std::vector<std::string> States(const nlohmann::json& server) {
        std::vector<std::string> states;
        for (const auto& object : server["objects"]) {
            states.push_back(object["name"].get<std::string>() + ": " +
                             object["state"].get<std::string>());
        }
        return states;
    }

    FixtureDirectory files;
    std::string file;
    std::string localhost;
    std::string unreachable;
    std::string shop;
    std::string audit;
    std::ostringstream out;
    std::ostringstream err;
};

TEST_F(FleetServerTest, ParallelDeployGoesOnPastTheServerThatFails) {
    file = files.Write("objects.xml", Description());

    // The failing server first: it ends only its own part.
    ASSERT_EQ(
        Cli({"--server", unreachable, "--server", server, "--parallel", "2", "--format", "json"}),
        exit_status::kNoConnection)
        << out.str() << err.str();
    nlohmann::json report = Json();
    ASSERT_EQ(report["servers"].size(), 2u);
    EXPECT_EQ(report["servers"][0]["server"], unreachable);
    EXPECT_EQ(report["servers"][0]["status"], "failure");
    EXPECT_THAT(report["servers"][0]["failure"]["error"].get<std::string>(), HasSubstr("port 1"));
    EXPECT_EQ(report["servers"][1]["status"], "success");
    EXPECT_THAT(States(report["servers"][1]),
                ElementsAre(shop + ": created", "dbo.Customer: created", "Order: created",
                            "dbo.ListCustomers: created", audit + ": created", "Entry: created"));
    EXPECT_THAT(out.str(), Not(HasSubstr(password)));

    // The same server under every other text at once: everything is found again, the
    // owner-qualified names included; the unreachable one fails again, in its place.
    std::vector<std::string> words = {"--server", serverWithPort, "--server", unreachable};
    if (!localhost.empty()) {
        words.insert(words.end(), {"--server", localhost});
    }
    words.insert(words.end(), {"--server", server, "--parallel", "4"});
    ASSERT_EQ(Cli(words), exit_status::kNoConnection) << out.str() << err.str();
    const std::string text = out.str();
    const std::string existed = "created nothing; already existed: database " + shop + ", table " +
                                shop + ".dbo.Customer, table " + shop + ".Order, procedure " +
                                shop + ".dbo.ListCustomers, database " + audit + ", table " +
                                audit + ".Entry\n";
    EXPECT_THAT(text, HasSubstr(serverWithPort + ": " + existed));
    EXPECT_THAT(text, HasSubstr("\n" + server + ": " + existed));
    if (!localhost.empty()) {
        EXPECT_THAT(text, HasSubstr(localhost + ": " + existed));
    }
    EXPECT_THAT(text, HasSubstr(unreachable + ": error: "));
    EXPECT_THAT(text, ::testing::EndsWith("1 of " + std::to_string(words.size() / 2 - 1) +
                                          " servers failed: " + unreachable + "\n"));
    // In the order of the command line, whatever order they finished in.
    EXPECT_LT(text.find(serverWithPort + ": "), text.find(unreachable + ": "));
    EXPECT_LT(text.find(unreachable + ": "), text.rfind("\n" + server + ": "));

    // Without the failing one the whole run succeeds.
    EXPECT_EQ(Cli({"--server", server, "--server", serverWithPort, "--parallel", "2"}),
              exit_status::kSuccess)
        << out.str() << err.str();
    EXPECT_EQ(std::getenv("BRINDLE_PASSWORD"), nullptr);
}

TEST_F(FleetServerTest, CheckReportsWhatWasChangedByHandAfterADeploy) {
    file = files.Write("objects.xml", Description());
    ASSERT_EQ(Cli({"--server", server}), exit_status::kSuccess) << out.str() << err.str();

    // Right after the deploy the server has what the file says, as the server itself tells it.
    ASSERT_EQ(Cli({"--server", server, "--check"}), exit_status::kSuccess) << out.str();
    EXPECT_THAT(out.str(), ::testing::EndsWith("\nNo drift\n"));

    // By hand, through a plain connection: a column more, one less, a shorter length, another
    // type, another nullability, and a procedure dropped.
    {
        auto connection = Open(shop);
        connection->Execute("ALTER TABLE dbo.Customer ADD Phone varchar(20) NULL");
        connection->Execute("ALTER TABLE dbo.Customer ALTER COLUMN Email varchar(100)");
        connection->Execute("ALTER TABLE dbo.Customer DROP COLUMN Age");
        connection->Execute("ALTER TABLE dbo.Customer ADD Age bigint NULL");
        connection->Execute("ALTER TABLE dbo.Customer DROP COLUMN JoinedOn");
        connection->Execute("ALTER TABLE [Order] DROP COLUMN Note");
        connection->Execute("ALTER TABLE [Order] ADD Note varchar(max) NOT NULL DEFAULT ''");
        connection->Execute("DROP PROCEDURE dbo.ListCustomers");
    }

    EXPECT_EQ(Cli({"--server", server, "--server", unreachable, "--check", "--parallel", "2"}),
              exit_status::kNoConnection)
        << "a server that cannot be checked: " << out.str();
    EXPECT_THAT(out.str(), HasSubstr(unreachable + ": could not check: "));

    ASSERT_EQ(Cli({"--server", serverWithPort, "--check", "--format", "json"}), exit_status::kDrift)
        << out.str() << err.str();
    const nlohmann::json report = Json();
    EXPECT_EQ(report["status"], "drift");
    const nlohmann::json& part = report["servers"][0];
    EXPECT_THAT(States(part),
                ElementsAre(shop + ": present", "dbo.Customer: different", "Order: different",
                            "dbo.ListCustomers: missing", audit + ": present", "Entry: present"));
    std::vector<std::string> differences;
    for (const auto& object : part["objects"]) {
        for (const auto& difference : object["differences"]) {
            differences.push_back(object["name"].get<std::string>() + " " +
                                  difference["column"].get<std::string>() + " " +
                                  difference["difference"].get<std::string>() + " " +
                                  difference["server"].get<std::string>() + "/" +
                                  difference["file"].get<std::string>());
        }
    }
    EXPECT_THAT(differences,
                ElementsAre("dbo.Customer Email length 100/254", "dbo.Customer Age type bigint/int",
                            "dbo.Customer JoinedOn missing /", "dbo.Customer Phone extra /",
                            "Order Note nullability NOT NULL/NULL"));

    // The check changed nothing: the procedure is still missing.
    EXPECT_FALSE(
        Open(shop)->Execute("SELECT 1 WHERE OBJECT_ID(?) IS NULL", {"dbo.ListCustomers"})->Eof());
}

}  // namespace
}  // namespace brindle::test
