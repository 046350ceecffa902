#pragma once

#include <cstdlib>
#include <optional>
#include <string>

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

}  // namespace testsupport
