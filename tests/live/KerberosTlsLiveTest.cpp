// Both tools against a server that takes Kerberos logins of a realm and TDS logins only over
// TLS, run as a user runs them: kinit into a credential cache of the test's own, then the
// programs with their options, and the window's catalogue factory. Skipped unless
// SQLSERVER_TEST_KERBEROS_SERVER and its fellows name such a server (tests/support/TestServer.h).

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <memory>
#include <optional>
#include <random>
#include <string>
#include <vector>

#include "generator/GenerateScripts.h"
#include "generator/ResultsTable.h"
#include "generator/live/LiveServer.h"
#include "platform/Error.h"
#include "platform/ExitStatus.h"
#include "platform/sqlserver/ServerCertificate.h"
#include "platform/sqlserver/ServerTarget.h"
#include "platform/sqlserver/SqlServerConnection.h"
#include "tests/support/ProgramRun.h"
#include "tests/support/QuietServices.h"
#include "tests/support/TemporaryDirectory.h"
#include "tests/support/TestServer.h"

namespace {

namespace fs = std::filesystem;
using platform::sqlserver::ConnectionRequest;
using platform::sqlserver::ServerTarget;
using platform::sqlserver::SqlServerConnection;
using testsupport::KerberosTestServer;
using testsupport::ProgramResult;
using testsupport::ShellQuoted;

// Gives krbtls_ and 12 random hex digits, 19 characters in all, so that runs sharing a server are
// unlikely to meet in one database. Lowercase letters, digits and the underscore need no quoting,
// which lets the name go straight into SQL and XML below.
std::string RandomName() {
    std::random_device random;
    const char* digits = "0123456789abcdef";
    std::string name = "krbtls_";
    for (int i = 0; i < 12; ++i) {
        name += digits[random() % 16];
    }
    return name;
}

// Renders a server as the tools' messages do, with a port after the comma spelled out: a server
// text ending in ",1" is shown ending in ", port 1". Expected messages are built with it rather
// than by hand.
std::string Shown(const std::string& server) {
    return ServerTarget::Parse(server).Shown();
}

// Holds one database, one directory and two credential caches for the whole suite. The tests
// change that database and run in the order they are defined: the first needs it without generated
// procedures, and the table Deployed appears only with the first real Brindle run. Keep this in
// mind when adding or moving a test.
class KerberosTlsLive : public ::testing::Test {
protected:
    // Without a named server this returns early and leaves directory_ empty, which is why SetUp
    // must skip every test. The directory comes first because the credential caches are files in
    // it. The principal in the cache "ann" can log in to the server; the one in "bob" gets a
    // ticket but has no login there.
    static void SetUpTestSuite() {
        named_ = KerberosTestServer::FromEnvironment();
        if (!named_) {
            return;
        }
        directory_ = std::make_unique<testsupport::TemporaryDirectory>("kerberos-tls-test");
        database_ = RandomName();
        auto connection = TlsLogin();
        connection->Execute("CREATE DATABASE " + database_);
        connection->UseDatabase(database_);
        connection->Execute(
            "CREATE TABLE dbo.Item (id int NOT NULL PRIMARY KEY, name varchar(20) NULL)");
        Kinit(named_->principal, named_->password, Cache("ann"));
        Kinit(named_->noLoginPrincipal, named_->noLoginPassword, Cache("bob"));
    }

    static void TearDownTestSuite() {
        if (named_) {
            try {
                // Logs in without naming the test database, since a database cannot be dropped
                // while the session itself is using it. A failure is reported with the name, so
                // that the leftover can be found and removed by hand.
                TlsLogin()->Execute("DROP DATABASE " + database_);
            } catch (const platform::Error& error) {
                ADD_FAILURE() << "cannot drop " << database_ << ": " << error.Description();
            }
            directory_.reset();
        }
    }

    void SetUp() override {
        if (!named_) {
            GTEST_SKIP() << KerberosTestServer::kSkipMessage;
        }
    }

