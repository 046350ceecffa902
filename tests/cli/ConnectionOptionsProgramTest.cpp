// The connection options and refusals that both command lines share, run as a user types them,
// without a server: every case here is refused before anything is sent (the ticket check, the
// login values, the server text, the CA file), with the same message from both programs.

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "platform/ExitStatus.h"
#include "tests/support/ProgramRun.h"
#include "tests/support/TemporaryDirectory.h"

namespace {

using testsupport::ProgramResult;
using testsupport::ShellQuoted;

class ConnectionOptionsProgramTest : public ::testing::Test {
protected:
    void SetUp() override {
        std::ofstream(file_) << "<Objects><Database name=\"Sales\"/></Objects>\n";
    }

    // Both programs with `arguments`, an empty credential cache and `password` in each one's
    // password variable; the deploy's result line and varnel-cli's errors say the same.
    std::pair<ProgramResult, ProgramResult> Both(const std::vector<std::string>& arguments,
                                                 const std::string& password = {}) {
        const std::string cache = "FILE:" + (directory_.Path() / "no-ticket").string();
        const auto prefix = [&](const char* variable) {
            std::string text =
                "env -u VARNEL_PASSWORD -u BRINDLE_PASSWORD KRB5CCNAME=" + ShellQuoted(cache);
            if (!password.empty()) {
                text += std::string(" ") + variable + "=" + ShellQuoted(password);
            }
            return text + " setsid -w";
        };
        std::vector<std::string> varnel = arguments;
        varnel.insert(varnel.end(), {"--database", "Sales"});
        std::vector<std::string> brindle = arguments;
        brindle.insert(brindle.end(), {"--file", file_.string()});
        return {testsupport::RunProgram(prefix("VARNEL_PASSWORD"), VARNEL_CLI, varnel,
                                        directory_.Path()),
                testsupport::RunProgram(prefix("BRINDLE_PASSWORD"), BRINDLE_CLI, brindle,
                                        directory_.Path())};
    }

