// The server text as users type it, through each tool's own path to the shared connection
// string builder: Varnel's live server object and Brindle's OLE DB string. Both must give the
// same connection string for the same text and driver.
#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "generator/live/LiveOptions.h"
#include "generator/live/LiveServer.h"
#include "platform/Error.h"
#include "platform/Errors.h"
#include "platform/ado/OleDbProperties.h"
#include "platform/sqlserver/ConnectionString.h"
#include "platform/sqlserver/ServerTarget.h"
#include "tests/live/FakeSession.h"

namespace {

using platform::sqlserver::ServerTarget;

// Each name serves twice: it is offered to the tool under test as the driver to use, and it
// selects the matching branch in Expected.
constexpr const char* kDriver18 = "ODBC Driver 18 for SQL Server";
constexpr const char* kDriver17 = "ODBC Driver 17 for SQL Server";
constexpr const char* kFreeTds = "FreeTDS";

// The two server fields differ in form. The Microsoft one is a bare value that Expected wraps in
// Server={...}, while the FreeTDS one is finished keyword text with braces and semicolons, because
// its Port keyword is missing in some rows.
struct ServerTextCase {
    const char* name;
    std::string text;
    //! What Microsoft's drivers get as Server.
    std::string microsoftServer;
    //! What FreeTDS gets: its Server and, where there is one, its Port keyword.
    std::string freeTdsServer;
};

// GoogleTest finds this overload by argument-dependent lookup and prints the row's name instead of
// dumping the bytes of the struct.
void PrintTo(const ServerTextCase& c, std::ostream* os) {
    *os << c.name;
}

// Composes the wanted string without the shared builder, so a mistake common to both tools still
// shows. For "db1,14330" and FreeTDS the result is
// Driver={FreeTDS};Server={db1};Port={14330};TDS_Version={7.4};ClientCharset={UTF-8};UID={ann};PWD={pw};.
// The comparison is exact, so the order of the keywords counts too.
std::string Expected(const ServerTextCase& c, const std::string& driver) {
    if (driver == kFreeTds) {
        return "Driver={FreeTDS};" + c.freeTdsServer +
               "TDS_Version={7.4};ClientCharset={UTF-8};UID={ann};PWD={pw};";
    }
    std::string text =
        "Driver={" + driver + "};Server={" + c.microsoftServer + "};UID={ann};PWD={pw};";
    // Driver 18 encrypts by default where 17 does not, so only 18 is expected to carry the
    // keyword, and at the very end.
    if (driver == kDriver18) {
        text += "Encrypt={Optional};";
    }
    return text;
}

// Varnel: varnel-cli --server TEXT --user ann, and the window's Server box, end here.
std::string ThroughVarnel(const std::string& text, const std::string& driver) {
    auto connector = std::make_shared<varnel::live::testing::FakeConnector>();
    // The unrelated driver stands first, so the result is right only if the server looks for one
    // that speaks to SQL Server instead of taking the first in the list.
    connector->drivers = {"PostgreSQL Unicode", driver};
    varnel::live::LiveOptions options;
    options.user = "ann";
    options.password = std::make_shared<const platform::SecretText>(std::string("pw"));
    varnel::live::LiveServer server(options, connector);
    // Asks for the own identity although the options hold a user. Expected still wants UID and
    // PWD, so this also pins that a login in the options wins.
    server.SetLoginSecure(true);
    server.Connect(text);
    return connector->connectionString;
}

// Brindle: brindle-cli --server TEXT --user ann, and ProcessXMLObjects, end here.
std::string ThroughBrindle(const std::string& text, const std::string& driver) {
    // Declared before the properties, which are given its address, so that it outlives them.
    const platform::SecretText password{std::string("pw")};
    const platform::ado::OleDbProperties properties{text, "", "ann", &password};
    // The builder hands back a wrapped secret, since the string contains the password. It is
    // revealed here only to be compared.
    return platform::sqlserver::BuildConnectionString(
               platform::ado::ToConnectionRequest(properties, driver))
        .Reveal();
}

class ServerTextTest : public ::testing::TestWithParam<ServerTextCase> {};

TEST_P(ServerTextTest, BothToolsBuildTheSameStringForEachDriver) {
    const ServerTextCase& c = GetParam();
    // The list holds C strings, and each is converted to a std::string. That makes the comparisons
    // with the driver constants in Expected go by content and not by address.
    for (const std::string driver : {kDriver18, kDriver17, kFreeTds}) {
        SCOPED_TRACE(driver);
        EXPECT_EQ(ThroughVarnel(c.text, driver), Expected(c, driver));
        EXPECT_EQ(ThroughBrindle(c.text, driver), Expected(c, driver));
    }
}

// FreeTDS gets an explicit port, 1433 if none was typed, unless an instance is named without one.
// With both, as in "db1\SALES,14330", the port decides: FreeTDS loses the instance, while
// Microsoft's drivers get the text whole. The row names become part of the test names, so they
// must be unique and made of letters, digits or underscores.
INSTANTIATE_TEST_SUITE_P(
    Forms, ServerTextTest,
    ::testing::Values(
        ServerTextCase{"PlainHostGetsSqlServersPort", "127.0.0.1", "127.0.0.1",
                       "Server={127.0.0.1};Port={1433};"},
        ServerTextCase{"HostName", "db1.example.com", "db1.example.com",
                       "Server={db1.example.com};Port={1433};"},
        ServerTextCase{"HostAndPort", "db1,14330", "db1,14330", "Server={db1};Port={14330};"},
        ServerTextCase{"NamedInstanceAsksTheBrowser", "db1\\SALES", "db1\\SALES",
                       "Server={db1\\SALES};"},
        ServerTextCase{"InstanceAndPortThePortDecides", "db1\\SALES,14330", "db1\\SALES,14330",
                       "Server={db1};Port={14330};"},
        ServerTextCase{"TcpPrefix", "tcp:db1,1500", "db1,1500", "Server={db1};Port={1500};"},
        ServerTextCase{"LocalInParentheses", "(local)", "localhost",
                       "Server={localhost};Port={1433};"},
        ServerTextCase{"LocalAsADot", ".", "localhost", "Server={localhost};Port={1433};"},
        ServerTextCase{"LocalDotWithInstance", ".\\SQLEXPRESS", "localhost\\SQLEXPRESS",
                       "Server={localhost\\SQLEXPRESS};"},
        ServerTextCase{"Localhost", "localhost", "localhost", "Server={localhost};Port={1433};"},
        ServerTextCase{"SpacesAroundTheTextAndItsParts", "  db1 , 1500  ", "db1,1500",
                       "Server={db1};Port={1500};"}),
    [](const auto& info) { return std::string(info.param.name); });

// The port is what was typed, and shown is what messages say. For "db1" the port stays empty
// although the message names 1433, so a default can still be told from a typed port.
struct ParseCase {
    const char* name;
    std::string text;
    std::string host;
    std::string instance;
    std::optional<std::uint16_t> port;
    std::string shown;
};

void PrintTo(const ParseCase& c, std::ostream* os) {
    *os << c.name;
}

class ServerTargetParseTest : public ::testing::TestWithParam<ParseCase> {};

TEST_P(ServerTargetParseTest, ReadsThePartsAndNamesThemInMessages) {
    const ParseCase& c = GetParam();
    const ServerTarget target = ServerTarget::Parse(c.text);
    EXPECT_EQ(target.host, c.host);
    EXPECT_EQ(target.instance, c.instance);
    EXPECT_EQ(target.port, c.port);
    EXPECT_FALSE(target.IsDataSource());
    EXPECT_EQ(target.Shown(), c.shown);
}

// Port 1 is the lowest one accepted; the refused cases below hold 0 and 65536. An instance without
// a port is shown without one, since 1433 would be a wrong guess for it.
INSTANTIATE_TEST_SUITE_P(
    Forms, ServerTargetParseTest,
    ::testing::Values(ParseCase{"Host", "db1", "db1", "", std::nullopt, "db1, port 1433"},
                      ParseCase{"Instance", "db1\\SALES", "db1", "SALES", std::nullopt,
                                "db1\\SALES"},
                      ParseCase{"InstanceAndPort", "db1\\SALES,14330", "db1", "SALES", 14330,
                                "db1\\SALES, port 14330"},
                      ParseCase{"TcpPrefixAnyCase", "TCP:db1,1", "db1", "", 1, "db1, port 1"},
                      ParseCase{"LocalNameAnyCase", "(LOCAL)", "localhost", "", std::nullopt,
                                "localhost, port 1433"}),
    [](const auto& info) { return std::string(info.param.name); });

// No default port is filled in for a data source, unlike for a plain host, because the address
// lies in the source's own settings.
TEST(ServerTargetTest, DataSourceIsNamedAsSuch) {
    const ServerTarget target = ServerTarget::DataSource("Warehouse");
    EXPECT_TRUE(target.IsDataSource());
    EXPECT_EQ(target.TcpPort(), std::nullopt);
    EXPECT_EQ(target.Shown(), "data source Warehouse");
}

// The last field is only a fragment of the expected message, so the rest of the wording may change
// without breaking the row.
struct RefusedTextCase {
    const char* name;
    std::string text;
    std::string says;
};

void PrintTo(const RefusedTextCase& c, std::ostream* os) {
    *os << c.name;
}

class RefusedServerTextTest : public ::testing::TestWithParam<RefusedTextCase> {};

TEST_P(RefusedServerTextTest, RefusedByBothToolsWithTheTextNamed) {
    const RefusedTextCase& c = GetParam();
    // Both helpers have the same signature, so the list deduces to plain function pointers and one
    // loop serves both tools.
    for (const auto& through : {ThroughVarnel, ThroughBrindle}) {
        try {
            through(c.text, kFreeTds);
            // Reached only if the text was accepted; without it a tool that refuses nothing would
            // pass.
            ADD_FAILURE() << "no error for " << c.text;
        } catch (const platform::Error& error) {
            EXPECT_EQ(error.Number(), platform::errors::kBadConnectionText);
            EXPECT_NE(error.Description().find(c.says), std::string::npos) << error.Description();
        }
    }
}

// Blank text counts as empty once trimmed. The last three rows hold a semicolon, a closing brace
// or a line break, with which a server name could bring keywords of its own into the connection
// string; such text is refused, not escaped.
INSTANTIATE_TEST_SUITE_P(
    Cases, RefusedServerTextTest,
    ::testing::Values(
        RefusedTextCase{"Empty", "   ", "The server name is empty."},
        RefusedTextCase{"PortNotANumber", "db1,14x", "\"db1,14x\" has a port that is not"},
        RefusedTextCase{"PortOutOfRange", "db1,65536", "has a port that is not a number"},
        RefusedTextCase{"PortZero", "db1,0", "has a port that is not a number"},
        RefusedTextCase{"NoHost", ",1433", "has no host"},
        RefusedTextCase{"NoInstance", "db1\\", "has no instance name"},
        RefusedTextCase{"AddsAKeyword", "db1;UID=sa", "holds a character that no server name"},
        RefusedTextCase{"ClosesTheBrace", "db1};Driver={evil", "holds a character"},
        RefusedTextCase{"LineBreak", "db1\r\nUID=sa", "holds a character"}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(ServerTextTest, OwnIdentityIsTrustedForMicrosoftAndKerberosForFreeTds) {
    for (const std::string driver : {kDriver17, kFreeTds}) {
        auto connector = std::make_shared<varnel::live::testing::FakeConnector>();
        connector->drivers = {driver};
        // Empty options mean no user, so the own identity is really used. Microsoft's driver is
        // told so by Trusted_Connection, whereas for FreeTDS the absence of UID and PWD is what
        // says it.
        varnel::live::LiveServer server({}, connector);
        server.SetLoginSecure(true);
        server.Connect("db1");
        EXPECT_EQ(connector->connectionString,
                  driver == kFreeTds ? "Driver={FreeTDS};Server={db1};Port={1433};"
                                       "TDS_Version={7.4};ClientCharset={UTF-8};"
                                     : "Driver={ODBC Driver 17 for SQL Server};Server={db1};"
                                       "Trusted_Connection={Yes};");
    }
}

TEST(ServerTextTest, ALoginGivenToConnectWinsWithoutLoginSecure) {
    auto connector = std::make_shared<varnel::live::testing::FakeConnector>();
    varnel::live::LiveOptions options;
    options.user = "ann";
    options.password = std::make_shared<const platform::SecretText>(std::string("pw"));
    varnel::live::LiveServer server(options, connector);
    server.SetLoginSecure(false);
    // The user and the password given here replace both values from the options, so neither "ann"
    // nor "pw" may appear in the result.
    server.Connect("db1", "bob", "pw2");
    EXPECT_EQ(connector->connectionString,
              "Driver={FreeTDS};Server={db1};Port={1433};TDS_Version={7.4};ClientCharset={UTF-8};"
              "UID={bob};PWD={pw2};");
}

TEST(ServerTextTest, ADataSourceNameKeepsItsOwnSettings) {
    auto connector = std::make_shared<varnel::live::testing::FakeConnector>();
    // Each entry pairs a source's name with its driver. The result takes the spelling listed here,
    // not the one typed, and adds no driver, server or login keyword, even with LoginSecure set.
    connector->dataSources = {{"Warehouse", "FreeTDS"}};
    varnel::live::LiveServer server({}, connector);
    server.SetLoginSecure(true);
    server.Connect("warehouse");  // matched as odbc.ini is read: regardless of case
    EXPECT_EQ(connector->connectionString, "DSN={Warehouse};");
}

}  // namespace
