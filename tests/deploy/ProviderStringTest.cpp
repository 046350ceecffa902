/*
 * Checks the connection strings that ProviderString builds for a server alone and for a database
 * on it. The round-trip cases feed each built string to ParseOleDbProperties and expect the very
 * values that went in, even where they hold semicolons, quotes or braces. The remaining tests pin
 * the form without the password and the names refused with platform::Error. Nothing here contacts
 * a server.
 */
#include <gtest/gtest.h>

#include <string>

#include "deploy/ProviderString.h"
#include "platform/Error.h"
#include "platform/ado/OleDbProperties.h"

namespace brindle {
namespace {

//! The strings that the run builds read back, through the real connection's parser, as exactly
//! the values that went in.
struct RoundTripCase {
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

class ProviderStringRoundTrip : public ::testing::TestWithParam<RoundTripCase> {};

TEST_P(ProviderStringRoundTrip, RealConnectionReadsTheSameValues) {
    const RoundTripCase& c = GetParam();
    // SecretText gets a copy, so c.password stays readable for the comparisons below.
    const platform::SecretText password{std::string(c.password)};

    // A string for a server alone names no database, so that field must come back empty.
    const auto server = platform::ado::ParseOleDbProperties(
        ProviderString::ForServer(c.server, c.user, password).Reveal());
    EXPECT_EQ(server.dataSource, c.server);
    EXPECT_EQ(server.database, "");
    EXPECT_EQ(server.userId, c.user);
    EXPECT_EQ(server.password.Reveal(), c.password);

    const auto database = platform::ado::ParseOleDbProperties(
        ProviderString::ForDatabase(c.server, c.database, c.user, password).Reveal());
    EXPECT_EQ(database.dataSource, c.server);
    EXPECT_EQ(database.database, c.database);
    EXPECT_EQ(database.userId, c.user);
    EXPECT_EQ(database.password.Reveal(), c.password);
}

// PasswordHoldingKeys would come back with user sa and database master, not u and D, if the
// password's text were read as further keys.
INSTANTIATE_TEST_SUITE_P(
    Cases, ProviderStringRoundTrip,
    ::testing::Values(RoundTripCase{"Plain", "db1", "Sales", "deployer", "pw"},
                      RoundTripCase{"InstanceAndPort", "host\\SQL2000", "Sales", "sa", "x"},
                      RoundTripCase{"SemicolonsAndQuotes", "h", "S'; DROP DATABASE master; --",
                                    "u'x", "p;w\"{}"},
                      RoundTripCase{"PasswordHoldingKeys", "h", "D", "u",
                                    ";User Id=sa;Initial Catalog=master;Password=x"},
                      RoundTripCase{"Braces", "h", "{D}", "{u}", "}"}),
    [](const ::testing::TestParamInfo<RoundTripCase>& info) { return info.param.name; });

TEST(ProviderStringTest, ShownFormHasNoPassword) {
    const std::string database = "Sales";
    // A null database pointer leaves Initial Catalog out altogether, as the second expectation
    // shows.
    EXPECT_EQ(ProviderString::Shown("A", &database, "u"),
              "Provider=SQLOLEDB;Data Source=A;Initial Catalog=Sales;User Id=u");
    EXPECT_EQ(ProviderString::Shown("A", nullptr, "u"),
              "Provider=SQLOLEDB;Data Source=A;User Id=u");
}

// Each name is tried as server, user and database. A semicolon alone is no reason to refuse, as
// the SemicolonsAndQuotes case shows; a key after it is, in whatever letter case.
TEST(ProviderStringTest, NamesHoldingALaterKeyAreRefused) {
    const platform::SecretText password{std::string("pw")};
    for (const std::string& name : {std::string("A;Initial Catalog=x"), std::string("A;user id=x"),
                                    std::string("A;PassWord=x")}) {
        EXPECT_THROW(ProviderString::ForServer(name, "u", password), platform::Error) << name;
        EXPECT_THROW(ProviderString::ForServer("A", name, password), platform::Error) << name;
        EXPECT_THROW(ProviderString::ForDatabase("A", name, "u", password), platform::Error)
            << name;
    }
}

}  // namespace
}  // namespace brindle
