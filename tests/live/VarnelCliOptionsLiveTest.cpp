// varnel-cli's generation options against a real server, run as a user runs them: --server and
// --user with the password from VARNEL_PASSWORD. The script files it writes are then run as any
// plain client would run them, batch by batch as sqlcmd splits them at GO.

#include <gtest/gtest.h>

#include <cctype>
#include <filesystem>
#include <fstream>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "platform/Error.h"
#include "platform/SqlName.h"
#include "platform/sqlserver/SqlServerConnection.h"
#include "tests/live/SqlServerFixture.h"
#include "tests/support/ProgramRun.h"
#include "tests/support/TemporaryDirectory.h"

namespace varnel::live::testing {
namespace {

namespace fs = std::filesystem;

std::vector<std::string> Lines(const std::string& text) {
    std::vector<std::string> lines;
    std::stringstream in(text);
    for (std::string line; std::getline(in, line);) {
        if (!line.empty() && line.back() == '\r') {
            line.pop_back();
        }
        lines.push_back(line);
    }
    return lines;
}

class VarnelCliOptionsOnSqlServer : public SqlServerFixture {
protected:
    std::vector<std::string> Schema() const override {
        return {
            "CREATE SCHEMA sales",
            "CREATE TABLE dbo.K (id int IDENTITY(1,1) NOT NULL PRIMARY KEY, v varchar(10) NULL)",
            "INSERT INTO dbo.K (v) VALUES ('first')",
            "CREATE TABLE dbo.[O'Brien] (id int NOT NULL PRIMARY KEY, note varchar(20) NULL)",
            "CREATE TABLE dbo.Other (id int NOT NULL PRIMARY KEY)",
            "CREATE TABLE sales.Item (id int NOT NULL PRIMARY KEY, name nvarchar(20) NULL)",
        };
    }

    // varnel-cli against the test server's throwaway database, as the test login, with
    // `arguments` after the connection's.
    testsupport::ProgramResult Cli(const std::vector<std::string>& arguments) {
        std::vector<std::string> all = {"--server",    ServerTextWithPort(), "--user",
                                        Server().user, "--database",         DatabaseName()};
        all.insert(all.end(), arguments.begin(), arguments.end());
        return testsupport::RunProgram(
            "env VARNEL_PASSWORD=" + testsupport::ShellQuoted(Server().password) + " setsid -w",
            VARNEL_CLI, all, dir_);
    }

    // Runs a script file as sqlcmd would: each batch up to a line "GO" on its own, in order, on
    // one new connection of the test login.
    void RunScript(const fs::path& path) {
        auto connection = Connect(Server().user, Server().password);
        std::string batch;
        for (const std::string& line : Lines(testsupport::ReadWholeFile(path))) {
            if (line == "GO") {
                if (batch.find_first_not_of("\r\n\t ") == std::string::npos) {
                    batch.clear();
                    continue;  // sqlcmd sends no empty batch
                }
                try {
                    connection->Execute(batch);
                } catch (const platform::Error& error) {
                    ADD_FAILURE() << error.Description() << "\nin the batch\n" << batch;
                    return;
                }
                batch.clear();
            } else {
                batch += line + "\r\n";
            }
        }
        EXPECT_EQ(batch.find_first_not_of("\r\n\t "), std::string::npos)
            << "the file ends with a batch that no GO closes: " << batch;
        connection->Execute("USE master");  // so that the database can be dropped afterwards
    }

    // The generated procedures of the throwaway database as "schema.name", in order.
    std::vector<std::string> Procedures() {
        std::vector<std::string> names;
        for (const auto& name : FirstColumn(
                 "SELECT s.name + '.' + p.name FROM sys.procedures AS p JOIN sys.schemas AS s"
                 " ON s.schema_id = p.schema_id ORDER BY s.name, p.name")) {
            names.push_back(name.value_or(""));
        }
        return names;
    }

