// How a connection is secured, through the one server path of both tools: the keywords and the
// private freetds.conf section of each encryption choice, the login values the drivers would
// change without a word, the Kerberos ticket check, and the messages of refused Kerberos logins
// and certificates, fed with the driver's and the server's own texts.
#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <sys/stat.h>

#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "platform/Error.h"
#include "platform/Errors.h"
#include "platform/UniqueFd.h"
#include "platform/odbc/OdbcError.h"
#include "platform/sqlserver/ConnectFailure.h"
#include "platform/sqlserver/ConnectionString.h"
#include "platform/sqlserver/KerberosTicket.h"
#include "platform/sqlserver/PrivateFreeTdsConf.h"
#include "platform/sqlserver/ServerCertificate.h"
#include "tests/support/ProgramRun.h"
#include "tests/support/TemporaryDirectory.h"

namespace platform::sqlserver {
namespace {

// Both names go into request.driver, and that field alone decides which of the two keyword sets
// the builder writes.
constexpr const char* kFreeTds = "FreeTDS";
constexpr const char* kDriver18 = "ODBC Driver 18 for SQL Server";

// Gives a request with integrated security and neither login nor password. Whatever is not set
// here keeps its default, so each test states only the fields it is about. The server text goes
// through ServerTarget::Parse, as a typed name would.
ConnectionRequest Kerberos(const std::string& server, const std::string& driver) {
    ConnectionRequest request;
    request.target = ServerTarget::Parse(server);
    request.driver = driver;
    request.integratedSecurity = true;
    return request;
}

// Runs the builder for a request that must be refused and hands back the error's description, so
// callers compare only the text. If the builder accepts the request, a failure is recorded and an
// empty text returned. The default servername stands for a connection that no freetds.conf section
// was written for.
std::string Refusal(const ConnectionRequest& request, std::string_view servername = {}) {
    try {
        BuildConnectionString(request, servername);
    } catch (const platform::Error& error) {
        // EXPECT is needed here: the ASSERT macros return without a value, which a function
        // returning a string cannot do.
        EXPECT_EQ(error.Number(), errors::kBadConnectionText);
        return error.Description();
    }
    ADD_FAILURE() << "not refused";
    return {};
}

TEST(ConnectionSecurityTest, EachChoiceGivesItsKeywordsPerDriver) {
    struct Case {
        const char* what;
        const char* driver;
        ConnectionSecurity security;
        std::string expected;
    };
    ConnectionSecurity encrypt;
    encrypt.encrypt = true;
    // Leaves encrypt unset on purpose: the trusted rows still expect Encryption={require} and
    // Encrypt={yes}, so trusting a certificate is enough by itself to ask for encryption.
    ConnectionSecurity trust;
    trust.trustServerCertificate = true;
    // Copied from encrypt because the other name matters only to a certificate check. The service
    // principal choice below asks for no encryption, which is why its Driver 18 row keeps
    // Encrypt={Optional}.
    ConnectionSecurity named = encrypt;
    named.hostNameInCertificate = "sql.example.test";
    ConnectionSecurity spn;
    spn.serverSpn = "MSSQLSvc/sql.example.test:1533";
    const std::vector<Case> cases = {
        {"FreeTDS, nothing asked",
         kFreeTds,
         {},
         "Driver={FreeTDS};Server={127.0.0.1};Port={1533};TDS_Version={7.4};"
         "ClientCharset={UTF-8};"},
        {"FreeTDS, checked: the section carries server and checks", kFreeTds, encrypt,
         "Driver={FreeTDS};Servername={check-1};TDS_Version={7.4};ClientCharset={UTF-8};"},
        {"FreeTDS, trusted: encrypted, no section", kFreeTds, trust,
         "Driver={FreeTDS};Server={127.0.0.1};Port={1533};TDS_Version={7.4};"
         "ClientCharset={UTF-8};Encryption={require};"},
        {"FreeTDS, a service principal", kFreeTds, spn,
         "Driver={FreeTDS};Server={127.0.0.1};Port={1533};TDS_Version={7.4};"
         "ClientCharset={UTF-8};ServerSPN={MSSQLSvc/sql.example.test:1533};"},
        {"Driver 18, nothing asked",
         kDriver18,
         {},
         "Driver={ODBC Driver 18 for SQL Server};Server={127.0.0.1,1533};"
         "Trusted_Connection={Yes};Encrypt={Optional};"},
        {"Driver 18, checked", kDriver18, encrypt,
         "Driver={ODBC Driver 18 for SQL Server};Server={127.0.0.1,1533};"
         "Trusted_Connection={Yes};Encrypt={yes};"},
        {"Driver 18, checked against another name", kDriver18, named,
         "Driver={ODBC Driver 18 for SQL Server};Server={127.0.0.1,1533};"
         "Trusted_Connection={Yes};Encrypt={yes};HostNameInCertificate={sql.example.test};"},
        {"Driver 18, trusted", kDriver18, trust,
         "Driver={ODBC Driver 18 for SQL Server};Server={127.0.0.1,1533};"
         "Trusted_Connection={Yes};Encrypt={yes};TrustServerCertificate={yes};"},
        {"Driver 18, a service principal", kDriver18, spn,
         "Driver={ODBC Driver 18 for SQL Server};Server={127.0.0.1,1533};"
         "Trusted_Connection={Yes};Encrypt={Optional};"
         "ServerSPN={MSSQLSvc/sql.example.test:1533};"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        ConnectionRequest request = Kerberos("127.0.0.1,1533", c.driver);
        c.security.ApplyTo(request);
        // The section name is passed in each row, but only the checked FreeTDS row may use it,
        // where Servername replaces Server and Port. The other rows show that it is ignored when
        // no section is needed.
        EXPECT_EQ(BuildConnectionString(request, "check-1").Reveal(), c.expected);
    }
}

// Shows the order a caller has to keep for a checked FreeTDS connection: ask NeedsFreeTdsSection,
// write the section, then build the string with that section's name. Building without the name is
// refused, because the string alone would carry no certificate check.
TEST(ConnectionSecurityTest, FreeTdsChecksOnlyThroughASection) {
    ConnectionRequest request = Kerberos("sql.example.test,1533", kFreeTds);
    request.encrypt = true;
    EXPECT_TRUE(NeedsFreeTdsSection(request));
    EXPECT_EQ(Refusal(request),
              "No freetds.conf section was written for the certificate check of "
              "sql.example.test, port 1533.");
    // No CA file is set yet, so the section falls back to the system's CAs with "ca file =
    // system". The keys are indented by a tab under the bracketed name, which is the same name the
    // connection string gives as Servername.
    EXPECT_EQ(FreeTdsSection(request, "check-1"),
              "[check-1]\n"
              "\thost = sql.example.test\n"
              "\tport = 1533\n"
              "\ttds version = 7.4\n"
              "\tclient charset = UTF-8\n"
              "\tencryption = require\n"
              "\tca file = system\n"
              "\tcheck certificate hostname = yes\n");
    // A single blank inside the path is kept as it is; only blanks at an end or two together are
    // refused, as the next test shows.
    request.caFile = "/etc/ssl/test ca.pem";
    // A named instance takes the place of the port: the section then has an "instance" line and no
    // "port" line. The trace path passed as third argument adds the last two lines, which the
    // first section lacks.
    request.target = ServerTarget::Parse("sql.example.test\\SALES");
    EXPECT_EQ(FreeTdsSection(request, "check-2", "/tmp/x/trace"),
              "[check-2]\n"
              "\thost = sql.example.test\n"
              "\tinstance = SALES\n"
              "\ttds version = 7.4\n"
              "\tclient charset = UTF-8\n"
              "\tencryption = require\n"
              "\tca file = /etc/ssl/test ca.pem\n"
              "\tcheck certificate hostname = yes\n"
              "\tdump file = /tmp/x/trace\n"
              "\tdebug flags = 0x06\n");
    // A data source, a trusted certificate and Microsoft's driver need none.
    for (const auto& change : std::vector<void (*)(ConnectionRequest&)>{
             [](ConnectionRequest& r) { r.target = ServerTarget::DataSource("Sales"); },
             [](ConnectionRequest& r) { r.trustServerCertificate = true; },
             [](ConnectionRequest& r) { r.driver = kDriver18; },
             [](ConnectionRequest& r) { r.encrypt = false; }}) {
        // Each change is made to a fresh copy of a request that does need a section, so each one
        // is shown to be enough by itself. The copy also has a CA file, which does not call for a
        // section on its own.
        ConnectionRequest other = request;
        change(other);
        EXPECT_FALSE(NeedsFreeTdsSection(other));
    }
}

// FreeTDS ends a value at ";" or "#", folds blanks and cuts a line at 255 bytes, reading the
// rest as a line of its own: each such value is refused by name, never written changed.
TEST(ConnectionSecurityTest, SectionValuesThatFreeTdsWouldChangeAreRefusedByName) {
    // Each case expects the complete message, so the value is quoted and the reason given. Several
    // values end in a host setting: split at the new line, for instance, the rest would stand in
    // the section as "host = evil" and send the connection to another server.
    struct Case {
        const char* what;
        std::string caFile;
        std::string why;
    };
    const std::vector<Case> cases = {
        {"a comment", "/ca.pem;host = evil",
         "it holds \";\" or \"#\", where FreeTDS ends a value."},
        {"a hash", "/ca#1.pem", "it holds \";\" or \"#\", where FreeTDS ends a value."},
        {"a new line", "/ca.pem\n\thost = evil", "it holds a control character."},
        {"two blanks", "/my  ca.pem",
         "it has blanks at an end or two blanks together, which FreeTDS would change."},
        {"a trailing blank", "/ca.pem ",
         "it has blanks at an end or two blanks together, which FreeTDS would change."},
        {"a line that FreeTDS cuts in two", "/" + std::string(230, 'a') + "host=evil",
         "it is longer than a line of that file may be."},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        ConnectionRequest request = Kerberos("sql.example.test,1533", kFreeTds);
        request.encrypt = true;
        request.caFile = c.caFile;
        try {
            FreeTdsSection(request, "check-1");
            // ADD_FAILURE goes on to the next case, where FAIL would leave the whole test at the
            // first value that was wrongly written.
            ADD_FAILURE() << "written";
        } catch (const platform::Error& error) {
            EXPECT_EQ(error.Number(), errors::kBadConnectionText);
            // The message repeats the value byte for byte, so for the new line case it contains
            // that new line itself.
            EXPECT_EQ(error.Description(), "The CA file \"" + c.caFile +
                                               "\" cannot be written to freetds.conf: " + c.why);
        }
    }
    // The host is written into the section too and has to pass the same kind of check.
    // ServerTarget::Parse takes "db#1" without complaint, so the refusal comes from writing the
    // section.
    ConnectionRequest hashHost = Kerberos("db#1,1533", kFreeTds);
    hashHost.encrypt = true;
    EXPECT_THROW(FreeTdsSection(hashHost, "check-1"), platform::Error);
}

// FreeTDS compares the certificate with the host it connects to, so another name cannot be
// honoured. It is refused rather than dropped, since dropping it would check something other than
// what was asked for.
TEST(ConnectionSecurityTest, FreeTdsCannotCheckAgainstAnotherName) {
    ConnectionRequest request = Kerberos("127.0.0.1,1533", kFreeTds);
    request.encrypt = true;
    request.hostNameInCertificate = "sql.example.test";
    try {
        FreeTdsSection(request, "check-1");
        FAIL() << "written";
    } catch (const platform::Error& error) {
        EXPECT_EQ(error.Description(),
                  "The FreeTDS driver checks the server's certificate against the server name as "
                  "typed (\"127.0.0.1\"), and cannot check it against \"sql.example.test\"; "
                  "connect by the name the certificate is issued for, or use Microsoft's ODBC "
                  "Driver 18.");
    }
    // The name asked for now equals the typed host, which is what FreeTDS checks anyway, so the
    // same request is accepted.
    request.hostNameInCertificate = "127.0.0.1";
    EXPECT_NO_THROW(FreeTdsSection(request, "check-1"));
}

// The counterpart for the other driver: a CA file has no keyword there, so the refusal comes from
// BuildConnectionString itself, no section being involved. Ignoring the file would leave the user
// with a check against other CAs than the ones named.
TEST(ConnectionSecurityTest, MicrosoftsDriverTakesNoCaFile) {
    ConnectionRequest request = Kerberos("db1", kDriver18);
    request.encrypt = true;
    request.caFile = "/ca.pem";
    EXPECT_EQ(Refusal(request),
              "Microsoft's ODBC driver checks certificates against the system's trusted CAs "
              "only, so the CA file \"/ca.pem\" cannot be given to it; add that CA to the "
              "system's (update-ca-certificates) instead.");
}

// The drivers cut a value at 128 characters, and FreeTDS sends DOMAIN\name as NTLM with no
// SQL Server login: refused, naming the value, never showing the password.
TEST(ConnectionSecurityTest, LoginValuesTheDriversWouldChangeAreRefused) {
    // Each limit is tested on both sides, 128 characters taken and 129 refused, and each case runs
    // with both drivers, which must give the same message.
    struct Case {
        const char* what;
        std::string user;
        std::string password;
        std::string message;  // empty: taken
    };
    // Serves as the refused password and again below as the text that no message may contain.
    const std::string password129(129, 'p');
    std::string umlauts;  // 128 characters of 2 bytes each: counted as characters
    for (int i = 0; i < 128; ++i) {
        // The two bytes are one character in UTF-8, so the login grows to 128 characters in 256
        // bytes. A limit that counted bytes would refuse it.
        umlauts += "\xC3\xA4";
    }
    const std::vector<Case> cases = {
        {"a login of 128 characters", std::string(128, 'u'), "pw", ""},
        {"128 characters that are 2 bytes each", umlauts, "pw", ""},
        {"a login of 129 characters", std::string(129, 'u'), "pw",
         "The login name is longer than 128 characters (it has 129), which SQL Server does not "
         "take."},
        {"a password of 128 characters", "ann", std::string(128, 'p'), ""},
        {"a password of 129 characters", "ann", password129,
         "The password is longer than 128 characters, which SQL Server does not take."},
        {"a Windows login", "EXAMPLE\\ann", "pw",
         "The login name \"EXAMPLE\\ann\" has the form DOMAIN\\name, which would be sent as a "
         "Windows (NTLM) login, not as the SQL Server login asked for. To log in as a Windows "
         "account, get a Kerberos ticket with kinit and leave out the login name (--user)."},
    };
    for (const Case& c : cases) {
        for (const char* driver : {kFreeTds, kDriver18}) {
            SCOPED_TRACE(std::string(c.what) + ", " + driver);
            const std::string& user = c.user;
            // The request keeps only a pointer to the password, so this object has to live until
            // the string has been built.
            const SecretText password(std::string(c.password));
            ConnectionRequest request;
            request.target = ServerTarget::Parse("db1,1433");
            request.driver = driver;
            request.user = user;
            request.password = &password;
            if (c.message.empty()) {
                EXPECT_NO_THROW(BuildConnectionString(request));
            } else {
                const std::string message = Refusal(request);
                EXPECT_EQ(message, c.message);
                // Holds by itself even if an expected text above is edited: should the password
                // ever get into a message, this line fails although the comparison before it
                // passes.
                EXPECT_EQ(message.find(password129), std::string::npos);
            }
        }
    }
}

// A second comma is refused while the text is parsed, before any driver is involved. Passing it on
// would leave it open which of the two ports is meant.
TEST(ConnectionSecurityTest, AServerTextWithTwoPortsIsRefused) {
    try {
        ServerTarget::Parse("127.0.0.1,14331,14333");
        FAIL() << "taken";
    } catch (const platform::Error& error) {
        EXPECT_EQ(error.Number(), errors::kBadConnectionText);
        EXPECT_EQ(error.Description(),
                  "The server name \"127.0.0.1,14331,14333\" has more than one port; give one "
                  "port after one comma.");
    }
    // The same address with a single port is taken. The port is dereferenced, which is valid only
    // because this text gives one.
    EXPECT_EQ(*ServerTarget::Parse("127.0.0.1,14333").port, 14333);
}

TEST(ConnectionSecurityTest, AskedServicePrincipalIsFreeTdsForm) {
    ConnectionRequest request = Kerberos("127.0.0.1,1533", kFreeTds);
    EXPECT_EQ(AskedServicePrincipal(request), "MSSQLSvc/127.0.0.1:1533");
    request.target = ServerTarget::Parse("(local)");
    EXPECT_EQ(AskedServicePrincipal(request), "MSSQLSvc/localhost:1433");
    request.target = ServerTarget::Parse("db1\\SALES");
    EXPECT_EQ(AskedServicePrincipal(request), "MSSQLSvc/db1:SALES");
    // The target is still db1\SALES here, yet the result is this text: a principal given
    // explicitly wins over the one derived from the server name.
    request.serverSpn = "MSSQLSvc/sql.example.test:1533";
    EXPECT_EQ(AskedServicePrincipal(request), "MSSQLSvc/sql.example.test:1533");
}

// FreeTDS's own error lines of a refused handshake (GnuTLS's status bits), as it traces them.
TEST(ConnectionSecurityTest, CertificateCauseReadsFreeTdsTrace) {
    // The number in a "Certificate status" line is a sum of bits. Here 2 says that the certificate
    // is invalid and the other bit says why: 66 is 2 + 64 (issuer not found), 1026 is 2 + 1024
    // (expired), 514 is 2 + 512 (not active yet) and 16386 is 2 + 16384 (another owner). For 258,
    // 2 + 256, no wording of its own is expected, so the message shows the number.
    ConnectionRequest request = Kerberos("127.0.0.1,1533", kFreeTds);
    request.encrypt = true;
    // Differs from the first request only in the CA file, so the two unknown issuer rows show that
    // the message names the CAs actually checked against.
    ConnectionRequest withFile = request;
    withFile.caFile = "/opt/ca.crt";
    struct Case {
        const char* what;
        // Points at one of the two requests above, which are declared before the cases and so
        // outlive them.
        const ConnectionRequest* request;
        std::string trace;
        std::string cause;
    };
    // The first trace holds both a name mismatch and a general "handshake failed" line, and the
    // specific cause has to win. The general line gives a message only when no verdict on the
    // certificate comes with it, and a trace with neither gives no cause at all.
    const std::vector<Case> cases = {
        {"another name", &request,
         "tls.c:435:Certificate hostname does not match\ntls.c:567:handshake failed: Error in "
         "the certificate.\nlogin.c:599:login packet rejected\n",
         "the server's certificate is not issued for the name \"127.0.0.1\" (connect by the name "
         "it is issued for)"},
        {"an unknown issuer", &request,
         "Certificate status: 66\nhandshake failed: Error in the certificate.\n",
         "the server's certificate is not issued by a CA that is trusted (checked against the "
         "system's trusted CAs)"},
        {"an unknown issuer, a CA file", &withFile, "Certificate status: 66\n",
         "the server's certificate is not issued by a CA that is trusted (checked against the "
         "CAs of the file /opt/ca.crt)"},
        {"expired", &request, "Certificate status: 1026\n", "the server's certificate has expired"},
        {"not valid yet", &request, "Certificate status: 514\n",
         "the server's certificate is not valid yet"},
        {"another name by status", &request, "Certificate status: 16386\n",
         "the server's certificate is not issued for the name \"127.0.0.1\" (connect by the name "
         "it is issued for)"},
        {"another fault", &request, "Certificate status: 258\n",
         "the server's certificate was refused (GnuTLS status 258)"},
        {"a handshake without a verdict", &request, "handshake failed: Something\n",
         "the TLS handshake with the server failed"},
        {"nothing of a certificate", &request, "tds_setup_socket: connect(2) returned x\n", ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_EQ(CertificateCause(*c.request, c.trace), c.cause);
    }
    // With the certificate as the server showed it: its names, its issuer, its last day.
    ServerCertificate shown;
    // Several names are listed in the message in this order, joined by a comma and a blank.
    shown.names = {"sql.example.test", "sql"};
    shown.issuer = "CN=Test CA";
    // This is midnight UTC at the start of that day. The expected date therefore holds only if it
    // is worked out in UTC: local time west of it would give 2024-12-30.
    shown.notAfter = std::chrono::system_clock::from_time_t(1735603200);  // 2024-12-31
    // The same traces as above, now with the certificate passed as third argument. The trace still
    // decides which cause it is; the certificate only adds the facts, such as the names it is
    // issued for or the day it expired.
    const std::vector<Case> known = {
        {"another name", &request, "Certificate hostname does not match\n",
         "the server's certificate is issued for sql.example.test, sql, not for the name "
         "\"127.0.0.1\" (connect by the name it is issued for)"},
        {"an unknown issuer", &withFile, "Certificate status: 66\n",
         "the server's certificate is issued by CN=Test CA, which is not a CA that is trusted "
         "(checked against the CAs of the file /opt/ca.crt)"},
        {"expired", &request, "Certificate status: 1026\n",
         "the server's certificate expired on 2024-12-31"},
    };
    for (const Case& c : known) {
        SCOPED_TRACE(std::string(c.what) + ", the certificate known");
        EXPECT_EQ(CertificateCause(*c.request, c.trace, &shown), c.cause);
    }
}

// Reading a certificate for a message never hangs nor throws: nothing listening, or a listener
// that never answers the pre-login, gives none within the time given.
TEST(ConnectionSecurityTest, ACertificateThatCannotBeHadIsNone) {
    // Relies on port 1 of the loopback address being closed on the machine that runs the tests.
    EXPECT_FALSE(ServerCertificate::Fetch("127.0.0.1", 1, std::chrono::milliseconds(500)));
    // Stays open until the test ends, so the port is still listening while Fetch tries it.
    const platform::UniqueFd listener(::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0));
    // The zeroed address leaves the port at 0, which lets the system pick a free one. No fixed
    // port can then collide with another program or with a test running at the same time.
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t length = sizeof address;
    ASSERT_EQ(::bind(listener.Get(), reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
    // The system completes TCP connections to a listening socket by itself, up to the backlog,
    // although accept is never called. Fetch can therefore connect and is left waiting for an
    // answer that does not come.
    ASSERT_EQ(::listen(listener.Get(), 1), 0);
    // Reads back the port that bind picked, so it has to come after bind. The port is in network
    // byte order, hence ntohs where it is used.
    ASSERT_EQ(::getsockname(listener.Get(), reinterpret_cast<sockaddr*>(&address), &length), 0);
    const auto start = std::chrono::steady_clock::now();
    EXPECT_FALSE(ServerCertificate::Fetch("127.0.0.1", ntohs(address.sin_port),
                                          std::chrono::milliseconds(300)));
    // Much looser than the 300 ms allowed to Fetch, so a slow machine does not fail the test while
    // a call that hangs for long still does.
    EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(5));
}

// The driver's and the server's own texts of refused logins, as FreeTDS gives them.
TEST(ConnectionSecurityTest, RefusedKerberosLoginsNameThePrincipal) {
    // Nothing is connected in this test. The request only supplies the server name for the
    // message, and the errors are put together by hand from an SQLSTATE, a native number and a
    // text.
    ConnectionRequest request = Kerberos("127.0.0.1,1", kFreeTds);
    // The server's text names the principal as a role that does not exist. The message turns this
    // into the plain cause, that the principal has no login on the server, and still ends with the
    // server's own words.
    const platform::odbc::OdbcError noLogin(
        {{"37000", 33557097, "role \"bob@EXAMPLE.TEST\" does not exist"}}, "");
    EXPECT_EQ(
        DescribeConnectFailure(request, noLogin, std::chrono::seconds(15), "bob@EXAMPLE.TEST", "")
            .Description(),
        "Cannot log in to 127.0.0.1, port 1: the login failed: the Kerberos principal "
        "bob@EXAMPLE.TEST has no login on the server. role \"bob@EXAMPLE.TEST\" does not "
        "exist");
    // The server names no user here, only '', so the principal in the message can come only from
    // the argument passed along with the error.
    const platform::odbc::OdbcError refused({{"28000", 18456, "Login failed for user ''."}}, "");
    EXPECT_EQ(
        DescribeConnectFailure(request, refused, std::chrono::seconds(15), "ann@EXAMPLE.TEST", "")
            .Description(),
        "Cannot log in to 127.0.0.1, port 1: the login failed for the Kerberos principal "
        "ann@EXAMPLE.TEST. Login failed for user ''.");
    // A SQL Server login's role error is the server's, not a principal's.
    request.integratedSecurity = false;
    // The same role error is now described for a login name without integrated security. Wording
    // that depended on the error alone would wrongly speak of a Kerberos principal.
    request.user = "ann";
    EXPECT_EQ(DescribeConnectFailure(request, noLogin, std::chrono::seconds(1), "", "")
                  .Description()
                  .find("Kerberos"),
              std::string::npos);
}

// A private credential cache that holds nothing: the ticket check says so and names kinit.
class KerberosTicketTest : public ::testing::Test {
protected:
    // Keeps the variable as an optional, so that TearDown can tell unset from set. The value is
    // copied into a string because the pointer from getenv need not stay valid once setenv changes
    // the variable.
    void SetUp() override {
        const char* before = std::getenv("KRB5CCNAME");
        saved_ = before != nullptr ? std::optional<std::string>(before) : std::nullopt;
    }
    // Runs even when a test body is left early by a fatal failure. The environment belongs to the
    // whole process, so without this later tests would look for their tickets in this test's
    // directory.
    void TearDown() override {
        if (saved_) {
            ::setenv("KRB5CCNAME", saved_->c_str(), 1);
        } else {
            ::unsetenv("KRB5CCNAME");
        }
    }
    testsupport::TemporaryDirectory directory_{"kerberos-ticket-test"};
    std::optional<std::string> saved_;
};

TEST_F(KerberosTicketTest, NoTicketSaysSoAndNamesKinit) {
    // Two ways to have no ticket: a cache file that does not exist, and one that exists with no
    // bytes in it. Both must lead to the same kind of message.
    for (const std::string& cache : {"FILE:" + (directory_.Path() / "missing").string(),
                                     "FILE:" + (directory_.Path() / "empty").string()}) {
        SCOPED_TRACE(cache);
        if (cache.ends_with("empty")) {
            // Dropping the first 5 characters takes "FILE:" off the cache name and leaves the
            // plain path that touch needs. Only the second cache is created; the first has to stay
            // missing.
            testsupport::RunProgram("", "touch", {cache.substr(5)}, directory_.Path());
        }
        ::setenv("KRB5CCNAME", cache.c_str(), 1);
        try {
            KerberosTicket::RequirePrincipal("sql.example.test, port 1533");
            FAIL() << "a ticket";
        } catch (const platform::Error& error) {
            EXPECT_EQ(error.Number(), errors::kNoKerberosTicket);
            const std::string& text = error.Description();
            // rfind with position 0 matches only at the very start, so this is a prefix check. The
            // reason inside the parentheses is left open; only the text on either side of it is
            // fixed.
            EXPECT_EQ(text.rfind("Cannot log in to sql.example.test, port 1533 with Kerberos: "
                                 "there is no Kerberos ticket (",
                                 0),
                      0u)
                << text;
            EXPECT_TRUE(text.ends_with("). Get one with kinit, or log in with a SQL Server login."))
                << text;
        }
        // Asked with the same cache still set: without a ticket no service ticket can be had
        // either, so a problem has to be reported.
        EXPECT_NE(KerberosTicket::ServicePrincipalProblem("MSSQLSvc/db1:1433"), "");
    }
}

// Follows a section through its life. The instance provides a directory and points FREETDSCONF at
// the file in it, Add writes a section and returns an object that holds it, and the end of that
// object takes the section out again.
TEST(PrivateFreeTdsConfTest, SectionsLiveInAPrivateFileWhileHeld) {
    PrivateFreeTdsConf& conf = PrivateFreeTdsConf::Instance();
    namespace fs = std::filesystem;
    const fs::path file = fs::path(conf.Directory()) / "freetds.conf";
    // Has to be an ASSERT, since the next line builds a string from the pointer and a null one
    // would be undefined behaviour.
    ASSERT_NE(std::getenv("FREETDSCONF"), nullptr);
    EXPECT_EQ(std::string(std::getenv("FREETDSCONF")), file.string());
    struct stat status {};
    ASSERT_EQ(::stat(conf.Directory().c_str(), &status), 0);
    // The mask drops the file type bits that st_mode also carries. Mode 0700 keeps other users out
    // of the directory, and so away from the trace written in it.
    EXPECT_EQ(status.st_mode & 0777, 0700u);
    ConnectionRequest request = Kerberos("sql.example.test,1533", kFreeTds);
    request.encrypt = true;
    // Declared outside the block so that the name can still be looked for after the section is
    // gone.
    std::string name;
    {
        const PrivateFreeTdsConf::Section section = conf.Add(request);
        name = section.Name();
        ASSERT_EQ(::stat(file.c_str(), &status), 0);
        EXPECT_EQ(status.st_mode & 0777, 0600u);
        const std::string text = testsupport::ReadWholeFile(file);
        EXPECT_NE(text.find("[" + name + "]\n\thost = sql.example.test\n"), std::string::npos)
            << text;
        // The same line FreeTdsSection writes when it is given a trace path, here with a path
        // inside the private directory.
        EXPECT_NE(text.find("\tdump file = " + conf.Directory() + "/trace\n"), std::string::npos);
        // An equal request gets a section of its own rather than sharing the first. Two
        // connections to one server can then end independently, without one removing the section
        // the other still uses.
        const PrivateFreeTdsConf::Section second = conf.Add(request);
        EXPECT_NE(second.Name(), name);
    }
    // Both section objects ended at the brace above, so the name must be gone from the file.
    EXPECT_EQ(testsupport::ReadWholeFile(file).find(name), std::string::npos);
    // A refused value leaves the file as it was.
    request.caFile = "/ca;x";
    EXPECT_THROW(conf.Add(request), platform::Error);
    EXPECT_EQ(testsupport::ReadWholeFile(file), "");
}

}  // namespace
}  // namespace platform::sqlserver
