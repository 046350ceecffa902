/*
 * Checks the exact connection string built from a target and its options, and the input that is
 * refused before any string exists. Each table feeds one parameterized test: accepted cases are
 * compared as whole strings, so the order of the keywords counts too, and refused cases must throw
 * a platform::Error with one fixed number. The text depends on the kind of driver, on whether the
 * target is a data source or a server, and on whether a user is given.
 */
#include "generator/live/ConnectionString.h"

#include <gtest/gtest.h>

#include <string>

#include "generator/live/CatalogueError.h"
#include "generator/live/LiveOptions.h"
#include "platform/Error.h"

namespace varnel::live {
namespace {

constexpr const char* kMs18 = "ODBC Driver 18 for SQL Server";

// Sets the login alone; encryption and the rest keep their defaults, so a case's expected string
// holds nothing but what the login adds.
LiveOptions Login(std::string user, std::string password) {
    LiveOptions options;
    options.user = std::move(user);
    options.password = std::move(password);
    return options;
}

struct BuildCase {
    const char* name;
    ConnectionTarget target;
    LiveOptions options;
    std::string expected;
};

// Test listings name the case rather than dump its bytes.
void PrintTo(const BuildCase& c, std::ostream* os) {
    *os << c.name;
}

// The name of each case becomes part of the test's name, so it must be unique within its table and
// hold only letters and digits.
class BuildConnectionStringTest : public ::testing::TestWithParam<BuildCase> {};

TEST_P(BuildConnectionStringTest, GivesTheExpectedString) {
    const BuildCase& c = GetParam();
    EXPECT_EQ(BuildConnectionString(c.target, c.options), c.expected);
}

LiveOptions Encrypted(LiveOptions options) {
    options.encrypt = true;
    options.trustServerCertificate = true;
    return options;
}

// The flag in the target is true for a data source, which gives DSN= and no driver settings. A
// value is wrapped in braces and each closing brace in it is doubled: the password p;w}d={x}
// becomes {p;w}}d={x}}}, where the last brace is the wrapper's own. FreeTDS gets host and port
// apart, so tcp:db1.example.com,14330 loses its prefix and gives Server and Port, while the
// Microsoft driver takes the server text whole.
INSTANTIATE_TEST_SUITE_P(
    Cases, BuildConnectionStringTest,
    ::testing::Values(
        BuildCase{"MicrosoftSecureTakesServerWhole",
                  {"db1\\SALES,1500", false, kMs18},
                  {},
                  "Driver={ODBC Driver 18 for SQL Server};Server={db1\\SALES,1500};"
                  "Trusted_Connection=Yes;"},
        BuildCase{"FreeTdsSecureSendsNoLogin",
                  {"db1\\SALES", false, "FreeTDS"},
                  {},
                  "Driver={FreeTDS};Server={db1\\SALES};TDS_Version=7.4;ClientCharset=UTF-8;"},
        BuildCase{"FreeTdsSplitsThePort",
                  {"tcp:db1.example.com,14330", false, "FreeTDS"},
                  {},
                  "Driver={FreeTDS};Server={db1.example.com};Port={14330};TDS_Version=7.4;"
                  "ClientCharset=UTF-8;"},
        BuildCase{"SqlLoginQuotesEveryValue",
                  {"db1", false, kMs18},
                  Login("ann;Trusted_Connection=Yes", "p;w}d={x}"),
                  "Driver={ODBC Driver 18 for SQL Server};Server={db1};"
                  "UID={ann;Trusted_Connection=Yes};PWD={p;w}}d={x}}};"},
        BuildCase{"DataSourceKeepsItsOwnLogin", {"Sales", true, "FreeTDS"}, {}, "DSN={Sales};"},
        BuildCase{"DataSourceWithLogin",
                  {"Sales", true, "ODBC Driver 17 for SQL Server"},
                  Login("ann", "secret"),
                  "DSN={Sales};UID={ann};PWD={secret};"},
        BuildCase{"MicrosoftEncryptionOptions",
                  {"db1", false, kMs18},
                  Encrypted({}),
                  "Driver={ODBC Driver 18 for SQL Server};Server={db1};Trusted_Connection=Yes;"
                  "Encrypt=yes;TrustServerCertificate=yes;"},
        BuildCase{"FreeTdsEncryptionHasNoTrustKeyword",
                  {"db1", false, "FreeTDS"},
                  Encrypted({}),
                  "Driver={FreeTDS};Server={db1};TDS_Version=7.4;ClientCharset=UTF-8;"
                  "Encryption=require;"}),
    [](const auto& info) { return std::string(info.param.name); });

struct RefusedCase {
    const char* name;
    ConnectionTarget target;
    LiveOptions options;
};

// Test listings name the case rather than dump its bytes.
void PrintTo(const RefusedCase& c, std::ostream* os) {
    *os << c.name;
}

class RefusedConnectionTextTest : public ::testing::TestWithParam<RefusedCase> {};

TEST_P(RefusedConnectionTextTest, ThrowsWithoutBuildingAString) {
    const RefusedCase& c = GetParam();
    // A try block rather than EXPECT_THROW, because the error's number and description are both
    // examined. An exception of another type leaves the body and fails the test as well.
    try {
        BuildConnectionString(c.target, c.options);
        FAIL() << "no error";
    } catch (const platform::Error& error) {
        EXPECT_EQ(error.Number(), CatalogueError::kBadConnectionText);
        // The description never repeats a password.
        EXPECT_EQ(error.Description().find("hunter2"), std::string::npos);
    }
}

// The strings with a NUL are given their length, 5 and 8; built from the bare literal they would
// end at the NUL, and db1 alone is a valid server. A closing brace in a password is refused for
// FreeTDS only, since the Microsoft driver takes it doubled. 65536 is one above the highest port.
INSTANTIATE_TEST_SUITE_P(
    Cases, RefusedConnectionTextTest,
    ::testing::Values(RefusedCase{"ServerAddsAKey", {"db1;UID=sa;PWD=x", false, kMs18}, {}},
                      RefusedCase{"ServerClosesTheBrace", {"db1};Driver={evil", false, kMs18}, {}},
                      RefusedCase{"ServerOpensABrace", {"{db1", false, kMs18}, {}},
                      RefusedCase{"ServerHoldsEquals", {"Driver=x", false, kMs18}, {}},
                      RefusedCase{"ServerHoldsALineBreak", {"db1\r\nUID=sa", false, kMs18}, {}},
                      RefusedCase{"ServerHoldsNul", {std::string("db1\0x", 5), false, kMs18}, {}},
                      RefusedCase{"EmptyServer", {"", false, kMs18}, {}},
                      RefusedCase{"DataSourceClosesTheBrace", {"Sales};UID={sa", true, kMs18}, {}},
                      RefusedCase{"FreeTdsPasswordWithBrace",
                                  {"db1", false, "FreeTDS"},
                                  Login("ann", "hunter2};UID={sa")},
                      RefusedCase{"PasswordWithNul",
                                  {"db1", false, kMs18},
                                  Login("ann", std::string("hun\0ter2", 8))},
                      RefusedCase{"FreeTdsPortNotANumber", {"db1,14x", false, "FreeTDS"}, {}},
                      RefusedCase{"FreeTdsPortOutOfRange", {"db1,65536", false, "FreeTDS"}, {}},
                      RefusedCase{"FreeTdsPortWithoutHost", {",1433", false, "FreeTDS"}, {}}),
    [](const auto& info) { return std::string(info.param.name); });

// A driver may be given by its registered name or by the path of its library, so both forms must
// lead to the FreeTDS keywords.
TEST(KindOfDriverTest, KnowsFreeTdsByNameOrLibrary) {
    EXPECT_EQ(KindOfDriver("FreeTDS"), DriverKind::FreeTds);
    EXPECT_EQ(KindOfDriver("/usr/lib/x86_64-linux-gnu/odbc/libtdsodbc.so"), DriverKind::FreeTds);
    EXPECT_EQ(KindOfDriver("ODBC Driver 17 for SQL Server"), DriverKind::Microsoft);
}

}  // namespace
}  // namespace varnel::live
