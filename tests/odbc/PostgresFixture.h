#pragma once

#include <gtest/gtest.h>

#include <cstdlib>
#include <string>

namespace platform::odbc::testing {

//! Tests against a real ODBC driver and server: the PostgreSQL cluster that
//! scripts/test-postgres.sh starts, named by VARNEL_TEST_PG_ODBC. Skipped when that is not set.
class PostgresTest : public ::testing::Test {
protected:
    void SetUp() override {
        const char* text = std::getenv("VARNEL_TEST_PG_ODBC");
        if (text == nullptr || *text == '\0') {
            GTEST_SKIP() << "VARNEL_TEST_PG_ODBC is not set (eval \"$(scripts/test-postgres.sh "
                            "start)\")";
        }
        connectionString_ = text;
    }

    const std::string& ConnectionString() const { return connectionString_; }

    //! The same connection string with the password replaced by `password`.
    std::string WithPassword(const std::string& password) const {
        const auto start = connectionString_.find("PWD={");
        const auto end = connectionString_.find('}', start);
        EXPECT_NE(start, std::string::npos);
        EXPECT_NE(end, std::string::npos);
        return connectionString_.substr(0, start + 5) + password + connectionString_.substr(end);
    }

    //! The real password, to check that no message repeats it.
    std::string Password() const {
        const char* text = std::getenv("VARNEL_TEST_PG_PASSWORD");
        return text == nullptr ? std::string() : std::string(text);
    }

private:
    std::string connectionString_;
};

}  // namespace platform::odbc::testing
