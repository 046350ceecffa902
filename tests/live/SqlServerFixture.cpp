/*
 * Gives each live test its own database on the server and clears it away afterwards. SetUp opens
 * one administrative connection, creates the database, switches that connection into it and runs
 * the schema statements there. The query helpers and the login maker reuse the same connection, so
 * they depend on its current database still being the throwaway one. Logins belong to the server
 * rather than to the database, so their names are kept in a list that TearDown works through.
 */
#include "tests/live/SqlServerFixture.h"

#include <cctype>
#include <cstdlib>
#include <iostream>
#include <utility>

#include "platform/Error.h"
#include "platform/SqlName.h"
#include "platform/sqlserver/SqlServerConnection.h"

namespace varnel::live::testing {

namespace {

// Doubles each single quote so that the text cannot end the literal early: it's becomes N'it''s'.
std::string Literal(const std::string& text) {
    std::string result = "N'";
    for (char c : text) {
        result += c;
        if (c == '\'') {
            result += '\'';
        }
    }
    return result + "'";
}

std::string Upper(std::string text) {
    for (char& c : text) {
        // The cast matters because std::toupper is undefined for negative values other than EOF,
        // which a plain char may hold.
        c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    }
    return text;
}

}  // namespace

void SqlServerFixture::SetUp() {
    SqlServerTest::SetUp();
    // A skip raised in the base SetUp only returns from that function, so it has to be checked for
    // here before connecting.
    if (IsSkipped()) {
        return;
    }
    admin_ = Connect();
    babelfish_ = admin_->Product() == platform::sqlserver::ServerProduct::Babelfish;
    if (babelfish_ && Upper(Collation()) != "SQL_LATIN1_GENERAL_CP1_CI_AS") {
        GTEST_SKIP() << "Babelfish for PostgreSQL cannot make a database with collation "
                     << Collation() << ": it supports only its case-insensitive default.";
    }
    const std::string name = OwnDatabase("varnel_it_");
    ExecuteDespiteConcurrentDdl(
        *admin_, "CREATE DATABASE " + platform::BracketName(name) + " COLLATE " + Collation());
    database_ = name;
    admin_->Execute("USE " + platform::BracketName(database_));
    for (const std::string& statement : Schema()) {
        try {
            admin_->Execute(statement);
        } catch (const platform::Error& error) {
            // FAIL returns from SetUp, so later statements do not run against a half-built schema;
            // GoogleTest still calls TearDown.
            FAIL() << "schema statement failed: " << error.Description() << "\n" << statement;
        }
    }
}

void SqlServerFixture::TearDown() {
    // Without a connection, as after a skip in the base SetUp, there is nothing to undo.
    if (!admin_) {
        return;
    }
    // Catches the error per statement, so one failed drop does not keep the next from being tried.
    auto attempt = [this](const std::string& sql) {
        try {
            ExecuteDespiteConcurrentDdl(*admin_, sql);
        } catch (const platform::Error& error) {
            // Cleaning up as far as the server allows; leftovers are named varnel_it_* and
            // varnel_ro_*.
            std::cerr << "clean-up: " << sql << ": " << error.Description() << "\n";
        }
    };
    // Out of the throwaway database, which the shared fixture drops.
    attempt("USE master");
    SqlServerTest::TearDown();
    for (const std::string& login : logins_) {
        attempt("DROP LOGIN " + platform::BracketName(login));
    }
}

std::vector<std::optional<std::string>> SqlServerFixture::FirstColumn(const std::string& sql) {
    std::vector<std::optional<std::string>> values;
    for (const auto& row : admin_->Query(sql)) {
        values.push_back(row.empty() ? std::nullopt : row.front());
    }
    return values;
}

std::optional<std::string> SqlServerFixture::Scalar(const std::string& sql) {
    auto values = FirstColumn(sql);
    return values.empty() ? std::nullopt : values.front();
}

LiveOptions SqlServerFixture::OptionsFor(const std::string& user, const std::string& password) {
    LiveOptions options;
    options.user = user;
    options.password = std::make_shared<const platform::SecretText>(std::string(password));
    return options;
}

std::optional<std::pair<std::string, std::string>> SqlServerFixture::MakeReadOnlyLogin(
    const std::vector<std::string>& readableSchemas, std::string& refusal) {
    const std::string login = "varnel_ro_" + RandomHex(8);
    // The fixed ends supply upper case, lower case, digits and a symbol whatever the random part
    // holds.
    const std::string password = "Vr!" + RandomHex(20) + "Zq9";
    try {
        // The password meets the server's complexity policy, so CHECK_POLICY can stay at its
        // default.
        ExecuteDespiteConcurrentDdl(*admin_, "CREATE LOGIN " + platform::BracketName(login) +
                                                 " WITH PASSWORD = " + Literal(password));
    } catch (const platform::Error& error) {
        refusal = error.Description();
        return std::nullopt;
    }
    // Recorded before the user and grants are made, so TearDown drops the login even if one of
    // those throws.
    logins_.push_back(login);
    admin_->Execute("CREATE USER " + platform::BracketName(login) + " FOR LOGIN " +
                    platform::BracketName(login));
    for (const std::string& schema : readableSchemas) {
        admin_->Execute("GRANT SELECT ON SCHEMA::" + platform::BracketName(schema) + " TO " +
                        platform::BracketName(login));
    }
    return std::make_pair(login, password);
}

}  // namespace varnel::live::testing
