#include "tests/live/SqlServerFixture.h"

#include <cctype>
#include <chrono>
#include <cstdlib>
#include <iostream>
#include <random>
#include <thread>
#include <utility>

#include "generator/live/OdbcSession.h"
#include "platform/Error.h"
#include "platform/SqlName.h"
#include "platform/odbc/Connection.h"
#include "platform/odbc/ConnectionString.h"
#include "platform/odbc/Statement.h"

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

// Opens every connection with one fixed connection string, whatever the server text.
class FixedConnector : public Connector {
public:
    explicit FixedConnector(std::string connectionString)
        : connectionString_(std::move(connectionString)) {}
    std::vector<DataSource> DataSources() override { return {}; }
    std::vector<std::string> Drivers() override { return {"FreeTDS"}; }
    std::shared_ptr<Session> Open(const std::string&) override {
        return std::make_shared<OdbcSession>(connectionString_);
    }

private:
    std::string connectionString_;
};

// Runs `sql`, again after a pause when Babelfish refuses it for a catalogue row that another
// session changes at the same moment ("tuple concurrently updated"), as PostgreSQL does for
// databases and logins made side by side; SQL Server queues these itself.
void ExecuteDespiteConcurrentDdl(platform::odbc::Connection& connection, const std::string& sql) {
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

void SqlServerFixture::SetUp() {
    const char* connection = std::getenv(kVariable);
    if (connection == nullptr || *connection == '\0') {
        GTEST_SKIP() << "Set " << kVariable
                     << " to an ODBC connection string of a SQL Server login that may create "
                        "databases to run the SQL Server integration tests.";
    }
    connectionString_ = connection;
    admin_ = std::make_unique<platform::odbc::Connection>();
    admin_->Connect(connectionString_);
    babelfish_ = Scalar("SELECT CONVERT(int, SERVERPROPERTY('Babelfish'))") == "1";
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
    if (!admin_ || !admin_->IsConnected()) {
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
    platform::odbc::Statement statement = admin_->Execute(sql);
    // Skip row counts and empty results up to the first result with columns.
    while (statement.ColumnCount() == 0 && statement.NextResult()) {
    }
    std::vector<std::optional<std::string>> values;
    while (statement.ColumnCount() > 0 && statement.Fetch()) {
        values.push_back(statement.Text(0));
    }
    return values;
}

std::optional<std::string> SqlServerFixture::Scalar(const std::string& sql) {
    auto values = FirstColumn(sql);
    return values.empty() ? std::nullopt : values.front();
}

std::shared_ptr<Connector> SqlServerFixture::MakeConnector(
    const std::string& connectionString) const {
    return std::make_shared<FixedConnector>(connectionString);
}

std::string SqlServerFixture::WithLogin(const std::string& user,
                                        const std::string& password) const {
    // Keys repeat with driver-dependent effect, so the login keys are taken out first.
    std::vector<std::string> pairs(1);
    bool inBraces = false;
    for (std::size_t i = 0; i < connectionString_.size(); ++i) {
        const char c = connectionString_[i];
        if (!inBraces && c == ';') {
            pairs.emplace_back();
            continue;
        }
        pairs.back() += c;
        if (inBraces && c == '}') {
            if (i + 1 < connectionString_.size() && connectionString_[i + 1] == '}') {
                pairs.back() += connectionString_[++i];
            } else {
                inBraces = false;
            }
        } else if (!inBraces && c == '{') {
            inBraces = true;
        }
    }
    std::string result;
    for (const std::string& pair : pairs) {
        const std::string key = Upper(pair.substr(0, pair.find('=')));
        if (!pair.empty() && key != "UID" && key != "PWD" && key != "TRUSTED_CONNECTION") {
            result += pair + ";";
        }
    }
    return result + "UID=" + platform::odbc::QuoteValue(user) +
           ";PWD=" + platform::odbc::QuoteValue(password) + ";";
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