    testsupport::TemporaryDirectory temporary_{"varnel-cli-live"};
    const fs::path& dir_ = temporary_.Path();
};

std::vector<std::string> Lowered(std::vector<std::string> names) {
    for (std::string& name : names) {
        for (char& c : name) {
            c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
        }
    }
    return names;
}

const std::vector<std::string> kKAndItem = {
    "dbo.zk_K_DELETE",      "dbo.zk_K_INSERT",      "dbo.zk_K_SELECT",      "dbo.zk_K_UPDATE",
    "sales.zk_Item_DELETE", "sales.zk_Item_INSERT", "sales.zk_Item_SELECT", "sales.zk_Item_UPDATE"};

TEST_F(VarnelCliOptionsOnSqlServer, CreateOrAlterScriptOfADryRunRunsTwiceWithAPlainClient) {
    const fs::path script = dir_ / "procedures.sql";
    const auto dry = Cli({"--dry-run", "--table", "K", "--table", "sales.*", "--script",
                          script.string(), "--script-form", "create-or-alter"});
    ASSERT_EQ(dry.status, 0) << dry.err;
    EXPECT_EQ(Lines(dry.out), (std::vector<std::string>{
                                  "K: Select=Create Insert=Create Update=Create Delete=Create",
                                  "sales.Item: Select=Create Insert=Create Update=Create "
                                  "Delete=Create"}));
    EXPECT_TRUE(Procedures().empty()) << "a dry run creates nothing";
    const std::string text = testsupport::ReadWholeFile(script);
    // SQL Server 2016 SP1 and later take CREATE OR ALTER; Babelfish gets an empty procedure
    // where there is none, then ALTER.
    const std::string first = IsBabelfish() ? "IF OBJECT_ID(N'[zk_K_SELECT]', N'P') IS NULL\r\n"
                                              "\tEXEC (N'CREATE PROCEDURE [zk_K_SELECT] AS "
                                              "RETURN')\r\nGO\r\n\r\nALTER PROCEDURE "
                                            : "CREATE OR ALTER PROCEDURE ";
    EXPECT_EQ(text.rfind("SET ANSI_NULLS ON\r\nGO\r\nSET QUOTED_IDENTIFIER ON\r\nGO\r\nUSE [" +
                             DatabaseName() + "]\r\nGO\r\n\r\n" + first + "[zk_K_SELECT]\r\n",
                         0),
              0u)
        << text;

    // Twice: the second run alters what the first created.
    for (int pass = 1; pass <= 2; ++pass) {
        SCOPED_TRACE(pass);
        RunScript(script);
        EXPECT_EQ(Lowered(Procedures()), Lowered(kKAndItem));
    }
    EXPECT_EQ(Scalar("EXEC dbo.zk_K_SELECT @id = 1"), "1");

    // A dry run now tells the saves that would alter them.
    const auto again = Cli({"--dry-run", "--table", "K"});
    ASSERT_EQ(again.status, 0) << again.err;
    EXPECT_EQ(Lines(again.out),
              std::vector<std::string>{"K: Select=Alter Insert=Alter Update=Alter Delete=Alter"});
}

TEST_F(VarnelCliOptionsOnSqlServer, EveryScriptFormRunsTwiceOnTheServer) {
    // The snapshot of the live database, and one that says its server has no CREATE OR ALTER,
    // for the form that older servers get.
    const fs::path snapshot = dir_ / "live.json";
    const auto dump = Cli({"--dump-schema", snapshot.string()});
    ASSERT_EQ(dump.status, 0) << dump.err;
    std::string older = testsupport::ReadWholeFile(snapshot);
    const std::string flag = "\"canAlterProcedures\": true,";
    ASSERT_NE(older.find(flag), std::string::npos) << older;
    if (older.find("\"createOrAlter\"") == std::string::npos) {  // Babelfish's says so already
        older.replace(older.find(flag), flag.size(), flag + " \"createOrAlter\": false,");
    }
    std::ofstream(dir_ / "older.json") << older;

    // Babelfish (4.2) cannot parse ALTER PROCEDURE of a name that holds a quote; dropping and
    // creating it again it can.
    struct Case {
        const char* what;
        std::vector<std::string> source;
        const char* form;
        const char* table;
        std::vector<std::string> procedures;
    };
    const std::vector<std::string> brien = {"dbo.zk_O'Brien_DELETE", "dbo.zk_O'Brien_INSERT",
                                            "dbo.zk_O'Brien_SELECT", "dbo.zk_O'Brien_UPDATE"};
    const std::vector<std::string> item = {"sales.zk_Item_DELETE", "sales.zk_Item_INSERT",
                                           "sales.zk_Item_SELECT", "sales.zk_Item_UPDATE"};
    const std::vector<Case> cases{
        {"drop and create, live", {"--server"}, "drop-create", "O'Brien", brien},
        {"create or alter for an older server, offline",
         {"--schema", (dir_ / "older.json").string()},
         "create-or-alter",
         "sales.Item",
         item},
        {"create or alter as the dumped server takes it, offline",
         {"--schema", snapshot.string()},
         "create-or-alter",
         "Item",
         item},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        for (const std::string& name : Procedures()) {
            const auto dot = name.find('.');
            Admin().Execute("DROP PROCEDURE " + platform::BracketName(name.substr(0, dot)) + "." +
                            platform::BracketName(name.substr(dot + 1)));
        }
        const fs::path script = dir_ / (std::string(c.form) + ".sql");
        std::vector<std::string> options = {"--table",       c.table,         "--script",
                                            script.string(), "--script-form", c.form};
        testsupport::ProgramResult result;
        if (c.source[0] == "--server") {
            options.push_back("--dry-run");
            result = Cli(options);
        } else {
            std::vector<std::string> arguments = {c.source[0], c.source[1], "--database",
                                                  DatabaseName()};
            arguments.insert(arguments.end(), options.begin(), options.end());
            result = testsupport::RunProgram("", VARNEL_CLI, arguments, dir_);
        }
        ASSERT_EQ(result.status, 0) << result.err;
        ASSERT_TRUE(Procedures().empty());
        for (int pass = 1; pass <= 2; ++pass) {
            SCOPED_TRACE(pass);
            RunScript(script);
            EXPECT_EQ(Lowered(Procedures()), Lowered(c.procedures));
        }
    }
    EXPECT_EQ(Scalar("SET NOCOUNT ON; EXEC sales.zk_Item_INSERT @id = 6, @name = N'n';"
                     " EXEC sales.zk_Item_SELECT @id = 6"),
              "6");
}

TEST_F(VarnelCliOptionsOnSqlServer, GrantedRoleMayExecuteTheProceduresAndNothingElse) {
    std::string refusal;
    const auto login = MakeReadOnlyLogin({}, refusal);
    if (!login) {
        GTEST_SKIP() << "the test login may not create logins: " << refusal;
    }
    const std::string role = "varnel_exec_" + RandomHex(6);
    Admin().Execute("CREATE ROLE " + platform::BracketName(role));
    Admin().Execute("ALTER ROLE " + platform::BracketName(role) + " ADD MEMBER " +
                    platform::BracketName(login->first));

    const auto run = Cli({"--table", "dbo.K", "--grant", role, "--set-nocount"});
    ASSERT_EQ(run.status, 0) << run.err << run.out;
    EXPECT_EQ(Lines(run.out), std::vector<std::string>{
                                  "K: Select=Create Insert=Create Update=Create Delete=Create"});
    EXPECT_EQ(Lowered(Procedures()), Lowered({"dbo.zk_K_DELETE", "dbo.zk_K_INSERT",
                                              "dbo.zk_K_SELECT", "dbo.zk_K_UPDATE"}));
    const auto definition = Scalar("SELECT OBJECT_DEFINITION(OBJECT_ID(N'dbo.zk_K_UPDATE'))");
    ASSERT_TRUE(definition);
    EXPECT_NE(definition->find("AS\r\nSET NOCOUNT ON\r\nUPDATE [K] SET"), std::string::npos)
        << *definition;

    {
        auto member = Connect(login->first, login->second);
        member->Execute("USE " + platform::BracketName(DatabaseName()));
        const auto refusal = [&member](const std::string& sql) -> std::string {
            try {
                member->Query(sql);
            } catch (const platform::Error& error) {
                return error.Description();
            }
            return "";
        };
        if (IsBabelfish()) {
            // Babelfish (4.2) runs a procedure with its caller's rights on the tables: the grant
            // lets the member into the procedure, whose statement then meets the table's
            // refusal. A procedure without the grant turns the member away at its door.
            EXPECT_EQ(refusal("EXEC dbo.zk_K_SELECT @id = 1"), "permission denied for table k");
            Admin().Execute("REVOKE EXECUTE ON dbo.zk_K_DELETE TO " + platform::BracketName(role));
            EXPECT_EQ(refusal("EXEC dbo.zk_K_DELETE @id = 1"),
                      "permission denied for procedure zk_k_delete");
        } else {
            const auto rows = member->Query("EXEC dbo.zk_K_SELECT @id = 1");
            ASSERT_EQ(rows.size(), 1u);
            EXPECT_EQ(rows[0].at(1), "first");
            // The update runs with the procedure owner's rights on the table.
            member->Execute("EXEC dbo.zk_K_UPDATE @id = 1, @v = 'second', @ORIGINAL_id = 1");
            EXPECT_EQ(Scalar("SELECT v FROM dbo.K WHERE id = 1"), "second");
        }
        EXPECT_NE(refusal("SELECT v FROM dbo.K").find("permission"), std::string::npos)
            << "the member read the table itself";
        member->Execute("USE master");
    }

    // A role the database lacks, or one whose name would end the statement: the run ends before
    // its first save, live and offline over the database's snapshot, which holds its roles.
    const fs::path snapshot = dir_ / "live.json";
    const auto dump = Cli({"--dump-schema", snapshot.string()});
    ASSERT_EQ(dump.status, 0) << dump.err;
    const auto definitionBefore = Scalar("SELECT OBJECT_DEFINITION(OBJECT_ID(N'dbo.zk_K_UPDATE'))");
    for (const std::string& bad :
         {std::string("no_such_role"), std::string("x] TO [public]; DROP TABLE dbo.Other; --")}) {
        SCOPED_TRACE(bad);
        const std::string refusal = "varnel-cli: Error # 15151 - Cannot grant EXECUTE to '" + bad +
                                    "': the database '" + DatabaseName() +
                                    "' has no role or user of that name.\n";
        const auto live = Cli({"--table", "K", "--grant", role, "--grant", bad, "--prefix", "p_"});
        EXPECT_EQ(live.status, 2) << live.err;
        EXPECT_EQ(live.out, "");
        EXPECT_EQ(live.err, refusal);
        const auto offline = testsupport::RunProgram(
            "", VARNEL_CLI,
            {"--schema", snapshot.string(), "--database", DatabaseName(), "--grant", bad}, dir_);
        EXPECT_EQ(offline.status, 2) << offline.err;
        EXPECT_EQ(offline.err, refusal);
    }
    EXPECT_EQ(Lowered(Procedures()),
              Lowered({"dbo.zk_K_DELETE", "dbo.zk_K_INSERT", "dbo.zk_K_SELECT", "dbo.zk_K_UPDATE"}))
        << "nothing was created";
    EXPECT_EQ(Scalar("SELECT OBJECT_DEFINITION(OBJECT_ID(N'dbo.zk_K_UPDATE'))"), definitionBefore)
        << "nothing was altered";
    EXPECT_EQ(Scalar("SELECT COUNT(*) FROM sys.tables WHERE name = N'Other'"), "1");

    // Offline over the dumped snapshot, the role is known as it is live, in any letter case.
    std::string upper = role;
    for (char& c : upper) {
        c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    }
    const auto offline = testsupport::RunProgram("", VARNEL_CLI,
                                                 {"--schema", snapshot.string(), "--database",
                                                  DatabaseName(), "--table", "K", "--grant", upper},
                                                 dir_);
    EXPECT_EQ(offline.status, 0) << offline.err;
    EXPECT_EQ(Lines(offline.out),
              std::vector<std::string>{"K: Select=Alter Insert=Alter Update=Alter Delete=Alter"});
}

TEST_F(VarnelCliOptionsOnSqlServer, TablesAndPrefixChooseWhatIsSaved) {
    const auto run =
        Cli({"--table", "*", "--exclude", "O'*", "--exclude", "sales.*", "--prefix", "usp_"});
    ASSERT_EQ(run.status, 0) << run.err;
    EXPECT_EQ(Lines(run.out),
              (std::vector<std::string>{
                  "K: Select=Create Insert=Create Update=Create Delete=Create",
                  "Other: Select=Create Insert=Create Update=Create Delete=Create"}));
    EXPECT_EQ(Lowered(Procedures()),
              Lowered({"dbo.usp_K_DELETE", "dbo.usp_K_INSERT", "dbo.usp_K_SELECT",
                       "dbo.usp_K_UPDATE", "dbo.usp_Other_DELETE", "dbo.usp_Other_INSERT",
                       "dbo.usp_Other_SELECT", "dbo.usp_Other_UPDATE"}));
    // A prefix that cannot begin a name is refused before the server is reached.
    const auto refused = Cli({"--prefix", "#tmp"});
    EXPECT_EQ(refused.status, 2);
    EXPECT_NE(refused.err.find("begins with '#'"), std::string::npos) << refused.err;
    // A pattern that matches no table of the database ends the run before its first table.
    const auto none = Cli({"--table", "K", "--table", "dbo.Item", "--prefix", "none_"});
    EXPECT_EQ(none.status, 2);
    EXPECT_EQ(none.out, "");
    EXPECT_EQ(none.err, "varnel-cli: Error # 50000 - No table of the database '" + DatabaseName() +
                            "' matches the table pattern 'dbo.Item'\n");
    EXPECT_EQ(Procedures().size(), 8u) << "nothing was created";
}

}  // namespace
}  // namespace varnel::live::testing
