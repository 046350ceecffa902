#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "deploy/DeploymentRun.h"
#include "platform/Error.h"
#include "platform/Errors.h"
#include "platform/SecretText.h"
#include "platform/odbc/DriverConnection.h"
#include "platform/odbc/Environment.h"
#include "platform/odbc/OdbcError.h"
#include "platform/sqlserver/SqlServerConnection.h"
#include "tests/deploy/TestArguments.h"
#include "tests/support/TdsLoginListener.h"
#include "tests/support/TemporaryDirectory.h"

// What the real FreeTDS driver, reached through unixODBC, makes of a connection string: the
// listener records the login packet it sends.
namespace platform::odbc::testing {
namespace {

using namespace std::chrono_literals;

constexpr const char* kBase =
    "Driver=FreeTDS;Server=127.0.0.1;Port=<P>;TDS_Version=7.4;ClientCharset=UTF-8;";

// Which of the listener's two ports a login arrived on, if any.
enum class Arrived { kFirst, kSecond, kNone };
constexpr Arrived kFirst = Arrived::kFirst;
constexpr Arrived kSecond = Arrived::kSecond;
constexpr Arrived kNone = Arrived::kNone;

std::string ReplaceAll(std::string text, const std::string& from, const std::string& to) {
    for (auto at = text.find(from); at != std::string::npos; at = text.find(from, at + to.size())) {
        text.replace(at, from.size(), to);
    }
    return text;
}

// What one connection attempt gave: the login the listener saw and the error Connect threw.
struct Outcome {
    std::optional<Login> login;
    std::optional<OdbcError> error;
};

class FreeTdsLoginTest : public ::testing::Test {
protected:
    void SetUp() override {
        const auto drivers = Environment().Drivers();
        if (std::find(drivers.begin(), drivers.end(), "FreeTDS") == drivers.end()) {
            GTEST_SKIP() << "the FreeTDS ODBC driver is not registered (scripts/install-deps.sh "
                            "installs tdsodbc)";
        }
        listener_ = std::make_unique<TdsLoginListener>(2, 120s, 5s);
    }

    std::string Port(Arrived which) const {
        return std::to_string(listener_->Ports()[which == kSecond ? 1 : 0]);
    }

    // Connects with `text`, where <P> and <Q> stand for the listener's two ports.
    Outcome Attempt(const std::string& text) {
        const std::string connectionString =
            ReplaceAll(ReplaceAll(text, "<P>", Port(kFirst)), "<Q>", Port(kSecond));
        Outcome outcome;
        DriverConnection connection;
        connection.SetLoginTimeout(5s);
        try {
            connection.Connect(connectionString);
            ADD_FAILURE() << "connected with " << connectionString;
        } catch (const OdbcError& error) {
            outcome.error = error;
        }
        // The listener records a login before it answers, so it is there once Connect returns.
        outcome.login = listener_->WaitForLogin(200ms);
        return outcome;
    }

    std::uint16_t PortNumber(Arrived which) const {
        return listener_->Ports()[which == kSecond ? 1 : 0];
    }

    // Checks that the login arrived as `expected` says and that Connect failed with the
    // listener's refusal of it.
    void ExpectRefusedLogin(const Outcome& outcome, Arrived port, const std::string& user,
                            const std::string& password, const std::string& database) {
        ASSERT_TRUE(outcome.login.has_value()) << "no login arrived";
        EXPECT_EQ(outcome.login->port, PortNumber(port));
        EXPECT_EQ(outcome.login->userName, user);
        EXPECT_EQ(outcome.login->password, password);
        EXPECT_EQ(outcome.login->database, database);
        EXPECT_FALSE(outcome.login->integratedSecurity);
        ASSERT_TRUE(outcome.error.has_value());
        EXPECT_EQ(outcome.error->NativeError(), TdsLoginListener::kLoginFailedNumber);
        EXPECT_EQ(outcome.error->Number(),
                  platform::Error::FromServer(TdsLoginListener::kLoginFailedNumber, "").Number());
        EXPECT_EQ(outcome.error->Description(), TdsLoginListener::LoginFailedText(user));
    }

