/*
 * Gives a database test its server, its connections and names for throw-away databases, and
 * removes those databases afterwards. SetUp stores the server and password that Connect reads
 * later, so it has to run first. OwnDatabase only records names; TearDown then walks that list on
 * a connection of its own, and retries a drop that collides with another session's work.
 */
#include "tests/support/SqlServerTest.h"

#include <chrono>
#include <iostream>
#include <random>
#include <thread>

#include "platform/Error.h"
#include "platform/SqlName.h"
#include "platform/odbc/Environment.h"
#include "platform/sqlserver/SqlServerConnection.h"
#include "platform/sqlserver/SqlServerDriver.h"

namespace testsupport {

std::string RandomHex(std::size_t length) {
    std::random_device device;
    std::mt19937_64 engine(device());
    std::uniform_int_distribution<int> digit(0, 15);
    std::string text;
    for (std::size_t i = 0; i < length; ++i) {
        text += "0123456789abcdef"[digit(engine)];
    }
    return text;
}

void SqlServerTest::SetUp() {
    const auto server = TestServer::FromEnvironment();
    if (!server) {
        GTEST_SKIP() << TestServer::kSkipMessage;
    }
    server_ = *server;
    password_ = platform::SecretText(std::string(server_.password));
}

void SqlServerTest::TearDown() {
    // googletest calls TearDown after a skipped SetUp too, and then no name has been recorded.
    if (server_.server.empty() || databases_.empty()) {
        return;
    }
    try {
        const auto connection = Connect();
        // SQL Server refuses to drop a database in use, and this session's own current database
        // counts.
        connection->UseDatabase("master");
        const bool babelfish =
            connection->Product() == platform::sqlserver::ServerProduct::Babelfish;
        for (const std::string& database : databases_) {
            // DB_ID gives NULL for an unknown name, as when the test failed before creating its
            // database. The name is a value here, so it goes in without brackets.
            const auto found = connection->Query("SELECT DB_ID(?)", {database});
            if (found.empty() || found.front().empty() || !found.front().front()) {
                continue;  // never made
            }
            const std::string name = platform::BracketName(database);
            // Caught for each database, so that one failed drop does not keep the others.
            try {
                // Babelfish has no ALTER DATABASE; there the test's own connections are closed
                // already.
                if (!babelfish) {
                    // Ends the other sessions in the database, which would otherwise make the drop
                    // fail.
                    connection->Execute("ALTER DATABASE " + name +
                                        " SET SINGLE_USER WITH ROLLBACK IMMEDIATE");
                }
                ExecuteDespiteConcurrentDdl(*connection, "DROP DATABASE " + name);
            } catch (const platform::Error& error) {
                std::cerr << "clean-up: DROP DATABASE " << name << ": " << error.Description()
                          << "\n";
            }
        }
    } catch (const platform::Error& error) {
        std::cerr << "clean-up: " << error.Description() << "\n";
    }
}

std::unique_ptr<platform::sqlserver::SqlServerConnection> SqlServerTest::Connect(
    const std::string& user, const std::string& password) const {
    const platform::SecretText secret{std::string(password)};
    platform::sqlserver::ConnectionRequest request;
    request.target = platform::sqlserver::ServerTarget::Parse(server_.server);
    request.driver = platform::sqlserver::ChooseDriver(platform::odbc::Environment().Drivers());
    request.user = user;
    // The request only points at `secret`, which lives until this function returns.
    request.password = &secret;
    return std::make_unique<platform::sqlserver::SqlServerConnection>(request);
}

std::unique_ptr<platform::sqlserver::SqlServerConnection> SqlServerTest::Connect() const {
    return Connect(server_.user, server_.password);
}

std::string SqlServerTest::OwnDatabase(const std::string& prefix, const std::string& suffix) {
    // Recorded before the test can create it, so a test that fails midway is still cleaned up.
    databases_.push_back(prefix + RandomHex(12) + suffix);
    return databases_.back();
}

void SqlServerTest::ExecuteDespiteConcurrentDdl(
    platform::sqlserver::SqlServerConnection& connection, const std::string& sql) {
    for (int attempt = 1;; ++attempt) {
        try {
            connection.Execute(sql);
            return;
        } catch (const platform::Error& error) {
            // Other errors reach the caller at once. A collision does so on the fifth try, after
            // pauses of 200, 400, 600 and 800 ms.
            if (attempt == 5 ||
                error.Description().find("concurrently updated") == std::string::npos) {
                throw;
            }
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(200 * attempt));
    }
}

}  // namespace testsupport
