#pragma once

#include <gtest/gtest.h>

#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "generator/live/LiveOptions.h"
#include "tests/support/SqlServerTest.h"

namespace platform::sqlserver {
class SqlServerConnection;
}

namespace varnel::live::testing {

//! The server that the integration tests run against, as testsupport::SqlServerTest gives it (a
//! SQL Server login that may create databases and, for the permission test, logins), reached
//! through the same path as varnel-cli --server. Without it every test of the fixture is skipped.
//! Each test gets a throwaway database of its own, with collation Collation(), made from
//! `Schema()` and dropped afterwards, so the suite runs against any SQL Server 2016 or later, or
//! a server that speaks its dialect such as Babelfish for PostgreSQL. Babelfish makes databases
//! with its case-insensitive default collation only; a test that asks for another is skipped
//! there.
class SqlServerFixture : public testsupport::SqlServerTest {
protected:
    void SetUp() override;
    void TearDown() override;

    //! The statements, one batch each, that fill the throwaway database; run inside it.
    virtual std::vector<std::string> Schema() const = 0;
    //! The throwaway database's collation, fixed so that name matching and table order do not
    //! depend on the server's; the case-insensitive default of an install unless overridden.
    virtual std::string Collation() const { return "SQL_Latin1_General_CP1_CI_AS"; }

    //! True when the test server is Babelfish for PostgreSQL (told by SERVERPROPERTY('Babelfish')).
    bool IsBabelfish() const { return babelfish_; }
    //! The statements a Schema() that makes rowversion columns begins with: Babelfish refuses
    //! them unless told to take them; SQL Server needs none.
    std::vector<std::string> RowVersionAllowed() const {
        if (!babelfish_) {
            return {};
        }
        return {"EXEC sp_babelfish_configure 'babelfishpg_tsql.escape_hatch_rowversion', 'ignore'"};
    }
    //! The throwaway database's name.
    const std::string& DatabaseName() const { return database_; }
    //! The administrative connection, current database the throwaway one.
    platform::sqlserver::SqlServerConnection& Admin() { return *admin_; }
    //! Runs `sql` on the administrative connection and returns the first column of every row of
    //! its first result set.
    std::vector<std::optional<std::string>> FirstColumn(const std::string& sql);
    //! The first value of `sql`'s first result set, or nullopt when it has no row or is NULL.
    std::optional<std::string> Scalar(const std::string& sql);

    //! The server text as a user types it: the plain host where that reaches the server.
    std::string ServerText() const { return Server().HostOnly(); }
    //! The server text with its port spelled out, "host,port".
    std::string ServerTextWithPort() const { return Server().WithPort(); }
    //! The live options of the test login, as varnel-cli --user gives them.
    LiveOptions AdminOptions() const { return OptionsFor(Server().user, Server().password); }
    //! The live options of another SQL Server login.
    static LiveOptions OptionsFor(const std::string& user, const std::string& password);
    //! Makes a login of the server (name and password returned) and a user of the throwaway
    //! database for it that may only read the tables of `readableSchemas`; both go with the
    //! test. Gives nullopt, with the server's answer in `refusal`, when the administrative login
    //! may not make logins.
    std::optional<std::pair<std::string, std::string>> MakeReadOnlyLogin(
        const std::vector<std::string>& readableSchemas, std::string& refusal);

private:
    std::unique_ptr<platform::sqlserver::SqlServerConnection> admin_;
    std::string database_;
    std::vector<std::string> logins_;
    bool babelfish_ = false;
};

using testsupport::RandomHex;

}  // namespace varnel::live::testing
