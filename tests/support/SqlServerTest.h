#pragma once

#include <gtest/gtest.h>

#include <cstddef>
#include <memory>
#include <string>
#include <vector>

#include "platform/SecretText.h"
#include "platform/sqlserver/ConnectionString.h"
#include "tests/support/TestServer.h"

namespace platform::sqlserver {
class SqlServerConnection;
}

namespace testsupport {

//! The fixture that every SQL Server integration suite of both tools derives from, written once
//! as the ODBC layer's backend tests are: the server that TestServer names (without it every test
//! is skipped), its login's password kept as a secret, connections through the shared path as
//! both tools open theirs, and the databases that a test names for itself, each with a random
//! part so that suites sharing the server never meet, dropped after the test.
class SqlServerTest : public ::testing::Test {
protected:
    //! Skips the test when no server is named.
    void SetUp() override;
    //! Drops every database of OwnDatabase that exists, as far as the server allows; what it
    //! cannot drop goes to standard error.
    void TearDown() override;

    //! The test server as the environment names it, its login and password included.
    const TestServer& Server() const { return server_; }
    //! The test login's password.
    const platform::SecretText& Password() const { return password_; }
    //! A new connection of login `user`, as any client program would open it; its current
    //! database is the login's default.
    std::unique_ptr<platform::sqlserver::SqlServerConnection> Connect(
        const std::string& user, const std::string& password) const;
    //! A new connection of the test login.
    std::unique_ptr<platform::sqlserver::SqlServerConnection> Connect() const;
    //! A database name of the test's own: `prefix`, twelve random hexadecimal digits, then
    //! `suffix`. The database, should the test make it, is dropped after the test.
    std::string OwnDatabase(const std::string& prefix, const std::string& suffix = {});

    //! Runs `sql`, again after a pause when Babelfish refuses it for a catalogue row that another
    //! session changes at the same moment ("tuple concurrently updated"), as PostgreSQL does for
    //! databases and logins made side by side; SQL Server queues these itself.
    static void ExecuteDespiteConcurrentDdl(platform::sqlserver::SqlServerConnection& connection,
                                            const std::string& sql);

private:
    TestServer server_;
    platform::SecretText password_;
    std::vector<std::string> databases_;
};

//! A random lower-case hexadecimal text of `length` digits, for names nobody else uses.
std::string RandomHex(std::size_t length);

}  // namespace testsupport
