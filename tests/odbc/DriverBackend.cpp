/*
 * Fills in the two backend descriptions that the shared tests run against. Each function looks for
 * its test server in the environment and leaves the connection string unset when there is none,
 * which makes the tests skip. SqlServer also connects once to find out whether the server is
 * Babelfish, and that answer decides the expected errors, the slow statement and the features
 * switched off. The SQL helpers are plain function pointers, so they carry no state.
 */
#include "tests/odbc/DriverBackend.h"

#include <cstdlib>

#include "platform/SecretText.h"
#include "platform/odbc/Environment.h"
#include "platform/sqlserver/ConnectionString.h"
#include "platform/sqlserver/SqlServerConnection.h"
#include "platform/sqlserver/SqlServerDriver.h"
#include "tests/support/TestServer.h"

namespace platform::odbc::testing {
namespace {

// An empty variable counts as not set, so clearing it skips the backend just as removing it does.
std::optional<std::string> Variable(const char* name) {
    const char* text = std::getenv(name);
    if (text == nullptr || *text == '\0') {
        return std::nullopt;
    }
    return std::string(text);
}

// The name goes between the quotes unchanged, so it must not hold a double quote itself.
std::string DoubleQuoted(const std::string& name) {
    return "\"" + name + "\"";
}

// The same for brackets: the name must not hold a closing one.
std::string Bracketed(const std::string& name) {
    return "[" + name + "]";
}

// Takes the password apart from the server so that the right and the wrong login differ in nothing
// else. The request holds a pointer to the local secret, so the string has to be built before this
// function returns.
std::string SqlServerString(const testsupport::TestServer& server, const std::string& password) {
    const platform::SecretText secret{std::string(password)};
    platform::sqlserver::ConnectionRequest request;
    request.target = platform::sqlserver::ServerTarget::Parse(server.server);
    request.driver = platform::sqlserver::ChooseDriver(Environment().Drivers());
    request.user = server.user;
    request.password = &secret;
    return platform::sqlserver::BuildConnectionString(request).Reveal();
}

}  // namespace

DriverBackend Postgres() {
    DriverBackend backend;
    backend.name = "Postgres";
    backend.connectionString = Variable("VARNEL_TEST_PG_ODBC");
    if (backend.connectionString) {
        const std::string& text = *backend.connectionString;
        // Replaces the text between the braces of the password. In UID=u;PWD={abc};X=1 the start
        // is 6, the first 11 characters up to the opening brace are kept, and the text goes on
        // from the closing brace at 14. Without a braced password, wrongPassword stays empty.
        const auto start = text.find("PWD={");
        const auto end = text.find('}', start);
        if (start != std::string::npos && end != std::string::npos) {
            backend.wrongPassword = text.substr(0, start + 5) + "wrong-Secret9" + text.substr(end);
        }
    }
    backend.refusedLoginPart = "password authentication failed";
    backend.driverNamePart = "psqlodbc";
    backend.createTemporary = [](const std::string& name, const std::string& columns) {
        return "CREATE TEMP TABLE " + name + " (" + columns + ")";
    };
    backend.quote = DoubleQuoted;
    backend.longText = "text";
    backend.length = [](const std::string& column) { return "length(" + column + ")"; };
    // The count must match LongTextArrivesWhole, which expects exactly 1048576 times x and then
    // the end mark.
    backend.repeated = "repeat('x', 1048576) || 'end'";
    backend.joinTwo = "? || ?";
    backend.slow = "SELECT pg_sleep(10)";
    backend.failures = {
        {"SELECT * FROM no_such_table", "42P01", "no_such_table"},
        {"SELEC 1", "42601", "syntax error"},
        {"SELECT 1/0", "22012", "division by zero"},
        {"SELECT no_such_column FROM (SELECT 1 AS a) t", "42703", "no_such_column"},
    };
    backend.temporaryTablesInCatalogue = true;
    return backend;
}

DriverBackend SqlServer() {
    DriverBackend backend;
    backend.name = "SqlServer";
    const auto server = testsupport::TestServer::FromEnvironment();
    bool babelfish = false;
    if (server) {
        backend.connectionString = SqlServerString(*server, server->password);
        backend.wrongPassword = SqlServerString(*server, "wrong-Secret9");
        // Opens a real connection. The fixture calls this function before each test, so the probe
        // is repeated for each one.
        babelfish = platform::sqlserver::SqlServerConnection::OpenOdbc(*backend.connectionString)
                        ->Product() == platform::sqlserver::ServerProduct::Babelfish;
    }
    backend.refusedLoginPart = "Login failed for user";
    backend.temporaryPrefix = "#";
    backend.driverNamePart = platform::sqlserver::KindOfDriver(
                                 platform::sqlserver::ChooseDriver(Environment().Drivers())) ==
                                     platform::sqlserver::DriverKind::FreeTds
                                 ? "tdsodbc"
                                 : "msodbcsql";
    // FreeTDS with Babelfish falls out of step on names with surrogate pairs.
    backend.supplementaryInNames = !babelfish;
    // FreeTDS with Babelfish loses text beyond Latin-1 in a parameter of megabytes.
    backend.longUnicodeParameters = !babelfish;
    // No TEMP keyword is needed, because the # prefix of the name makes the table temporary.
    backend.createTemporary = [](const std::string& name, const std::string& columns) {
        return "CREATE TABLE " + name + " (" + columns + ")";
    };
    backend.quote = Bracketed;
    backend.longText = "nvarchar(max)";
    backend.length = [](const std::string& column) { return "LEN(" + column + ")"; };
    // REPLICATE cuts its result at 8000 bytes unless its input is a max type, hence the cast.
    backend.repeated = "REPLICATE(CAST('x' AS varchar(max)), 1048576) + 'end'";
    backend.joinTwo = "? + ?";
    // Babelfish has no WAITFOR; PostgreSQL's own sleep waits as long and, unlike a large join,
    // ends by itself after the client has given up on it.
    backend.slow = babelfish ? "SELECT COUNT(*) FROM (SELECT pg_catalog.pg_sleep(10)) AS x"
                             : "WAITFOR DELAY '00:00:10'";
    // Babelfish answers in PostgreSQL's words, under its one generic number. Appended one by
    // one: GCC 12 at -O3 takes the temporaries of two braced lists in a ?: for uninitialized.
    using Failure = DriverBackend::Failure;
    if (babelfish) {
        // With an empty state the shared test still checks the message part and the number, but
        // not the SQLSTATE.
        backend.failures.push_back(Failure{"SELECT * FROM no_such_table", "", "no_such_table"});
        backend.failures.push_back(Failure{"SELEC 1", "", "selec"});
        backend.failures.push_back(Failure{"SELECT 1/0", "", "division by zero"});
    } else {
        backend.failures.push_back(Failure{"SELECT * FROM no_such_table", "42S02",
                                           "Invalid object name 'no_such_table'."});
        backend.failures.push_back(Failure{"SELEC 1", "42000", "Incorrect syntax"});
        backend.failures.push_back(Failure{"SELECT 1/0", "22012", "Divide by zero"});
        backend.failures.push_back(Failure{"SELECT no_such_column FROM (SELECT 1 AS a) t", "42S22",
                                           "Invalid column name 'no_such_column'."});
    }
    // Babelfish drops the connection when a statement is cancelled.
    backend.usableAfterTimeout = !babelfish;
    return backend;
}

}  // namespace platform::odbc::testing