    testsupport::TemporaryDirectory directory_{"connection-options-test"};
    std::filesystem::path file_ = directory_.Path() / "objects.xml";
};

TEST_F(ConnectionOptionsProgramTest, RefusedBeforeAnythingIsSentWithOneMessage) {
    struct Case {
        const char* what;
        std::vector<std::string> arguments;
        std::string password;
        std::string message;
        // The same in both tools: a refused value is a wrong command line, a missing ticket a
        // login that cannot be made.
        int status = platform::exit_status::kUsage;
    };
    const std::string longPassword(129, 'p');
    const std::vector<Case> cases = {
        {"no Kerberos ticket",
         {"--server", "127.0.0.1,1"},
         "",
         "Cannot log in to 127.0.0.1, port 1 with Kerberos: there is no Kerberos ticket (",
         platform::exit_status::kNoConnection},
        {"no Kerberos ticket, the end",
         {"--server", "127.0.0.1,1"},
         "",
         "). Get one with kinit, or log in with a SQL Server login.",
         platform::exit_status::kNoConnection},
        {"two ports",
         {"--server", "127.0.0.1,14331,14333", "--user", "ann"},
         "pw",
         "The server name \"127.0.0.1,14331,14333\" has more than one port; give one port after "
         "one comma."},
        {"a Windows login with a password",
         {"--server", "127.0.0.1,1", "--user", "EXAMPLE\\ann"},
         "pw",
         "The login name \"EXAMPLE\\ann\" has the form DOMAIN\\name, which would be sent as a "
         "Windows (NTLM) login, not as the SQL Server login asked for. To log in as a Windows "
         "account, get a Kerberos ticket with kinit and leave out the login name (--user)."},
        {"a login over 128 characters",
         {"--server", "127.0.0.1,1", "--user", std::string(129, 'u')},
         "pw",
         "The login name is longer than 128 characters (it has 129), which SQL Server does not "
         "take."},
        {"a password over 128 characters",
         {"--server", "127.0.0.1,1", "--user", "ann"},
         longPassword,
         "The password is longer than 128 characters, which SQL Server does not take."},
        {"a CA file that cannot be read",
         {"--server", "127.0.0.1,1", "--user", "ann", "--encrypt", "--ca-file",
          "/nonexistent/ca.pem"},
         "pw",
         "The CA file \"/nonexistent/ca.pem\" cannot be read: No such file or directory."},
        {"another name in the certificate, with FreeTDS",
         {"--server", "127.0.0.1,1", "--user", "ann", "--encrypt", "--host-name-in-certificate",
          "sql.example.test"},
         "pw",
         "The FreeTDS driver checks the server's certificate against the server name as typed "
         "(\"127.0.0.1\"), and cannot check it against \"sql.example.test\"; connect by the name "
         "the certificate is issued for, or use Microsoft's ODBC Driver 18."},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const auto [varnel, brindle] = Both(c.arguments, c.password);
        EXPECT_EQ(varnel.status, c.status) << varnel.err;
        EXPECT_NE(varnel.err.find(c.message), std::string::npos) << varnel.err;
        EXPECT_EQ(brindle.status, c.status) << brindle.err << brindle.out;
        EXPECT_NE(brindle.out.find(c.message), std::string::npos) << brindle.out;
        for (const std::string& text : {varnel.err, varnel.out, brindle.err, brindle.out}) {
            EXPECT_EQ(text.find(longPassword), std::string::npos);
        }
    }
}

TEST_F(ConnectionOptionsProgramTest, TrustingTheCertificateIsSaidOnEveryRun) {
    const auto [varnel, brindle] =
        Both({"--server", "127.0.0.1,1", "--user", "ann", "--trust-server-certificate"}, "pw");
    const std::string warning =
        ": warning: --trust-server-certificate: the server's certificate is not checked; anyone "
        "who can answer on the server's address can read and change the session\n";
    EXPECT_EQ(varnel.err.rfind("varnel-cli" + warning, 0), 0u) << varnel.err;
    EXPECT_EQ(brindle.err.rfind("brindle-cli" + warning, 0), 0u) << brindle.err;
}

// One definition of the options: both programs' help gives each the same text, and says that
// only --encrypt checks the certificate.
TEST_F(ConnectionOptionsProgramTest, BothHelpsDescribeTheOptionsAlike) {
    const ProgramResult varnel =
        testsupport::RunProgram("", VARNEL_CLI, {"--help"}, directory_.Path());
    const ProgramResult brindle =
        testsupport::RunProgram("", BRINDLE_CLI, {"--help"}, directory_.Path());
    ASSERT_EQ(varnel.status, 0);
    ASSERT_EQ(brindle.status, 0);
    // The help with its line breaks and runs of blanks folded, as it would read on one line.
    const auto flat = [](const std::string& help) {
        std::string text;
        for (const char c : help) {
            const bool blank = c == ' ' || c == '\n';
            if (!(blank && !text.empty() && text.back() == ' ')) {
                text += blank ? ' ' : c;
            }
        }
        return text;
    };
    // An option's entry, from its line to the next option's line, folded; its end is its
    // description's end, after the Needs and Excludes that differ between the programs.
    const auto entry = [&flat](const std::string& help, const std::string& option) {
        const auto start = help.find("\n  " + option + " ");
        if (start == std::string::npos) {
            return std::string();
        }
        const auto end = help.find("\n  -", start + 1);
        return flat(help.substr(start, end == std::string::npos ? std::string::npos : end - start));
    };
    for (const char* option : {"--encrypt", "--trust-server-certificate", "--ca-file",
                               "--host-name-in-certificate", "--server-spn"}) {
        SCOPED_TRACE(option);
        const std::string text = entry(varnel.out, option);
        ASSERT_GT(text.size(), 60u) << text;
        EXPECT_TRUE(entry(brindle.out, option).ends_with(text.substr(text.size() - 60)))
            << text << "\n"
            << entry(brindle.out, option);
    }
    for (const std::string& help : {varnel.out, brindle.out}) {
        EXPECT_NE(flat(help).find("Only --encrypt checks the certificate"), std::string::npos);
    }
}

}  // namespace