    std::unique_ptr<TdsLoginListener> listener_;
};

TEST_F(FreeTdsLoginTest, PlainValuesArriveAsWrittenAndTheRefusalComesBack) {
    struct Case {
        const char* tail;
        const char* user;
        const char* password;
        const char* database;
    } const cases[] = {
        {"UID={ann};PWD={pw};Database={Sales};", "ann", "pw", "Sales"},
        {"UID=ann;PWD=pw;Database=Sales;", "ann", "pw", "Sales"},
        {"UID={andré中};PWD={pé中w€};Database={Ventes中};", "andré中", "pé中w€", "Ventes中"},
        {"UID={ann};PWD={p w;d=x};Database={Sales 2024};", "ann", "p w;d=x", "Sales 2024"},
        {"UID={ann};PWD={};Database={};", "ann", "", ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.tail);
        const Outcome outcome = Attempt(std::string(kBase) + c.tail);
        ExpectRefusedLogin(outcome, kFirst, c.user, c.password, c.database);
        ASSERT_TRUE(outcome.login.has_value());
        EXPECT_EQ(outcome.login->serverName, "127.0.0.1");
        EXPECT_EQ(outcome.login->tdsVersion, 0x74000004u);
    }
    EXPECT_EQ(listener_->Problems(), std::vector<std::string>{});
}

// FreeTDS 1.3.17 reads a braced value up to the first "};" (or the end of the string) and never
// undoes "}}"; an unbraced value runs to the next ";". Whatever follows is read as more keywords,
// the last of a repeated keyword winning. Each row is what the driver really sent.
TEST_F(FreeTdsLoginTest, HostileValuesInEachKeywordAndQuotingForm) {
    struct Case {
        const char* tail;
        Arrived port;
        const char* user;
        const char* password;
        const char* database;
    } const cases[] = {
        {"UID={pw}};Port={<Q>};PWD={pw};Database={Sales};", kSecond, "pw}", "pw", "Sales"},
        {"UID={pw};Port={<Q>};PWD={pw};Database={Sales};", kSecond, "pw", "pw", "Sales"},
        {"UID=pw};Port={<Q>;PWD={pw};Database={Sales};", kSecond, "pw}", "", "Sales"},
        {"UID={a}}}}b};PWD={pw};Database={Sales};", kFirst, "a}}}}b", "pw", "Sales"},
        {"UID={a}}b};PWD={pw};Database={Sales};", kFirst, "a}}b", "pw", "Sales"},
        {"UID=a}}b;PWD={pw};Database={Sales};", kFirst, "a}}b", "pw", "Sales"},
        {"UID={a}b};PWD={pw};Database={Sales};", kFirst, "a}b", "pw", "Sales"},
        {"UID=a}b;PWD={pw};Database={Sales};", kFirst, "a}b", "pw", "Sales"},
        {"UID={a;b};PWD={pw};Database={Sales};", kFirst, "a;b", "pw", "Sales"},
        {"UID=a;b;PWD={pw};Database={Sales};", kFirst, "a", "", "Sales"},
        {"UID={a=b};PWD={pw};Database={Sales};", kFirst, "a=b", "pw", "Sales"},
        {"UID=a=b;PWD={pw};Database={Sales};", kFirst, "a=b", "pw", "Sales"},
        {"UID={{a}}};PWD={pw};Database={Sales};", kFirst, "{a}}", "pw", "Sales"},
        {"UID={{a}};PWD={pw};Database={Sales};", kFirst, "{a}", "pw", "Sales"},
        {"UID={a};PWD={pw};Database={Sales};", kFirst, "a", "pw", "Sales"},
        {"UID={ a };PWD={pw};Database={Sales};", kFirst, " a ", "pw", "Sales"},
        {"UID= a ;PWD={pw};Database={Sales};", kFirst, " a ", "pw", "Sales"},
        {"UID={{a};PWD={pw};Database={Sales};", kFirst, "{a", "pw", "Sales"},
        {"UID={a;PWD={pw};Database={Sales};", kFirst, "a;PWD={pw", "", "Sales"},
        {"UID={ann}};Trusted_Connection={yes};PWD={pw};Database={Sales};", kNone, "", "", ""},
        {"UID={ann};Trusted_Connection={yes};PWD={pw};Database={Sales};", kNone, "", "", ""},
        {"UID=ann};Trusted_Connection={yes;PWD={pw};Database={Sales};", kNone, "", "", ""},
        {"UID={a}}};PWD={pw};Database={Sales};", kFirst, "a}}", "pw", "Sales"},
        {"UID={a}};PWD={pw};Database={Sales};", kFirst, "a}", "pw", "Sales"},
        {"UID=a};PWD={pw};Database={Sales};", kFirst, "a}", "pw", "Sales"},
        {"UID={a}};b};PWD={pw};Database={Sales};", kFirst, "a}", "", "Sales"},
        {"UID={a};b};PWD={pw};Database={Sales};", kFirst, "a", "", "Sales"},
        {"UID=a};b;PWD={pw};Database={Sales};", kFirst, "a}", "", "Sales"},
        {"UID={ann};PWD={pw}};Port={<Q>};Database={Sales};", kSecond, "ann", "pw}", "Sales"},
        {"UID={ann};PWD={pw};Port={<Q>};Database={Sales};", kSecond, "ann", "pw", "Sales"},
        {"UID={ann};PWD=pw};Port={<Q>;Database={Sales};", kSecond, "ann", "pw}", ""},
        {"UID={ann};PWD={a}}}}b};Database={Sales};", kFirst, "ann", "a}}}}b", "Sales"},
        {"UID={ann};PWD={a}}b};Database={Sales};", kFirst, "ann", "a}}b", "Sales"},
        {"UID={ann};PWD=a}}b;Database={Sales};", kFirst, "ann", "a}}b", "Sales"},
        {"UID={ann};PWD={a}b};Database={Sales};", kFirst, "ann", "a}b", "Sales"},
        {"UID={ann};PWD=a}b;Database={Sales};", kFirst, "ann", "a}b", "Sales"},
        {"UID={ann};PWD={a;b};Database={Sales};", kFirst, "ann", "a;b", "Sales"},
        {"UID={ann};PWD=a;b;Database={Sales};", kFirst, "ann", "a", ""},
        {"UID={ann};PWD={a=b};Database={Sales};", kFirst, "ann", "a=b", "Sales"},
        {"UID={ann};PWD=a=b;Database={Sales};", kFirst, "ann", "a=b", "Sales"},
        {"UID={ann};PWD={{a}}};Database={Sales};", kFirst, "ann", "{a}}", "Sales"},
        {"UID={ann};PWD={{a}};Database={Sales};", kFirst, "ann", "{a}", "Sales"},
        {"UID={ann};PWD={a};Database={Sales};", kFirst, "ann", "a", "Sales"},
        {"UID={ann};PWD={ a };Database={Sales};", kFirst, "ann", " a ", "Sales"},
        {"UID={ann};PWD= a ;Database={Sales};", kFirst, "ann", " a ", "Sales"},
        {"UID={ann};PWD={{a};Database={Sales};", kFirst, "ann", "{a", "Sales"},
        {"UID={ann};PWD={a;Database={Sales};", kFirst, "ann", "a;Database={Sales", ""},
        {"UID={ann};PWD={ann}};Trusted_Connection={yes};Database={Sales};", kNone, "", "", ""},
        {"UID={ann};PWD={ann};Trusted_Connection={yes};Database={Sales};", kNone, "", "", ""},
        {"UID={ann};PWD=ann};Trusted_Connection={yes;Database={Sales};", kNone, "", "", ""},
        {"UID={ann};PWD={a}}};Database={Sales};", kFirst, "ann", "a}}", "Sales"},
        {"UID={ann};PWD={a}};Database={Sales};", kFirst, "ann", "a}", "Sales"},
        {"UID={ann};PWD=a};Database={Sales};", kFirst, "ann", "a}", "Sales"},
        {"UID={ann};PWD={a}};b};Database={Sales};", kFirst, "ann", "a}", ""},
        {"UID={ann};PWD={a};b};Database={Sales};", kFirst, "ann", "a", ""},
        {"UID={ann};PWD=a};b;Database={Sales};", kFirst, "ann", "a}", ""},
        {"UID={ann};PWD={pw};Database={pw}};Port={<Q>};", kSecond, "ann", "pw", "pw}"},
        {"UID={ann};PWD={pw};Database={pw};Port={<Q>};", kSecond, "ann", "pw", "pw"},
        {"UID={ann};PWD={pw};Database=pw};Port={<Q>;", kSecond, "ann", "pw", "pw}"},
        {"UID={ann};PWD={pw};Database={a}}}}b};", kFirst, "ann", "pw", "a}}}}b"},
        {"UID={ann};PWD={pw};Database={a}}b};", kFirst, "ann", "pw", "a}}b"},
        {"UID={ann};PWD={pw};Database=a}}b;", kFirst, "ann", "pw", "a}}b"},
        {"UID={ann};PWD={pw};Database={a}b};", kFirst, "ann", "pw", "a}b"},
        {"UID={ann};PWD={pw};Database=a}b;", kFirst, "ann", "pw", "a}b"},
        {"UID={ann};PWD={pw};Database={a;b};", kFirst, "ann", "pw", "a;b"},
        {"UID={ann};PWD={pw};Database=a;b;", kFirst, "ann", "pw", "a"},
        {"UID={ann};PWD={pw};Database={a=b};", kFirst, "ann", "pw", "a=b"},
        {"UID={ann};PWD={pw};Database=a=b;", kFirst, "ann", "pw", "a=b"},
        {"UID={ann};PWD={pw};Database={{a}}};", kFirst, "ann", "pw", "{a}}"},
        {"UID={ann};PWD={pw};Database={{a}};", kFirst, "ann", "pw", "{a}"},
        {"UID={ann};PWD={pw};Database={a};", kFirst, "ann", "pw", "a"},
        {"UID={ann};PWD={pw};Database={ a };", kFirst, "ann", "pw", " a "},
        {"UID={ann};PWD={pw};Database= a ;", kFirst, "ann", "pw", " a "},
        {"UID={ann};PWD={pw};Database={{a};", kFirst, "ann", "pw", "{a"},
        {"UID={ann};PWD={pw};Database={a;", kFirst, "ann", "pw", "a;"},
        {"UID={ann};PWD={pw};Database={ann}};Trusted_Connection={yes};", kNone, "", "", ""},
        {"UID={ann};PWD={pw};Database={ann};Trusted_Connection={yes};", kNone, "", "", ""},
        {"UID={ann};PWD={pw};Database=ann};Trusted_Connection={yes;", kNone, "", "", ""},
        {"UID={ann};PWD={pw};Database={a}}};", kFirst, "ann", "pw", "a}}"},
        {"UID={ann};PWD={pw};Database={a}};", kFirst, "ann", "pw", "a}"},
        {"UID={ann};PWD={pw};Database=a};", kFirst, "ann", "pw", "a}"},
        {"UID={ann};PWD={pw};Database={a}};b};", kFirst, "ann", "pw", "a}"},
        {"UID={ann};PWD={pw};Database={a};b};", kFirst, "ann", "pw", "a"},
        {"UID={ann};PWD={pw};Database=a};b;", kFirst, "ann", "pw", "a}"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.tail);
        const Outcome outcome = Attempt(std::string(kBase) + c.tail);
        if (c.port == kNone) {
            // An empty user name makes FreeTDS try Kerberos, which fails here before any login
            // is sent; so no SQL login arrives.
            EXPECT_FALSE(outcome.login.has_value()) << outcome.login->userName;
            ASSERT_TRUE(outcome.error.has_value());
            EXPECT_EQ(outcome.error->SqlState(), "08001");
        } else {
            ExpectRefusedLogin(outcome, c.port, c.user, c.password, c.database);
        }
    }
}

TEST_F(FreeTdsLoginTest, HostileServerValues) {
    using std::string_literals::operator""s;
    struct Case {
        const char* server;
        Arrived port;
        std::string serverName;  // the LOGIN7 server name
    } const cases[] = {
        {"{127.0.0.1}", kFirst, "127.0.0.1"},
        {"{localhost}", kFirst, "localhost"},
        // The braced value ends at "};": the rest is a Port keyword.
        {"{127.0.0.1};Port={<Q>}", kSecond, "127.0.0.1"},
        // Doubled, FreeTDS keeps both braces, and no host "127.0.0.1}" resolves.
        {"{127.0.0.1}};Port={<Q>}", kNone, ""},
        {"127.0.0.1};Port={<Q>", kNone, ""},
        // FreeTDS's own "host,port" and "host\instance" forms: the server name it sends keeps
        // the cut-off part behind the NUL that cut it.
        {"{127.0.0.1,<Q>}", kSecond, "127.0.0.1\0<Q>"s},
        {"{127.0.0.1\\inst}", kFirst, "127.0.0.1\0inst"s},
        // Spaces are not trimmed, so the host does not resolve.
        {"{ 127.0.0.1}", kNone, ""},
        {"{127.0.0.1};Trusted_Connection={yes}", kNone, ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.server);
        const Outcome outcome =
            Attempt(std::string("Driver=FreeTDS;Port=<P>;Server=") + c.server +
                    ";UID={ann};PWD={pw};Database={Sales};TDS_Version=7.4;ClientCharset=UTF-8;");
        if (c.port == kNone) {
            EXPECT_FALSE(outcome.login.has_value());
            ASSERT_TRUE(outcome.error.has_value());
            EXPECT_EQ(outcome.error->SqlState(), "08001");
            continue;
        }
        ExpectRefusedLogin(outcome, c.port, "ann", "pw", "Sales");
        ASSERT_TRUE(outcome.login.has_value());
        EXPECT_EQ(outcome.login->serverName, ReplaceAll(c.serverName, "<Q>", Port(kSecond)));
    }
}

// unixODBC reads the same string first, to find the driver, and its reading differs: a braced
// value ends at the first "}" not doubled, "}}" stands for "}", and a later Driver wins. So a
// value that FreeTDS would take whole can hand the driver manager a library to load.
TEST_F(FreeTdsLoginTest, TheDriverManagerReadsBracesItsOwnWay) {
    struct Case {
        const char* password;  // braced as it stands
        const char* library;   // what unixODBC then tried to load
    } const cases[] = {
        {"{a} ;DRIVER=/nonexistent/libsmuggled.so;x=}", "'/nonexistent/libsmuggled.so'"},
        // No ";" needed when the value starts with "{": the driver manager's value ends at the
        // first "}", and its bare Driver value runs to the ";" after the closing brace.
        {"{{a}DRIVER=/nonexistent/libsmuggled.so}", "'/nonexistent/libsmuggled.so}'"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.password);
        const Outcome smuggled = Attempt(std::string(kBase) + "UID={ann};PWD=" + c.password + ";");
        EXPECT_FALSE(smuggled.login.has_value());
        ASSERT_TRUE(smuggled.error.has_value());
        EXPECT_NE(smuggled.error->Description().find("Can't open lib " + std::string(c.library)),
                  std::string::npos)
            << smuggled.error->Description();
    }

    // Doubled, the driver manager reads one value, but FreeTDS keeps both braces.
    const Outcome doubled =
        Attempt(std::string(kBase) + "UID={ann};PWD={a}} ;DRIVER=/nonexistent/libsmuggled.so;x=};");
    ExpectRefusedLogin(doubled, kFirst, "ann", "a}} ;DRIVER=/nonexistent/libsmuggled.so;x=", "");
}

TEST_F(FreeTdsLoginTest, ABracedValueAtTheVeryEndKeepsItsClosingBrace) {
    ExpectRefusedLogin(Attempt(std::string(kBase) + "UID={ann};PWD={pw}"), kFirst, "ann", "pw}",
                       "");
    ExpectRefusedLogin(Attempt(std::string(kBase) + "UID={ann};PWD={pw};"), kFirst, "ann", "pw",
                       "");
}

// The one quoting that both readers take the same way: a value without "}" braced, a value with
// "}" bare (then it may hold no ";" and may not start with "{"), and ";" after every value.
// Anything else has no form that carries it, so a builder must refuse it.
std::optional<std::string> QuoteForFreeTds(const std::string& value) {
    if (value.find('\0') != std::string::npos) {
        return std::nullopt;
    }
    if (value.find('}') == std::string::npos) {
        return "{" + value + "}";
    }
    if (value.find(';') == std::string::npos && value.front() != '{') {
        return value;
    }
    return std::nullopt;
}

TEST_F(FreeTdsLoginTest, BracedWithoutCloseBraceOrBareWithoutSemicolonCarriesEveryByte) {
    const std::string values[] = {
        "a}}b",
        "a}b",
        "a;b",
        "a=b",
        "{a}x",
        " a ",
        "{a",
        "a}",
        "}",
        "}}",
        "a{b",
        "=",
        "pw};Port={15000",
        "ann};Trusted_Connection={yes",
        "x} ;DRIVER=/nonexistent/lib.so;y=",
        "ann;Trusted_Connection=yes",
        "é中 }",
        "\t",
    };
    // The connection string with `keyword` given as `quoted` and the others plain.
    const auto tail = [](const std::string& keyword, const std::string& quoted) {
        return std::string(kBase) + "UID=" + (keyword == "UID" ? quoted : "{ann}") +
               ";PWD=" + (keyword == "PWD" ? quoted : "{pw}") +
               ";Database=" + (keyword == "Database" ? quoted : "{Sales}") + ";";
    };
    for (const std::string& value : values) {
        SCOPED_TRACE(value);
        for (const std::string keyword : {"UID", "PWD", "Database"}) {
            SCOPED_TRACE(keyword);
            if (const auto quoted = QuoteForFreeTds(value)) {
                ExpectRefusedLogin(
                    Attempt(tail(keyword, *quoted)), kFirst, keyword == "UID" ? value : "ann",
                    keyword == "PWD" ? value : "pw", keyword == "Database" ? value : "Sales");
                continue;
            }
            // A refused value is one that neither other form delivers whole: braced with "}}",
            // or bare. (Braced as it stands, FreeTDS may take it whole, but the driver manager
            // reads it otherwise: see TheDriverManagerReadsBracesItsOwnWay.)
            for (const std::string& form : {"{" + ReplaceAll(value, "}", "}}") + "}", value}) {
                const Outcome outcome = Attempt(tail(keyword, form));
                if (!outcome.login) {
                    continue;
                }
                const Login& login = *outcome.login;
                EXPECT_FALSE(login.port == PortNumber(kFirst) &&
                             login.userName == (keyword == "UID" ? value : "ann") &&
                             login.password == (keyword == "PWD" ? value : "pw") &&
                             login.database == (keyword == "Database" ? value : "Sales"))
                    << form << " delivered the value whole";
            }
        }
    }
}

// The shared builder, through the real driver manager and FreeTDS driver, as both tools connect:
// each hostile login, password or database arrives exactly as given, or is refused before any
// connection is made, with a message that says which value it was.
TEST_F(FreeTdsLoginTest, TheSharedBuilderDeliversEachValueExactlyOrRefusesIt) {
    struct Case {
        std::string value;
        bool carried;
    };
    const Case cases[] = {
        {"pw};Port={15000", false},                    // would send the login to another port
        {"ann};Trusted_Connection={yes", false},       // would switch to the caller's own identity
        {"Sales};DumpFile={x.log", false},             // would make FreeTDS write a file
        {"x} ;DRIVER=/nonexistent/lib.so;y=", false},  // would load a library as the driver
        {"a}b", true},
        {"a}}b", true},
        {"}", true},
        {"a;b", true},
        {"{a", true},
        {"a=b", true},
        {" a ", true},
        {"\xC3\xA9\xE4\xB8\xAD }", true},
    };
    for (const Case& c : cases) {
        for (const std::string field : {"login", "password", "database"}) {
            SCOPED_TRACE(c.value + " as " + field);
            const platform::SecretText password(field == "password" ? std::string(c.value)
                                                                    : std::string("pw"));
            platform::sqlserver::ConnectionRequest request;
            request.target = platform::sqlserver::ServerTarget::Parse("127.0.0.1," + Port(kFirst));
            request.driver = "FreeTDS";
            request.user = field == "login" ? c.value : "ann";
            request.database = field == "database" ? c.value : "Sales";
            request.password = &password;
            const std::size_t before = listener_->ConnectionCount();
            try {
                platform::sqlserver::SqlServerConnection connection(request, 5s);
                ADD_FAILURE() << "connected";
            } catch (const platform::Error& error) {
                if (!c.carried) {
                    EXPECT_EQ(error.Number(), platform::errors::kBadConnectionText);
                    EXPECT_EQ(listener_->ConnectionCount(), before) << "something was sent";
                    continue;
                }
                EXPECT_EQ(
                    error.Number(),
                    platform::Error::FromServer(TdsLoginListener::kLoginFailedNumber, "").Number())
                    << error.Description();
            }
            if (c.carried) {
                const auto login = listener_->WaitForLogin(2s);
                ASSERT_TRUE(login.has_value()) << "no login arrived";
                EXPECT_EQ(login->port, PortNumber(kFirst));
                EXPECT_EQ(login->userName, request.user);
                EXPECT_EQ(login->password, password.Reveal());
                EXPECT_EQ(login->database, request.database);
                EXPECT_FALSE(login->integratedSecurity);
            }
        }
    }
}

// Brindle's call, through its own connection path: a value the driver cannot carry is the run's
// failure for that server, in the result text, and nothing reaches the server.
TEST_F(FreeTdsLoginTest, BrindleReturnsTheRefusalAndSendsNothing) {
    const testsupport::TemporaryDirectory folder("brindle-hostile");
    const std::string path = folder.File("objects.xml");
    {
        std::FILE* file = std::fopen(path.c_str(), "w");
        ASSERT_NE(file, nullptr);
        std::fputs("<Objects><Database name=\"Sales\"/></Objects>", file);
        std::fclose(file);
    }
    const std::string server = "127.0.0.1," + Port(kFirst);
    struct Case {
        std::string user;
        std::string password;
        std::string result;
    };
    const Case cases[] = {
        {"ann", "pw};Port={15000",
         "The password cannot be given to the FreeTDS driver: it holds \"}\" together with "
         "\";\" or a leading \"{\", which that driver cannot be given unchanged."},
        {"ann};Trusted_Connection={yes", "pw",
         "The login name \"ann};Trusted_Connection={yes\" cannot be given to the FreeTDS "
         "driver: it holds \"}\" together with \";\" or a leading \"{\", which that driver "
         "cannot be given unchanged."},
    };
    for (const Case& c : cases) {
        const std::size_t before = listener_->ConnectionCount();
        const brindle::test::TestArguments arguments({server}, c.user, c.password);
        EXPECT_EQ(brindle::RunDeployment(path, arguments), c.result);
        EXPECT_EQ(listener_->ConnectionCount(), before) << "something was sent";
    }
    // A "}" alone is carried: the login arrives with the password exactly as given.
    const brindle::test::TestArguments braced({server}, "ann", "p}w");
    EXPECT_NE(brindle::RunDeployment(path, braced), "Success");
    const auto login = listener_->WaitForLogin(2s);
    ASSERT_TRUE(login.has_value());
    EXPECT_EQ(login->password, "p}w");
}

// The listener itself, driven by hand-made packets.
class TdsLoginListenerTest : public ::testing::Test {
protected:
    // A connected loopback socket to `port`; closed by the caller.
    static int Dial(std::uint16_t port) {
        const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        address.sin_port = htons(port);
        if (::connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof(address)) != 0) {
            ::close(fd);
            return -1;
        }
        return fd;
    }

