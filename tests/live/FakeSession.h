#pragma once

#include <algorithm>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "generator/live/Connector.h"
#include "generator/live/Session.h"
#include "platform/Error.h"
#include "platform/Errors.h"

namespace varnel::live::testing {

//! A Session that answers queries from canned rows per database and records every statement,
//! with the database it ran in, so that tests see exactly what would reach a server.
class FakeSession : public Session {
public:
    struct Sent {
        std::string database;
        std::string sql;
    };
    //! The rows each query gives, per database and query text.
    std::map<std::string, std::map<std::string, std::vector<Row>>> answers;
    //! Databases that UseDatabase refuses, with the error it throws.
    std::function<void(const std::string& database)> onUse;
    //! Called for each Execute before it is recorded as succeeded; may throw.
    std::function<void(const std::string& sql)> onExecute;
    std::vector<Sent> sent;
    std::string current;
    //! The product the session reports.
    platform::sqlserver::ServerProduct product = platform::sqlserver::ServerProduct::SqlServer;

    void UseDatabase(const std::string& database) override {
        // As OdbcSession: the empty name is no database, even before any switch.
        if (database.empty()) {
            throw platform::errors::UnknownDatabase(database);
        }
        if (database == current) {
            return;
        }
        sent.push_back({database, "USE"});
        if (onUse) {
            onUse(database);
        }
        current = database;
    }
    //! What the tries for an application lock (sp_getapplock) answer, in turn, the last one
    //! again and again; none: "0", granted.
    std::vector<std::string> lockAnswers;
    //! How many questions whether the lock is free (APPLOCK_TEST) find it held.
    std::size_t lockHeldForTests = 0;

    std::vector<Row> Query(const std::string& sql) override {
        sent.push_back({current, sql});
        if (sql.rfind("SELECT APPLOCK_TEST(", 0) == 0) {
            return {{lockTests++ < lockHeldForTests ? "0" : "1"}};
        }
        if (sql.find("EXEC @status = sp_getapplock") != std::string::npos) {
            const std::size_t tries = lockTries++;
            if (lockAnswers.empty()) {
                return {{"0"}};
            }
            return {{lockAnswers[std::min(tries, lockAnswers.size() - 1)]}};
        }
        return answers[current][sql];
    }
    std::size_t lockTries = 0;
    std::size_t lockTests = 0;
    void Execute(const std::string& sql) override {
        sent.push_back({current, sql});
        if (onExecute) {
            onExecute(sql);
        }
    }
    std::uint64_t StatementCount() const override { return sent.size(); }
    platform::sqlserver::ServerProduct Product() override { return product; }
};

//! A Connector with configurable data sources and drivers that hands out one FakeSession and
//! remembers the request it was given, and the connection string the shared builder makes of it.
class FakeConnector : public Connector {
public:
    std::vector<DataSource> dataSources;
    std::vector<std::string> drivers{"FreeTDS"};
    std::shared_ptr<FakeSession> session = std::make_shared<FakeSession>();
    std::function<void(const std::string&)> onOpen;
    std::string connectionString;

    std::vector<DataSource> DataSources() override { return dataSources; }
    std::vector<std::string> Drivers() override { return drivers; }
    std::shared_ptr<Session> Open(const platform::sqlserver::ConnectionRequest& request) override {
        connectionString = platform::sqlserver::BuildConnectionString(request).Reveal();
        if (onOpen) {
            onOpen(connectionString);
        }
        return session;
    }
};

}  // namespace varnel::live::testing
