/*
 * Builds connection strings from server, database, user and password and hands them to the OLE DB
 * parser, which must give back the same values even when they hold semicolons, quotes, braces or
 * whole key names. The remaining tests cover the form meant for display, which omits the password,
 * and the names that are refused with an exception because they would read as another key.
 */
#include <gtest/gtest.h>

#include <string>

#include "deploy/ConnectionString.h"
#include "platform/Error.h"
#include "platform/odbc/OleDbConnectionString.h"

namespace brindle {
namespace {

//! The strings that the run builds read back, through the real connection's parser, as exactly
//! the values that went in.
struct RoundTripCase {
    // Also the suffix of the test's name, used unchanged, so it may hold only letters, digits and
    // underscores.
    const char* name;
    std::string server;
    std::string database;
    std::string user;
    std::string password;
};

// Test listings name the case rather than dump its bytes.
void PrintTo(const RoundTripCase& c, std::ostream* os) {
    *os << c.name;
}

class ConnectionStringRoundTrip : public ::testing::TestWithParam<RoundTripCase> {};

TEST_P(ConnectionStringRoundTrip, RealConnectionReadsTheSameValues) {
    const RoundTripCase& c = GetParam();
    const SecretText password{std::string(c.password)};

    // The string for a server names no database, so the parser has to report an empty one.
    const auto server = platform::odbc::ParseOleDbConnectionString(
        ConnectionString::ForServer(c.server, c.user, password).Reveal());
    EXPECT_EQ(server.dataSource, c.server);
    EXPECT_EQ(server.database, "");
    EXPECT_EQ(server.userId, c.user);
    EXPECT_EQ(server.password, c.password);

    const auto database = platform::odbc::ParseOleDbConnectionString(
        ConnectionString::ForDatabase(c.server, c.database, c.user, password).Reveal());
    EXPECT_EQ(database.dataSource, c.server);
    EXPECT_EQ(database.database, c.database);
    EXPECT_EQ(database.userId, c.user);
    EXPECT_EQ(database.password, c.password);
}

// In PasswordHoldingKeys the password itself spells User Id, Initial Catalog and Password. It must
// come back whole while the user stays "u" and the database "D"; a parser that took those keys at
// face value would log in as sa on master.
INSTANTIATE_TEST_SUITE_P(
    Cases, ConnectionStringRoundTrip,
    ::testing::Values(RoundTripCase{"Plain", "db1", "Sales", "deployer", "pw"},
                      RoundTripCase{"InstanceAndPort", "host\\SQL2000", "Sales", "sa", "x"},
                      RoundTripCase{"SemicolonsAndQuotes", "h", "S'; DROP DATABASE master; --",
                                    "u'x", "p;w\"{}"},
                      RoundTripCase{"PasswordHoldingKeys", "h", "D", "u",
                                    ";User Id=sa;Initial Catalog=master;Password=x"},
                      RoundTripCase{"Braces", "h", "{D}", "{u}", "}"}),
    [](const ::testing::TestParamInfo<RoundTripCase>& info) { return info.param.name; });

// The database is passed by pointer so that it can be left out: with null, the whole Initial
// Catalog part disappears rather than staying empty.
TEST(ConnectionStringTest, ShownFormHasNoPassword) {
    const std::string database = "Sales";
    EXPECT_EQ(ConnectionString::Shown("A", &database, "u"),
              "Provider=SQLOLEDB;Data Source=A;Initial Catalog=Sales;User Id=u");
    EXPECT_EQ(ConnectionString::Shown("A", nullptr, "u"),
              "Provider=SQLOLEDB;Data Source=A;User Id=u");
}

// A semicolon alone is no reason to refuse, as the round trip above shows with "S'; DROP DATABASE
// master; --". Here a key and an equals sign follow it, and the key counts in any letter case.
TEST(ConnectionStringTest, NamesHoldingALaterKeyAreRefused) {
    const SecretText password{std::string("pw")};
    for (const std::string& name : {std::string("A;Initial Catalog=x"), std::string("A;user id=x"),
                                    std::string("A;PassWord=x")}) {
        // The same name is tried as server, as user and as database, since each of these places
        // must refuse it.
        EXPECT_THROW(ConnectionString::ForServer(name, "u", password), platform::Error) << name;
        EXPECT_THROW(ConnectionString::ForServer("A", name, password), platform::Error) << name;
        EXPECT_THROW(ConnectionString::ForDatabase("A", name, "u", password), platform::Error)
            << name;
    }
}

}  // namespace
}  // namespace brindle
