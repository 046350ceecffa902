// The shared connection string builder, read back the way each driver reads a string: every
// value arrives as itself or is refused, and nothing becomes a keyword of its own.
#include <gtest/gtest.h>

#include <map>
#include <string>

#include "platform/Error.h"
#include "platform/Errors.h"
#include "platform/sqlserver/ConnectionString.h"
#include "platform/sqlserver/SqlServerDriver.h"
#include "tests/support/ConnectionStringReader.h"

namespace platform::sqlserver {
namespace {

using Keys = testsupport::ConnectionKeys;

// Parses the string by the reading rules of the given driver kind. If it cannot be parsed, a
// failure is recorded and an empty set returned, so the caller's key counts fail as well.
Keys ReadBack(const std::string& text, DriverKind kind) {
    const auto keys = testsupport::ReadConnectionString(text, kind);
    if (!keys) {
        ADD_FAILURE() << "cannot be read back: " << text;
        return {};
    }
    return *keys;
}

// The name becomes the suffix of the test's name, so it has to be unique and made of letters,
// digits or underscores. The value can hold anything, including a NUL.
struct HostileCase {
    const char* name;
    std::string value;
};

// GoogleTest finds this function by the type of its argument, so it must stay in the same
// namespace as HostileCase. Without it a failure would show the raw bytes of the object.
void PrintTo(const HostileCase& c, std::ostream* os) {
    *os << c.name;
}

class HostileValueTest : public ::testing::TestWithParam<HostileCase> {};

// Each of login, password and database: either it reads back exactly, among exactly the keys
// the builder meant to write, or it is refused with a message that names which value it was.
TEST_P(HostileValueTest, ArrivesExactlyOrIsRefusedByName) {
    const std::string& hostile = GetParam().value;
    for (const std::string driver : {"ODBC Driver 18 for SQL Server", "FreeTDS"}) {
        const DriverKind kind = KindOfDriver(driver);
        for (const std::string field : {"login", "password", "database"}) {
            if (field == "database" && hostile.empty()) {
                continue;  // no database: none is asked for
            }
            SCOPED_TRACE(driver + " " + field);
            // Only the field under test gets the hostile text; the other two get plain values. A
            // failure thus points at one value, and a stray keyword can only have come from it.
            const SecretText password(field == "password" ? std::string(hostile) : "pw");
            ConnectionRequest request;
            request.target = ServerTarget::Parse("db1,1500");
            request.driver = driver;
            request.user = field == "login" ? hostile : "ann";
            request.database = field == "database" ? hostile : "Sales";
            request.password = &password;
            try {
                const std::string text = BuildConnectionString(request).Reveal();
                const Keys keys = ReadBack(text, kind);
                if (kind == DriverKind::FreeTds) {
                    // A string for FreeTDS has to give the same keys under both sets of reading
                    // rules, so its meaning does not depend on which of them is applied.
                    EXPECT_EQ(ReadBack(text, DriverKind::Microsoft), keys) << text;
                }
                EXPECT_EQ(keys.count("UID"), 1u);
                EXPECT_EQ(keys.count("PWD"), 1u);
                EXPECT_EQ(keys.count("Database"), 1u);
                EXPECT_EQ(keys.find("UID")->second, request.user);
                EXPECT_EQ(keys.find("PWD")->second, password.Reveal());
                EXPECT_EQ(keys.find("Database")->second, request.database);
                // Catches a smuggled keyword even under a name not looked for above. Microsoft's
                // driver gets Driver, Server, Encrypt, UID, PWD and Database, which makes 6;
                // FreeTDS gets Driver, Server, Port, TDS_Version, ClientCharset and the same last
                // three, which makes 8.
                EXPECT_EQ(keys.size(), kind == DriverKind::FreeTds ? 8u : 6u);
            } catch (const platform::Error& error) {
                EXPECT_EQ(error.Number(), errors::kBadConnectionText);
                const std::string named = field == "login"      ? "login name"
                                          : field == "password" ? "password"
                                                                : "database";
                // Being refused is a valid outcome, but only with a message that says which of the
                // three values was at fault.
                EXPECT_NE(error.Description().find("The " + named), std::string::npos)
                    << error.Description();
                if (field == "password") {
                    EXPECT_EQ(error.Description().find(hostile), std::string::npos);
                }
            }
        }
    }
}

INSTANTIATE_TEST_SUITE_P(
    Values, HostileValueTest,
    ::testing::Values(HostileCase{"ClosesAndAddsPort", "pw};Port={15000"},
                      HostileCase{"SwitchesToOwnIdentity", "ann};Trusted_Connection={yes"},
                      HostileCase{"AddsADumpFile", "Sales};DumpFile={x.log"},
                      HostileCase{"DoubledBrace", "a}}b"}, HostileCase{"LoneBrace", "a}b"},
                      HostileCase{"TrailingBrace", "ab}"}, HostileCase{"Semicolon", "a;b"},
                      HostileCase{"Equals", "a=b"}, HostileCase{"Braced", "{a}"},
                      HostileCase{"OpeningBrace", "{ab"}, HostileCase{"Spaces", "  a b  "},
                      HostileCase{"Unicode", "Käse中"}, HostileCase{"Nul", std::string("a\0b", 3)},
                      HostileCase{"SmuggledDriver", "a} ;DRIVER=/tmp/libx.so;x=}"},
                      HostileCase{"Empty", ""}),
    [](const auto& info) { return std::string(info.param.name); });

// Put between braces as it is, this password would read as PWD={pw};Port={15000} and change the
// port. The message has to give the reason without quoting the password.
TEST(ConnectionStringTest, RefusalsSayWhichValueForFreeTds) {
    const SecretText password(std::string("pw};Port={15000"));
    ConnectionRequest request;
    request.target = ServerTarget::Parse("127.0.0.1,14999");
    request.driver = "FreeTDS";
    request.user = "ann";
    request.password = &password;
    try {
        BuildConnectionString(request);
        FAIL() << "no error";
    } catch (const platform::Error& error) {
        EXPECT_EQ(error.Description(),
                  "The password cannot be given to the FreeTDS driver: it holds \"}\" together "
                  "with \";\" or a leading \"{\", which that driver cannot be given unchanged.");
    }
}

// With both choices set, Driver 18 gets a keyword for each. For FreeTDS, trusting wins: no section
// and no Servername are needed. The missing port is filled in as 1433 for FreeTDS, while Driver 18
// gets the bare server name.
TEST(ConnectionStringTest, EncryptionKeywordsPerDriver) {
    ConnectionRequest request;
    request.target = ServerTarget::Parse("db1");
    request.integratedSecurity = true;
    request.encrypt = true;
    request.trustServerCertificate = true;
    request.driver = "ODBC Driver 18 for SQL Server";
    EXPECT_EQ(BuildConnectionString(request).Reveal(),
              "Driver={ODBC Driver 18 for SQL Server};Server={db1};Trusted_Connection={Yes};"
              "Encrypt={yes};TrustServerCertificate={yes};");
    request.driver = "FreeTDS";
    EXPECT_EQ(BuildConnectionString(request).Reveal(),
              "Driver={FreeTDS};Server={db1};Port={1433};TDS_Version={7.4};"
              "ClientCharset={UTF-8};Encryption={require};");
}

TEST(ConnectionStringTest, ShownFormMasksThePassword) {
    const SecretText password(std::string("hunter2"));
    ConnectionRequest request;
    // For a data source the string starts with DSN and carries neither driver nor server keywords,
    // although request.driver is set.
    request.target = ServerTarget::DataSource("Sales");
    request.driver = "FreeTDS";
    request.user = "ann";
    request.password = &password;
    // The mask is four asterisks for a password of seven characters, so it does not give away the
    // length. The rest equals the real string, which the next line compares.
    EXPECT_EQ(ShownConnectionString(request), "DSN={Sales};UID={ann};PWD={****};");
    EXPECT_EQ(BuildConnectionString(request).Reveal(), "DSN={Sales};UID={ann};PWD={hunter2};");
}

TEST(SqlServerDriverTest, PrefersMicrosoftsNewestDriverThenFreeTds) {
    // FreeTDS stands first in the list and is still passed over, so the choice goes by preference
    // and not by position.
    EXPECT_EQ(ChooseDriver({"FreeTDS", "ODBC Driver 17 for SQL Server"}),
              "ODBC Driver 17 for SQL Server");
    EXPECT_EQ(
        ChooseDriver({"FreeTDS", "ODBC Driver 18 for SQL Server", "ODBC Driver 17 for SQL Server"}),
        "ODBC Driver 18 for SQL Server");
    EXPECT_EQ(ChooseDriver({"PostgreSQL Unicode", "FreeTDS"}), "FreeTDS");
    try {
        // The lower-case "freetds" does not count as the driver: names are matched with their
        // exact case, and a list without a known name is an error.
        ChooseDriver({"PostgreSQL Unicode", "freetds"});
        FAIL() << "no error";
    } catch (const platform::Error& error) {
        EXPECT_EQ(error.Number(), errors::kNoDriver);
    }
    // A driver may also be given as the path of its library, which is recognised as FreeTDS here
    // just as the plain name is.
    EXPECT_EQ(KindOfDriver("/usr/lib/x86_64-linux-gnu/odbc/libtdsodbc.so"), DriverKind::FreeTds);
    EXPECT_EQ(KindOfDriver("ODBC Driver 17 for SQL Server"), DriverKind::Microsoft);
}

}  // namespace
}  // namespace platform::sqlserver
