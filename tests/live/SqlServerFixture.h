#pragma once

#include <gtest/gtest.h>

#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "generator/live/Connector.h"

namespace platform::odbc {
class Connection;
}

namespace varnel::live::testing {

//! The server that the integration tests run against, named by the ODBC connection string in the
//! environment variable VARNEL_TEST_ODBC (a SQL Server login that may create databases and,
//! for the permission test, logins). Without it every test of the fixture is skipped.
//! Each test gets a throwaway database of its own, with collation Collation(), made from
//! `Schema()` and dropped afterwards, so the suite runs against any SQL Server 2016 or later, or
//! a server that speaks its dialect.
class SqlServerFixture : public ::testing::Test {
  protected:
    //! The environment variable that holds the connection string.
    static constexpr const char* kVariable = "VARNEL_TEST_ODBC";

    void SetUp() override;
    void TearDown() override;

    //! The statements, one batch each, that fill the throwaway database; run inside it.
    virtual std::vector<std::string> Schema() const = 0;
    //! The throwaway database's collation, fixed so that name matching and table order do not
    //! depend on the server's; the case-insensitive default of an install unless overridden.
    virtual std::string Collation() const { return "SQL_Latin1_General_CP1_CI_AS"; }

    //! The throwaway database's name.
    const std::string& DatabaseName() const { return database_; }
    //! The administrative connection, current database the throwaway one.
    platform::odbc::Connection& Admin() { return *admin_; }
    //! Runs `sql` on the administrative connection and returns the first column of every row of
    //! its first result set.
    std::vector<std::optional<std::string>> FirstColumn(const std::string& sql);
    //! The first value of `sql`'s first result set, or nullopt when it has no row or is NULL.
    std::optional<std::string> Scalar(const std::string& sql);

    //! A Connector that opens every connection with `connectionString`, whatever the server text.
    std::shared_ptr<Connector> MakeConnector(const std::string& connectionString) const;
    //! The connection string of the test server with a different SQL Server login.
    std::string WithLogin(const std::string& user, const std::string& password) const;
    //! Makes a login of the server (name and password returned) and a user of the throwaway
    //! database for it that may only read the tables of `readableSchemas`; both go with the
    //! test. Gives nullopt, with the server's answer in `refusal`, when the administrative login
    //! may not make logins.
    std::optional<std::pair<std::string, std::string>> MakeReadOnlyLogin(
        const std::vector<std::string>& readableSchemas, std::string& refusal);

    std::string connectionString_;

  private:
    std::unique_ptr<platform::odbc::Connection> admin_;
    std::string database_;
    std::vector<std::string> logins_;
};

//! A random lower-case hexadecimal text of `length` digits, for names nobody else uses.
std::string RandomHex(std::size_t length);

}  // namespace varnel::live::testing