    static void Send(int fd, const std::vector<std::uint8_t>& bytes) {
        ASSERT_EQ(::send(fd, bytes.data(), bytes.size(), MSG_NOSIGNAL),
                  static_cast<ssize_t>(bytes.size()));
    }

    // `payload` as packets of `type`, at most `chunk` payload bytes each.
    static std::vector<std::uint8_t> Packets(std::uint8_t type,
                                             const std::vector<std::uint8_t>& payload,
                                             std::size_t chunk) {
        std::vector<std::uint8_t> out;
        for (std::size_t at = 0; at < payload.size(); at += chunk) {
            const std::size_t size = std::min(chunk, payload.size() - at);
            const std::size_t length = size + 8;
            const bool last = at + size == payload.size();
            out.insert(out.end(), {type, static_cast<std::uint8_t>(last ? 1 : 0),
                                   static_cast<std::uint8_t>(length >> 8),
                                   static_cast<std::uint8_t>(length & 0xFF), 0, 0, 1, 0});
            out.insert(out.end(), payload.begin() + at, payload.begin() + at + size);
        }
        return out;
    }

    static std::vector<std::uint8_t> Utf16(const std::u16string& text, bool obfuscate) {
        std::vector<std::uint8_t> out;
        for (const char16_t unit : text) {
            for (const auto byte :
                 {static_cast<std::uint8_t>(unit & 0xFF), static_cast<std::uint8_t>(unit >> 8)}) {
                out.push_back(obfuscate
                                  ? static_cast<std::uint8_t>(((byte << 4) | (byte >> 4)) ^ 0xA5)
                                  : byte);
            }
        }
        return out;
    }

