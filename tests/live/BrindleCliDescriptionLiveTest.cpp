// brindle-cli run as a program over description files, the way a user types it, against the
// integration server named by SQLSERVER_TEST_SERVER, SQLSERVER_TEST_USER and
// SQLSERVER_TEST_PASSWORD; skipped otherwise. A faulty description creates nothing on any server
// of a fleet, and a schema of a two-part name that the database lacks is created before its first
// object. Every database made here has a name unique to this process and is dropped afterwards.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <unistd.h>

#include <cstdio>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "deploy/DeploymentRun.h"
#include "platform/Error.h"
#include "platform/ado/Connection.h"
#include "platform/ado/Recordset.h"
#include "tests/support/ProgramRun.h"
#include "tests/support/SqlServerTest.h"
#include "tests/support/TemporaryDirectory.h"

namespace {

using ::testing::HasSubstr;
using testsupport::ProgramResult;

class BrindleCliDescriptionLiveTest : public testsupport::SqlServerTest {
protected:
    //! A plain connection of the test's own; `database` empty for none.
    std::unique_ptr<platform::ado::Connection> Open(const std::string& database) const {
        auto connection = brindle::SqlServerConnectionFactory()();
        connection->Open({Server().server, database, Server().user, &Password()});
        return connection;
    }

    //! A database name of this test's own, dropped afterwards should the test make it.
    std::string Database(const std::string& name) { return OwnDatabase("Desc", name); }

    //! The first value of `query` in `database` ("" for the server connection), if not NULL.
    std::optional<std::string> Value(const std::string& database, const std::string& query,
                                     const std::vector<std::string>& parameters) const {
        const auto rows = Open(database)->Query(query, parameters);
        return rows.empty() || rows[0].empty() ? std::nullopt : rows[0][0];
    }

    std::string Write(const std::string& name, const std::string& text) const {
        const std::string path = scratch_.File(name);
        std::FILE* out = std::fopen(path.c_str(), "w");
        EXPECT_NE(out, nullptr);
        std::fwrite(text.data(), 1, text.size(), out);
        std::fclose(out);
        return path;
    }

    //! brindle-cli with `words`, the password in its environment variable.
    ProgramResult Brindle(const std::vector<std::string>& words) const {
        return testsupport::RunProgram(
            "env BRINDLE_PASSWORD=" + testsupport::ShellQuoted(Server().password), BRINDLE_CLI,
            words, scratch_.Path());
    }

    //! The test server, spelled two ways: a fleet of two servers that are one.
    std::vector<std::string> Fleet() const {
        return {"--server",          Server().server, "--server",
                Server().WithPort(), "--user",        Server().user};
    }

