#pragma once

#include <cstdlib>
#include <optional>
#include <string>
#include <utility>

#include "platform/sqlserver/ServerTarget.h"

namespace testsupport {

//! The SQL Server (or Babelfish) that every integration suite of both tools runs against, named
//! by one set of environment variables, as a user would name it to the tools:
//!   SQLSERVER_TEST_SERVER    the server text as typed: host, host,port, host\instance
//!   SQLSERVER_TEST_USER      a SQL Server login that may create databases
//!   SQLSERVER_TEST_PASSWORD  its password
struct TestServer {
    static constexpr const char* kServerVariable = "SQLSERVER_TEST_SERVER";
    static constexpr const char* kUserVariable = "SQLSERVER_TEST_USER";
    static constexpr const char* kPasswordVariable = "SQLSERVER_TEST_PASSWORD";
    //! What a skipped suite says.
    static constexpr const char* kSkipMessage =
        "Set SQLSERVER_TEST_SERVER, SQLSERVER_TEST_USER and SQLSERVER_TEST_PASSWORD to a SQL "
        "Server login that may create databases to run the integration tests.";

    std::string server;
    std::string user;
    std::string password;

    //! The server named by the environment; nullopt when any of the three is unset or empty.
    static std::optional<TestServer> FromEnvironment() {
        const auto value = [](const char* name) -> std::optional<std::string> {
            const char* text = std::getenv(name);
            if (text == nullptr || *text == '\0') {
                return std::nullopt;
            }
            return std::string(text);
        };
        auto server = value(kServerVariable);
        auto user = value(kUserVariable);
        auto password = value(kPasswordVariable);
        if (!server || !user || !password) {
            return std::nullopt;
        }
        return TestServer{*server, *user, *password};
    }

    //! The server as "host,port", the form with the port spelled out.
    std::string WithPort() const {
        const auto target = platform::sqlserver::ServerTarget::Parse(server);
        const auto port = target.TcpPort();
        std::string text = target.host;
        if (!target.instance.empty()) {
            text += "\\" + target.instance;
        }
        return port ? text + "," + std::to_string(*port) : text;
    }

    //! The server as a plain "host" where that reaches it (SQL Server's port 1433, or a named
    //! instance), else the text as given.
    std::string HostOnly() const {
        const auto target = platform::sqlserver::ServerTarget::Parse(server);
        if (target.TcpPort() &&
            *target.TcpPort() != platform::sqlserver::ServerTarget::kDefaultPort) {
            return server;
        }
        return target.instance.empty() ? target.host : target.host + "\\" + target.instance;
    }
};

//! The second server of the integration suites: one that takes Kerberos logins of a realm and
//! takes TDS logins only over TLS, with a certificate from a CA of its own. Named by:
//!   SQLSERVER_TEST_KERBEROS_SERVER     the server by the name its certificate and its service
//!                                      principal are for, e.g. sql.example.test,1533
//!   SQLSERVER_TEST_KERBEROS_ADDRESS    the same server by an address that has no service
//!                                      principal, e.g. 127.0.0.1,1533
//!   SQLSERVER_TEST_KERBEROS_SPN        its service principal, e.g. MSSQLSvc/sql.example.test:1533
//!   SQLSERVER_TEST_KERBEROS_PRINCIPAL  a principal with a login that may create databases, and
//!   SQLSERVER_TEST_KERBEROS_PASSWORD   its password (for kinit)
//!   SQLSERVER_TEST_KERBEROS_NOLOGIN_PRINCIPAL / _NOLOGIN_PASSWORD
//!                                      a principal of the realm with no login on the server
//!   SQLSERVER_TEST_CA_FILE             the PEM file of the CA that signed its certificate
//!   SQLSERVER_TEST_TLS_USER / SQLSERVER_TEST_TLS_PASSWORD
//!                                      a SQL Server login on it, which logs in only over TLS
//! Tests run kinit into a credential cache of their own (KRB5CCNAME), never the default one.
struct KerberosTestServer {
    //! What a skipped suite says.
    static constexpr const char* kSkipMessage =
        "Set SQLSERVER_TEST_KERBEROS_SERVER and the other SQLSERVER_TEST_KERBEROS_* variables, "
        "SQLSERVER_TEST_CA_FILE and SQLSERVER_TEST_TLS_USER/PASSWORD to a Kerberos- and "
        "TLS-enabled server to run the Kerberos and TLS integration tests.";

    std::string server;
    std::string address;
    std::string spn;
    std::string principal;
    std::string password;
    std::string noLoginPrincipal;
    std::string noLoginPassword;
    std::string caFile;
    std::string tlsUser;
    std::string tlsPassword;

    //! The server named by the environment; nullopt when any of the variables is unset or empty.
    static std::optional<KerberosTestServer> FromEnvironment() {
        KerberosTestServer named;
        const std::pair<const char*, std::string*> variables[] = {
            {"SQLSERVER_TEST_KERBEROS_SERVER", &named.server},
            {"SQLSERVER_TEST_KERBEROS_ADDRESS", &named.address},
            {"SQLSERVER_TEST_KERBEROS_SPN", &named.spn},
            {"SQLSERVER_TEST_KERBEROS_PRINCIPAL", &named.principal},
            {"SQLSERVER_TEST_KERBEROS_PASSWORD", &named.password},
            {"SQLSERVER_TEST_KERBEROS_NOLOGIN_PRINCIPAL", &named.noLoginPrincipal},
            {"SQLSERVER_TEST_KERBEROS_NOLOGIN_PASSWORD", &named.noLoginPassword},
            {"SQLSERVER_TEST_CA_FILE", &named.caFile},
            {"SQLSERVER_TEST_TLS_USER", &named.tlsUser},
            {"SQLSERVER_TEST_TLS_PASSWORD", &named.tlsPassword},
        };
        for (const auto& [name, value] : variables) {
            const char* text = std::getenv(name);
            if (text == nullptr || *text == '\0') {
                return std::nullopt;
            }
            *value = text;
        }
        return named;
    }
};

}  // namespace testsupport