    // A LOGIN7 message as MS-TDS lays it out; the change-password pair only for TDS 7.2 and on.
    static std::vector<std::uint8_t> Login7(std::uint32_t version, const std::u16string& user,
                                            const std::u16string& password,
                                            const std::u16string& database,
                                            const std::u16string& newPassword) {
        const bool tds72 = version >= 0x72000000;
        const std::size_t fixed = tds72 ? 94 : 86;
        std::vector<std::uint8_t> head(fixed, 0);
        std::vector<std::uint8_t> data;
        const auto put16 = [&](std::size_t at, std::size_t value) {
            head[at] = static_cast<std::uint8_t>(value & 0xFF);
            head[at + 1] = static_cast<std::uint8_t>(value >> 8);
        };
        const auto put32 = [&](std::size_t at, std::uint32_t value) {
            put16(at, value & 0xFFFF);
            put16(at + 2, value >> 16);
        };
        const auto field = [&](std::size_t pairAt, const std::u16string& text, bool obfuscate) {
            put16(pairAt, fixed + data.size());
            put16(pairAt + 2, text.size());
            const auto bytes = Utf16(text, obfuscate);
            data.insert(data.end(), bytes.begin(), bytes.end());
        };
        put32(4, version);
        field(36, u"host", false);
        field(40, user, false);
        field(44, password, true);
        field(48, u"app", false);
        field(52, u"srv", false);
        field(60, u"lib", false);
        field(64, u"", false);
        field(68, database, false);
        field(82, u"", false);
        if (tds72) {
            head[27] = newPassword.empty() ? 0 : 0x01;  // fChangePassword
            field(86, newPassword, true);
        }
        put32(0, static_cast<std::uint32_t>(fixed + data.size()));
        head.insert(head.end(), data.begin(), data.end());
        return head;
    }
};

TEST_F(TdsLoginListenerTest, DecodesLogin7LayoutsSentInOneOrManyPackets) {
    struct Case {
        std::uint32_t version;
        std::size_t chunk;
        bool prelogin;
        std::u16string newPassword;
        const char* newPasswordUtf8;
    } const cases[] = {
        {0x74000004, 4096, true, u"", ""},
        // Split into many packets, with a character beyond the BMP (a surrogate pair).
        {0x74000004, 7, true, u"n\u00e9w\U0002070E", "n\u00e9w\U0002070E"},
        {0x72090002, 64, false, u"next", "next"},  // no PRELOGIN first
        {0x71000001, 4096, true, u"", ""},         // no change-password pair
    };
    TdsLoginListener listener(1, 30s, 2s);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.version);
        const int fd = Dial(listener.Port());
        ASSERT_GE(fd, 0);
        std::vector<std::uint8_t> reply(512);
        if (c.prelogin) {
            Send(fd, Packets(0x12, {0xFF}, 4096));
            const ssize_t n = ::recv(fd, reply.data(), reply.size(), 0);
            ASSERT_GE(n, 8 + 11 + 7);
            EXPECT_EQ(reply[0], 0x04);
            // The ENCRYPTION option's data: not supported.
            EXPECT_EQ(reply[8 + 5], 0x01);
            const std::size_t offset = reply[8 + 6] << 8 | reply[8 + 7];
            EXPECT_EQ(reply[8 + offset], 0x02);
        }
        Send(fd,
             Packets(0x10, Login7(c.version, u"ann\u00e9", u"p\u00e9}w", u"Sales", c.newPassword),
                     c.chunk));
        const auto login = listener.WaitForLogin(2s);
        ASSERT_TRUE(login.has_value());
        EXPECT_EQ(login->port, listener.Port());
        EXPECT_EQ(login->tdsVersion, c.version);
        EXPECT_EQ(login->hostName, "host");
        EXPECT_EQ(login->userName, "ann\u00e9");
        EXPECT_EQ(login->password, "p\u00e9}w");
        EXPECT_EQ(login->appName, "app");
        EXPECT_EQ(login->serverName, "srv");
        EXPECT_EQ(login->libraryName, "lib");
        EXPECT_EQ(login->database, "Sales");
        EXPECT_EQ(login->newPassword, c.newPasswordUtf8);
        // The answer is an ERROR token with the login-failed number, then DONE.
        const ssize_t n = ::recv(fd, reply.data(), reply.size(), MSG_WAITALL);
        ASSERT_GT(n, 8 + 1 + 2 + 4);
        EXPECT_EQ(reply[0], 0x04);
        EXPECT_EQ(reply[8], 0xAA);
        EXPECT_EQ(reply[11] | reply[12] << 8 | reply[13] << 16, 18456);
        EXPECT_EQ(reply[n - (c.version >= 0x72000000 ? 13 : 9)], 0xFD);
        ::close(fd);
    }
    EXPECT_EQ(listener.Problems(), std::vector<std::string>{});
    EXPECT_EQ(listener.ConnectionCount(), 4u);
    EXPECT_EQ(listener.PreloginCount(), 3u);
}