    // FILE: is the Kerberos prefix for a cache kept in a file; "ann" gives the file cc-ann in the
    // suite's directory. A name that Kinit was never called for, such as "none", points at a file
    // that does not exist, which is how a user without a ticket is played.
    static std::string Cache(const std::string& name) {
        return "FILE:" + (directory_->Path() / ("cc-" + name)).string();
    }

    // kinit with the password on its standard input, into `cache` alone.
    static void Kinit(const std::string& principal, const std::string& password,
                      const std::string& cache) {
        // The shell takes the first argument after the script as $0, so principal and password
        // reach the script as values and are never part of its text; characters special to the
        // shell do no harm in them. printf adds the line end that closes the password for kinit.
        const ProgramResult result = testsupport::RunProgram(
            "env KRB5CCNAME=" + ShellQuoted(cache) + " PW=" + ShellQuoted(password), "/bin/sh",
            {"-c", "printf '%s\\n' \"$PW\" | kinit \"$0\"", principal}, directory_->Path());
        ASSERT_EQ(result.status, 0) << result.err;
    }

    // The SQL Server login of the server through the shared path, its certificate checked.
    static std::unique_ptr<SqlServerConnection> TlsLogin(const std::string& database = {}) {
        // The request holds only a pointer to the password, so the secret must outlive it; being
        // static, it lasts for the whole run. It is built at the first call, when named_ must
        // already be set.
        static platform::SecretText password(std::string(named_->tlsPassword));
        ConnectionRequest request;
        request.target = ServerTarget::Parse(named_->server);
        request.driver = "FreeTDS";
        request.user = named_->tlsUser;
        request.password = &password;
        request.database = database;
        request.encrypt = true;
        request.caFile = named_->caFile;
        return std::make_unique<SqlServerConnection>(request);
    }

    // varnel-cli on the test database with the credential cache `cache` ("none": an empty one)
    // and, for a SQL Server login, the password in VARNEL_PASSWORD.
    ProgramResult Varnel(const std::string& cache, const std::vector<std::string>& arguments,
                         const std::string& password = {}) {
        std::vector<std::string> all = {"--database", database_};
        all.insert(all.end(), arguments.begin(), arguments.end());
        return testsupport::RunProgram(Environment(cache, "VARNEL_PASSWORD", password), VARNEL_CLI,
                                       all, directory_->Path());
    }

    // Takes no --database option, unlike Varnel: the file itself names the database. The file is
    // written anew at each call, always with the one table Deployed.
    ProgramResult Brindle(const std::string& cache, const std::vector<std::string>& arguments,
                          const std::string& password = {}) {
        const fs::path file = directory_->Path() / "objects.xml";
        // The stream is a temporary, so it is flushed and closed at the end of this statement,
        // before the program opens the file.
        std::ofstream(file) << "<Objects><Database name=\"" << database_
                            << "\"><Table name=\"Deployed\"><Field name=\"id\" type=\"int NOT "
                               "NULL\"/></Table></Database></Objects>\n";
        std::vector<std::string> all = {"--file", file.string()};
        all.insert(all.end(), arguments.begin(), arguments.end());
        return testsupport::RunProgram(Environment(cache, "BRINDLE_PASSWORD", password),
                                       BRINDLE_CLI, all, directory_->Path());
    }

    // Builds the command prefix that a program runs under. Both password variables are removed
    // first, so that one set in the developer's shell cannot log in where a test expects Kerberos;
    // `variable` is then set only if a password is given.
    static std::string Environment(const std::string& cache, const char* variable,
                                   const std::string& password) {
        std::string prefix =
            "env -u VARNEL_PASSWORD -u BRINDLE_PASSWORD KRB5CCNAME=" + ShellQuoted(Cache(cache));
        if (!password.empty()) {
            prefix += std::string(" ") + variable + "=" + ShellQuoted(password);
        }
        // setsid gives the program a session without a controlling terminal, so it cannot stop at
        // a prompt there. With -w it waits and passes on the program's exit status, which the
        // tests check.
        return prefix + " setsid -w";
    }