    testsupport::TemporaryDirectory scratch_{"brindle-description"};
};

TEST_F(BrindleCliDescriptionLiveTest, FaultyDescriptionCreatesNothingOnAnyServer) {
    const std::string first = Database("First");
    // A hostile name, too: nothing of the file reaches the server.
    const std::string second = Database("Second']; DROP DATABASE master; --");
    const std::string file = Write(
        "faulty.xml", "<Objects>\n<Database name=\"" + first +
                          "\"><Table name=\"billing.Invoice\"><Field name=\"Id\" type=\"int\"/>"
                          "</Table></Database>\n<Database name=\"" +
                          second + "\"><Procedure>SELECT 1</Procedure></Database>\n</Objects>\n");
    const std::string result = "The Procedure element has no attribute at position 0\n";
    for (const std::vector<std::string>& mode : std::vector<std::vector<std::string>>{
             {}, {"--dry-run"}, {"--parallel", "2"}, {"--check"}}) {
        SCOPED_TRACE(mode.empty() ? "deploy" : mode.front());
        std::vector<std::string> words = Fleet();
        words.insert(words.end(), {"--file", file});
        words.insert(words.end(), mode.begin(), mode.end());
        const ProgramResult run = Brindle(words);
        EXPECT_EQ(run.status, 1) << run.out << run.err;
        EXPECT_THAT(run.out, HasSubstr(result));
        EXPECT_THAT(run.out, ::testing::Not(HasSubstr("CREATE")));
        EXPECT_THAT(run.err, HasSubstr(" would fail on every server, so none was contacted: at "
                                       "read attribute 0 of the Procedure element at line 3\n"));
    }
    const ProgramResult offline = Brindle({"--dry-run", "--offline", "--file", file});
    EXPECT_EQ(offline.status, 1);
    EXPECT_EQ(offline.out, result);
    for (const std::string& database : {first, second}) {
        EXPECT_EQ(Value("", "SELECT DB_ID(?)", {database}), std::nullopt) << database;
    }
}

TEST_F(BrindleCliDescriptionLiveTest, MissingSchemaIsCreatedBeforeItsFirstObject) {
    const std::string shop = Database("Shop");
    const std::string file = Write(
        "shop.xml", "<Objects><Database name=\"" + shop +
                        "\">\n<Table name=\"billing.Invoice\"><Field name=\"Id\" type=\"int NOT "
                        "NULL\"/></Table>\n<Procedure name=\"billing.ListInvoices\">SELECT Id "
                        "FROM billing.Invoice</Procedure>\n</Database></Objects>\n");
    std::vector<std::string> words = {"--server",    Server().server, "--user",
                                      Server().user, "--file",        file};

    const ProgramResult deploy = Brindle(words);
    ASSERT_EQ(deploy.status, 0) << deploy.out << deploy.err;
    EXPECT_EQ(deploy.out, Server().server + ": created database " + shop + ", schema " + shop +
                              ".billing, table " + shop + ".billing.Invoice, procedure " + shop +
                              ".billing.ListInvoices; already existed: nothing\nSuccess\n");
    EXPECT_EQ(deploy.err, "brindle-cli: " + Server().server +
                              ": 1 database, 1 schema, 1 table, 1 procedure: 4 created, 0 "
                              "already existed\n");
    EXPECT_NE(Value(shop, "SELECT SCHEMA_ID(?)", {"billing"}), std::nullopt);
    EXPECT_NE(Value(shop, "SELECT OBJECT_ID(?)", {"billing.Invoice"}), std::nullopt);
    EXPECT_NE(Value(shop, "SELECT OBJECT_ID(?)", {"billing.ListInvoices"}), std::nullopt);

    // Again, and checked: everything is there.
    const ProgramResult again = Brindle(words);
    EXPECT_EQ(again.status, 0) << again.out << again.err;
    EXPECT_THAT(again.out, ::testing::StartsWith(Server().server + ": created nothing; "));
    words.push_back("--check");
    const ProgramResult check = Brindle(words);
    EXPECT_EQ(check.status, 0) << check.out << check.err;

    // A second schema, dry run first: said where it would go, and not made.
    const std::string more =
        Write("more.xml", "<Objects><Database name=\"" + shop +
                              "\"><Table name=\"audit.Entry\"><Field name=\"Line\" "
                              "type=\"varchar(200) NULL\"/></Table></Database></Objects>\n");
    const ProgramResult dry = Brindle(
        {"--server", Server().server, "--user", Server().user, "--file", more, "--dry-run"});
    EXPECT_EQ(dry.status, 0) << dry.out << dry.err;
    const std::string statements = "-- connect to server " + Server().server +
                                   "\n-- connect to database " + shop + " on server " +
                                   Server().server + "\n";
    EXPECT_THAT(dry.out, ::testing::StartsWith(statements));
    EXPECT_THAT(dry.out, ::testing::EndsWith("-- server " + Server().server +
                                             ": would create 1 schema, 1 table; 1 exists "
                                             "already\nSuccess\n"));
    EXPECT_EQ(Value(shop, "SELECT SCHEMA_ID(?)", {"audit"}), std::nullopt);
    const ProgramResult made =
        Brindle({"--server", Server().server, "--user", Server().user, "--file", more});
    EXPECT_EQ(made.status, 0) << made.out << made.err;
    EXPECT_NE(Value(shop, "SELECT OBJECT_ID(?)", {"audit.Entry"}), std::nullopt);
}

}  // namespace