TEST_F(TdsLoginListenerTest, ABrokenMessageIsRecordedAndTheNextClientIsServed) {
    TdsLoginListener listener(2, 30s, 2s);
    struct Case {
        std::vector<std::uint8_t> bytes;
        const char* problem;
    } const cases[] = {
        {{0x10, 0x01, 0x00, 0x04, 0, 0, 1, 0}, "shorter than its header"},
        {Packets(0x10, std::vector<std::uint8_t>(40, 0), 4096), "shorter than its fixed part"},
        {Packets(0x01, {0x41, 0x00}, 4096), "where LOGIN7 was expected"},
        {{}, "closed before sending LOGIN7"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.problem);
        const auto before = listener.Problems().size();
        const int fd = Dial(listener.Ports()[1]);
        ASSERT_GE(fd, 0);
        if (!c.bytes.empty()) {
            Send(fd, c.bytes);
        }
        ::shutdown(fd, SHUT_WR);
        char byte = 0;
        // The listener closes the connection once it has given up on it.
        EXPECT_LE(::recv(fd, &byte, 1, 0), 0);
        ::close(fd);
        const auto problems = listener.Problems();
        ASSERT_EQ(problems.size(), before + 1);
        EXPECT_NE(problems.back().find(c.problem), std::string::npos) << problems.back();
        EXPECT_NE(problems.back().find(std::to_string(listener.Ports()[1])), std::string::npos);
    }
    EXPECT_FALSE(listener.WaitForLogin(0ms).has_value());
    const int fd = Dial(listener.Port());
    ASSERT_GE(fd, 0);
    Send(fd, Packets(0x10, Login7(0x74000004, u"bob", u"x", u"", u""), 4096));
    const auto login = listener.WaitForLogin(2s);
    ASSERT_TRUE(login.has_value());
    EXPECT_EQ(login->userName, "bob");
    ::close(fd);
}

TEST_F(TdsLoginListenerTest, AStoppedListenerRefusesConnections) {
    TdsLoginListener listener(1, 30s, 2s);
    const auto port = listener.Port();
    listener.Stop();
    EXPECT_EQ(Dial(port), -1);
    EXPECT_FALSE(listener.WaitForLogin(0ms).has_value());
}

}  // namespace
}  // namespace platform::odbc::testing
