#include "tests/live/SqlServerFixture.h"

#include <cctype>
#include <chrono>
#include <cstdlib>
#include <iostream>
#include <random>
#include <thread>
#include <utility>

#include "platform/Error.h"
#include "platform/SqlName.h"
#include "platform/odbc/Environment.h"
#include "platform/sqlserver/SqlServerConnection.h"
#include "platform/sqlserver/SqlServerDriver.h"

namespace varnel::live::testing {

namespace {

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
        c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    }
    return text;
}

// Runs `sql`, again after a pause when Babelfish refuses it for a catalogue row that another
// session changes at the same moment ("tuple concurrently updated"), as PostgreSQL does for
// databases and logins made side by side; SQL Server queues these itself.
void ExecuteDespiteConcurrentDdl(platform::sqlserver::SqlServerConnection& connection,
                                 const std::string& sql) {
    for (int attempt = 1;; ++attempt) {
        try {
            connection.Execute(sql);
            return;
        } catch (const platform::Error& error) {
            if (attempt == 5 ||
                error.Description().find("concurrently updated") == std::string::npos) {
                throw;
            }
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(200 * attempt));
    }
}

}  // namespace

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

std::unique_ptr<platform::sqlserver::SqlServerConnection> SqlServerFixture::Connect(
    const std::string& user, const std::string& password) const {
    const platform::SecretText secret{std::string(password)};
    platform::sqlserver::ConnectionRequest request;
    request.target = platform::sqlserver::ServerTarget::Parse(server_.server);
    request.driver = platform::sqlserver::ChooseDriver(platform::odbc::Environment().Drivers());
    request.user = user;
    request.password = &secret;
    return std::make_unique<platform::sqlserver::SqlServerConnection>(request);
}

void SqlServerFixture::SetUp() {
    const auto server = testsupport::TestServer::FromEnvironment();
    if (!server) {
        GTEST_SKIP() << testsupport::TestServer::kSkipMessage;
    }
    server_ = *server;
    admin_ = Connect(server_.user, server_.password);
    babelfish_ = admin_->Product() == platform::sqlserver::ServerProduct::Babelfish;
    if (babelfish_ && Upper(Collation()) != "SQL_LATIN1_GENERAL_CP1_CI_AS") {
        GTEST_SKIP() << "Babelfish for PostgreSQL cannot make a database with collation "
                     << Collation() << ": it supports only its case-insensitive default.";
    }
    const std::string name = "varnel_it_" + RandomHex(12);
    ExecuteDespiteConcurrentDdl(
        *admin_, "CREATE DATABASE " + platform::BracketName(name) + " COLLATE " + Collation());
    database_ = name;
    admin_->Execute("USE " + platform::BracketName(database_));
    for (const std::string& statement : Schema()) {
        try {
            admin_->Execute(statement);
        } catch (const platform::Error& error) {
            FAIL() << "schema statement failed: " << error.Description() << "\n" << statement;
        }
    }
}

void SqlServerFixture::TearDown() {
    if (!admin_) {
        return;
    }
    auto attempt = [this](const std::string& sql) {
        try {
            ExecuteDespiteConcurrentDdl(*admin_, sql);
        } catch (const platform::Error& error) {
            // Cleaning up as far as the server allows; leftovers are named varnel_it_* and
            // varnel_ro_*.
            std::cerr << "clean-up: " << sql << ": " << error.Description() << "\n";
        }
    };
    attempt("USE master");
    if (!database_.empty()) {
        // Babelfish has no ALTER DATABASE; there the test's own connections are closed already.
        if (!babelfish_) {
            attempt("ALTER DATABASE " + platform::BracketName(database_) +
                    " SET SINGLE_USER WITH ROLLBACK IMMEDIATE");
        }
        attempt("DROP DATABASE " + platform::BracketName(database_));
    }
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