    // Keeps the @ sign, so that the result can be put right after a service principal: ann@REALM
    // gives @REALM. The principal must hold an @; without one, substr would throw.
    static std::string Realm() { return named_->principal.substr(named_->principal.find('@')); }

    // Empty when no server is named. Everything else in the fixture reads it unchecked, relying on
    // the skip in SetUp.
    static inline std::optional<KerberosTestServer> named_;
    static inline std::unique_ptr<testsupport::TemporaryDirectory> directory_;
    static inline std::string database_;
};

// The first run must find no procedures and create them; the second must find them all, so one
// "Create" in its output is a failure. The second run also goes over TLS with the certificate
// checked, so both ways to connect have to reach the same database.
TEST_F(KerberosTlsLive, VarnelCliLogsInWithKerberosAndASecondRunAlters) {
    const ProgramResult first = Varnel("ann", {"--server", named_->server});
    ASSERT_EQ(first.status, 0) << first.err << first.out;
    EXPECT_NE(first.out.find("Create"), std::string::npos) << first.out;
    const ProgramResult second =
        Varnel("ann", {"--server", named_->server, "--encrypt", "--ca-file", named_->caFile});
    ASSERT_EQ(second.status, 0) << second.err << second.out;
    EXPECT_NE(second.out.find("Alter"), std::string::npos) << second.out;
    EXPECT_EQ(second.out.find("Create"), std::string::npos) << second.out;
}

TEST_F(KerberosTlsLive, TheWindowsFactoryLogsInWithKerberos) {
    const char* before = std::getenv("KRB5CCNAME");
    // Copied into a string, because the pointer from getenv may no longer be valid once setenv has
    // changed the variable. The optional keeps "not set" apart from "set to nothing" for the
    // restore.
    const std::optional<std::string> saved =
        before != nullptr ? std::optional<std::string>(before) : std::nullopt;
    ::setenv("KRB5CCNAME", Cache("ann").c_str(), 1);
    testsupport::QuietServices services;
    // As the window makes its runs: the live factory with no options, the server text as typed.
    const auto run =
        varnel::GenerateScripts::Create(varnel::live::LiveServer::Factory({}), services);
    const bool done = run->Execute(named_->server, database_);
    // The environment is put back before the first assertion, since a failing ASSERT leaves the
    // test at once and later tests in this process would inherit the cache. The factory runs in
    // this process, so the prefix from Environment cannot be used here.
    if (saved) {
        ::setenv("KRB5CCNAME", saved->c_str(), 1);
    } else {
        ::unsetenv("KRB5CCNAME");
    }
    ASSERT_TRUE(done) << (services.messages.empty() ? "" : services.messages.front());
    ASSERT_GE(run->Results()->RowCount(), 1u);
    const auto& row = run->Results()->RowAt(0);
    // Item is the table made in SetUpTestSuite, and still the only one at this point of the suite.
    EXPECT_EQ(row[varnel::ResultsTable::FieldIndex("TableName")], "Item");
    // Alter if the command-line test has already created the procedures, Create if this test runs
    // alone, for instance through a filter.
    EXPECT_TRUE(row[varnel::ResultsTable::FieldIndex("Select")] == "Create" ||
                row[varnel::ResultsTable::FieldIndex("Select")] == "Alter");
}

TEST_F(KerberosTlsLive, BrindleCliDeploysWithKerberos) {
    const ProgramResult result = Brindle("ann", {"--server", named_->server});
    ASSERT_EQ(result.status, 0) << result.err << result.out;
    EXPECT_TRUE(result.out.ends_with("Success\n")) << result.out;
    // Asks the server itself through a separate SQL Server login, so the result does not rest on
    // the tool's own report of success.
    EXPECT_TRUE(TlsLogin(database_)->HasRow("SELECT 1 FROM sys.tables WHERE name = 'Deployed'"));
}

// Kerberos asks for a ticket by service principal, and none is registered for the bare address;
// --server-spn supplies the right one. RefusalsSayWhatIsWrong covers the same address without the
// option.
TEST_F(KerberosTlsLive, AServicePrincipalNamedReachesTheServerByAddress) {
    const ProgramResult varnel =
        Varnel("ann", {"--server", named_->address, "--server-spn", named_->spn, "--dry-run"});
    EXPECT_EQ(varnel.status, 0) << varnel.err;
    const ProgramResult brindle =
        Brindle("ann", {"--server", named_->address, "--server-spn", named_->spn, "--dry-run"});
    EXPECT_EQ(brindle.status, 0) << brindle.err << brindle.out;
}

// A server that takes TDS logins only over TLS, reached with a SQL Server login: without
// options (the whole session is then encrypted, as the server requires), with --encrypt and
// the CA file, and with --trust-server-certificate and its warning.
TEST_F(KerberosTlsLive, ASqlLoginReachesTheServerThatRequiresTls) {
    // Starts after the program's name, because both tools print the same warning behind their own
    // name.
    const std::string warning =
        ": warning: --trust-server-certificate: the server's certificate is not checked; anyone "
        "who can answer on the server's address can read and change the session\n";
    const std::vector<std::vector<std::string>> choices = {
        {}, {"--encrypt", "--ca-file", named_->caFile}, {"--trust-server-certificate"}};
    for (const auto& choice : choices) {
        SCOPED_TRACE(choice.empty() ? "no options" : choice.front());
        const bool trusted = !choice.empty() && choice.front() == "--trust-server-certificate";
        // Quiet: standard error then holds nothing but the warning.
        std::vector<std::string> arguments = {"--server",      named_->server, "--user",
                                              named_->tlsUser, "--dry-run",    "--quiet"};
        arguments.insert(arguments.end(), choice.begin(), choice.end());
        // With the cache "none" there is no ticket to fall back on, so success can only come from
        // the user and password.
        const ProgramResult varnel = Varnel("none", arguments, named_->tlsPassword);
        EXPECT_EQ(varnel.status, 0) << varnel.err;
        // Compares the whole of standard error: the two choices without trust must leave it empty,
        // and any line besides the warning fails the test.
        EXPECT_EQ(varnel.err, trusted ? "varnel-cli" + warning : "");
        const ProgramResult brindle = Brindle("none", arguments, named_->tlsPassword);
        EXPECT_EQ(brindle.status, 0) << brindle.err << brindle.out;
        EXPECT_EQ(brindle.err, trusted ? "brindle-cli" + warning : "");
    }
}

// Babelfish's encrypt_option reads TRUE only when the client asked for the whole session to be
// encrypted: asked for through the tools' own path, with each choice.
TEST_F(KerberosTlsLive, TheServerSeesTheWholeSessionEncrypted) {
    // Declared outside the loop because each request only points to it.
    const platform::SecretText password(std::string(named_->tlsPassword));
    struct Choice {
        const char* what;
        bool encrypt;
        bool trust;
        bool kerberos;
    };
    // The rows differ in what the client asks for, yet all must end with an encrypted session.
    // "trusted" leaves encrypt false on purpose: giving up the certificate check must not give up
    // encryption.
    for (const Choice& choice :
         {Choice{"no options", false, false, false}, Choice{"checked", true, false, false},
          Choice{"trusted", false, true, false},
          Choice{"Kerberos, no options", false, false, true}}) {
        SCOPED_TRACE(choice.what);
        ::setenv("KRB5CCNAME", Cache("ann").c_str(), 1);
        ConnectionRequest request;
        request.target = ServerTarget::Parse(named_->server);
        request.driver = "FreeTDS";
        request.integratedSecurity = choice.kerberos;
        // A request carries either integrated security or a user with a password; the Kerberos row
        // leaves both login fields at their defaults.
        if (!choice.kerberos) {
            request.user = named_->tlsUser;
            request.password = &password;
        }
        request.encrypt = choice.encrypt;
        request.trustServerCertificate = choice.trust;
        request.caFile = choice.encrypt ? named_->caFile : "";
        try {
            SqlServerConnection connection(request);
            // Filtering on @@SPID leaves just the row of this very connection, hence the check for
            // exactly one.
            const auto rows = connection.Query(
                "SELECT CAST(encrypt_option AS varchar(10)), SUSER_NAME() FROM "
                "sys.dm_exec_connections WHERE session_id = @@SPID");
            ASSERT_EQ(rows.size(), 1u);
            EXPECT_EQ(rows[0][0], "TRUE");
            if (choice.kerberos) {
                EXPECT_NE(rows[0][1]->find('\\'), std::string::npos) << *rows[0][1];
            }
        } catch (const platform::Error& error) {
            // Recorded as a failure instead of leaving the test, so the remaining choices are
            // still tried.
            ADD_FAILURE() << error.Description();
        }
        ::unsetenv("KRB5CCNAME");
    }
}

// Each refusal of both tools, with its message: the Kerberos cases of a user who has no ticket,
// a principal with no login, an address with no service principal; and the certificates that
// fail the check, before any login is sent.
TEST_F(KerberosTlsLive, RefusalsSayWhatIsWrong) {
    // `messages` holds pieces that must each occur in the output. A text is split where its middle
    // depends on the machine, such as the reason in parentheses after "there is no Kerberos
    // ticket".
    struct Case {
        const char* what;
        std::string cache;
        std::vector<std::string> arguments;
        std::vector<std::string> messages;
    };
    const std::string named = Shown(named_->server);
    const std::string address = Shown(named_->address);
    const std::string addressHost = ServerTarget::Parse(named_->address).host;
    // The service principal that is derived from a server text: host h with port 1433 gives
    // MSSQLSvc/h:1433. The port is read without a check, so the address in the environment must
    // name one.
    const std::string askedSpn = "MSSQLSvc/" + addressHost + ":" +
                                 std::to_string(*ServerTarget::Parse(named_->address).port);
    // What the server's certificate says of itself, read as the tools read it for the message.
    const auto target = ServerTarget::Parse(named_->server);
    // Issuer and names are read from the live certificate rather than written down here, so the
    // expected messages stay right when the test server gets a new one.
    const auto certificate = platform::sqlserver::ServerCertificate::Fetch(
        target.host, *target.port, std::chrono::seconds(5));
    ASSERT_TRUE(certificate);
    const std::string issuer = certificate->issuer;
    const std::string names = certificate->NamesShown();
    EXPECT_NE(names.find(target.host), std::string::npos) << names;
    // An expired certificate could be refused for its date, and the cases below would then fail
    // for a reason they do not mean to test.
    EXPECT_GT(certificate->notAfter, std::chrono::system_clock::now());
    // Each case is wrong in one point only. The last one, for example, gives the right CA file and
    // service principal, so that nothing but the name in the certificate can be refused; the two
    // CA cases use the server's proper name.
    const std::vector<Case> cases = {
        {"no ticket",
         "none",
         {"--server", named_->server},
         {"Cannot log in to " + named + " with Kerberos: there is no Kerberos ticket (",
          "). Get one with kinit, or log in with a SQL Server login."}},
        {"a principal without a login",
         "bob",
         {"--server", named_->server},
         {"Cannot log in to " + named + ": the login failed: the Kerberos principal " +
          named_->noLoginPrincipal + " has no login on the server. role \"" +
          named_->noLoginPrincipal + "\" does not exist"}},
        {"an address without a service principal",
         "ann",
         {"--server", named_->address},
         {"Cannot connect to " + address + ": Kerberos has no ticket for the service principal " +
          askedSpn + " that was asked for (Server " + askedSpn + Realm() +
          " not found in Kerberos database); connect by the server's own name, or name its "
          "service principal (--server-spn). "}},
        {"a CA that the system does not trust",
         "ann",
         {"--server", named_->server, "--encrypt"},
         {"Cannot connect to " + named + ": the server's certificate is issued by " + issuer +
          ", which is not a CA that is trusted (checked against the system's trusted CAs); "
          "nothing was sent to log in. "}},
        {"a CA file that did not sign it",
         "ann",
         {"--server", named_->server, "--encrypt", "--ca-file",
          "/etc/ssl/certs/ca-certificates.crt"},
         {"Cannot connect to " + named + ": the server's certificate is issued by " + issuer +
          ", which is not a CA that is trusted (checked against the CAs of the file "
          "/etc/ssl/certs/ca-certificates.crt); nothing was sent to log in. "}},
        {"a certificate for another name",
         "ann",
         {"--server", named_->address, "--encrypt", "--ca-file", named_->caFile, "--server-spn",
          named_->spn},
         {"Cannot connect to " + address + ": the server's certificate is issued for " + names +
          ", not for the name \"" + addressHost +
          "\" (connect by the name it is issued for); nothing was sent to log "
          "in. "}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        std::vector<std::string> arguments = c.arguments;
        // A dry run still has to connect, so the refusals appear, and nothing would be changed if
        // a login went through by mistake.
        arguments.push_back("--dry-run");
        const ProgramResult varnel = Varnel(c.cache, arguments);
        // A connection that cannot be made ends both tools alike.
        EXPECT_EQ(varnel.status, platform::exit_status::kNoConnection) << varnel.err;
        const ProgramResult brindle = Brindle(c.cache, arguments);
        EXPECT_EQ(brindle.status, platform::exit_status::kNoConnection)
            << brindle.err << brindle.out;
        // The same text is expected from both tools but in different places: varnel-cli writes it
        // to standard error, brindle-cli to standard output.
        for (const std::string& message : c.messages) {
            EXPECT_NE(varnel.err.find(message), std::string::npos) << varnel.err;
            EXPECT_NE(brindle.out.find(message), std::string::npos) << brindle.out;
        }
    }
}

// The window's message box, without a server: its factory checks the ticket as the programs do,
// and the run shows the same text.
TEST(KerberosWithoutServer, TheWindowsRunSaysThereIsNoTicket) {
    // A plain TEST outside the fixture, so it runs even when no Kerberos server is named. The
    // cache variable points at a file that is never made, which hides any ticket the developer
    // holds.
    const testsupport::TemporaryDirectory directory("kerberos-window-test");
    const char* before = std::getenv("KRB5CCNAME");
    const std::optional<std::string> saved =
        before != nullptr ? std::optional<std::string>(before) : std::nullopt;
    ::setenv("KRB5CCNAME", ("FILE:" + (directory.Path() / "none").string()).c_str(), 1);
    testsupport::QuietServices services;
    const auto run =
        varnel::GenerateScripts::Create(varnel::live::LiveServer::Factory({}), services);
    // Nothing needs to listen on this port. The message expected below is about the ticket, so the
    // ticket must be checked before a connection is tried.
    const bool done = run->Execute("127.0.0.1,1", "pubs");
    if (saved) {
        ::setenv("KRB5CCNAME", saved->c_str(), 1);
    } else {
        ::unsetenv("KRB5CCNAME");
    }
    EXPECT_FALSE(done);
    // An ASSERT, because front() on an empty list is undefined; it also demands that the user sees
    // one message box and not several.
    ASSERT_EQ(services.messages.size(), 1u);
    const std::string& message = services.messages.front();
    // rfind with position 0 can match only at the start, so this tests for a prefix.
    EXPECT_EQ(message.rfind("Error # ", 0), 0u) << message;
    EXPECT_NE(message.find(" - Cannot log in to 127.0.0.1, port 1 with Kerberos: there is no "
                           "Kerberos ticket ("),
              std::string::npos)
        << message;
    // Together with the check above this leaves out the text in parentheses, which may differ
    // between machines.
    EXPECT_TRUE(message.ends_with("). Get one with kinit, or log in with a SQL Server login."))
        << message;
}

}  // namespace
