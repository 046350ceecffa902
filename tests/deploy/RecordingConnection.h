#pragma once

#include <map>
#include <memory>
#include <mutex>
#include <set>
#include <string>
#include <vector>

#include "deploy/DeploymentOptions.h"
#include "platform/ado/Connection.h"

namespace brindle::test {

//! What one scripted server holds and how it misbehaves.
struct ServerState {
    std::set<std::string> databases;
    //! database -> names of its objects of any kind (sysObjects): a name alone for an object of
    //! schema dbo, "[schema].[name]" for one of another schema.
    std::map<std::string, std::set<std::string>> objects;
    //! database -> its schemas besides dbo, guest and those of its objects; CREATE SCHEMA adds
    //! to it. A table or procedure of a schema that is none of these is refused, as the server
    //! refuses it.
    std::map<std::string, std::set<std::string>> schemas;
    //! database -> table (its entry in objects) -> its columns as INFORMATION_SCHEMA.COLUMNS
    //! gives them: name, data type, character length, precision, scale, "YES"/"NO" nullable.
    //! CREATE TABLE fills it from its column list.
    std::map<std::string, std::map<std::string, std::vector<platform::ado::Connection::Row>>>
        columns;
    bool refusesLogin = false;
    //! Behaves as Babelfish for PostgreSQL: names are matched without regard to case, its sys
    //! views and sysobjects give them lower-cased (compared case-sensitively), another
    //! database's sysobjects cannot be read, and DDL is refused outside the connection's own
    //! database. Most errors carry Babelfish's generic number.
    bool babelfish = false;
    //! When not empty, asking which product the server is fails with this message.
    std::string productError;
    //! statement text -> the server's message when it rejects exactly that statement
    std::map<std::string, std::string> rejects;
    //! When set, the server goes away at the statement of exactly this text: that statement and
    //! every later one on any connection to it fail as a lost connection does
    //! (platform::errors::kConnectionLost).
    std::string goesAwayAt;
    bool gone = false;
    //! "database|resource" -> the connection whose session holds that application lock.
    std::map<std::string, const void*> applicationLocks;
};

//! The servers that recording connections talk to, and the log of everything they were asked.
//! An event reads "[connection in use] action", the action being "open <connection string
//! without its password>", "close", or a statement followed by " | parameter" per parameter.
class RecordingWorld {
public:
    //! Held by every call of a connection, so that connections of several threads may share
    //! the world; copying or assigning a world gives the copy a lock of its own.
    struct Lock {
        Lock() = default;
        Lock(const Lock&) {}
        Lock& operator=(const Lock&) { return *this; }
        std::mutex mutex;
    };
    Lock lock;
    std::map<std::string, ServerState> servers;
    //! The only password that the servers accept.
    std::string password = "s3cret;pw";
    std::vector<std::string> events;
    //! The statements of the events, in order, each as its event shows it after the label.
    std::vector<std::string> statements;
    //! The values of one open, password included.
    struct Opened {
        std::string dataSource;
        std::string database;
        std::string userId;
        std::string password;
    };
    //! Every open's values, password included: for checks that they arrived as they were.
    std::vector<Opened> opened;
    //! The same as the connection strings they stand for ("Provider=SQLOLEDB;Data Source=...",
    //! as the run's steps show them, then ";Password=..."): for checks of the whole at a glance.
    std::vector<std::string> openedStrings;
    //! Each time a connection was asked which product it reaches: "[connection in use] server".
    //! Kept apart from the events: real connections ask the server itself, once per open.
    std::vector<std::string> productQueries;
    int connectionsMade = 0;
    int connectionsAlive = 0;

    //! A factory making connections that record into this world.
    ConnectionFactory Factory();
    //! The statements only (no opens or closes), without the connection label.
    std::vector<std::string> Statements() const;
};

//! A Connection that answers existence queries from the world's scripted state, applies
//! creation statements to it, and records every call. It checks what a real server would: a
//! statement on a closed connection, a catalogue that does not exist, a wrong password, an
//! unknown statement shape, or a parameter count that does not match the markers all fail.
class RecordingConnection : public platform::ado::Connection {
public:
    explicit RecordingConnection(RecordingWorld& world);
    ~RecordingConnection() override;

    void Open(const platform::ado::OleDbProperties& properties) override;
    std::unique_ptr<platform::ado::Recordset> Execute(
        const std::string& commandText, const std::vector<std::string>& parameters) override;
    //! Answers the column query of either product from ServerState::columns, and Babelfish's
    //! list of schemas, its DB_ID of a database and its OBJECT_IDs of several names in one row.
    std::vector<Row> Query(const std::string& commandText,
                           const std::vector<std::string>& parameters) override;
    //! Also answers sp_getapplock's batch of one try (ApplicationLock::TryBatch): "0" once the
    //! lock is free or this session's, within the try's wait, else "-1"; and APPLOCK_TEST. The
    //! lock goes with the session (a close, or the connection's end) or sp_releaseapplock.
    void Close() override;
    bool IsOpen() const override { return open_; }
    platform::ado::ServerProduct Product() override;

private:
    std::string InUse() const;
    ServerState& Server();
    bool Answer(const std::string& text, const std::vector<std::string>& parameters);
    //! Logs a statement and checks what every statement must satisfy.
    void Record(const std::string& commandText, const std::vector<std::string>& parameters);
    //! The server's own spelling of `database`, matched as this server matches names; empty when
    //! there is none.
    std::string FindDatabase(const std::string& database);
    //! True when `names` holds `name`, matched as this server matches names.
    bool Holds(const std::set<std::string>& names, const std::string& name) const;
    //! True when a sys view or sysobjects query finds `name` among `names`.
    bool ViewShows(const std::set<std::string>& names, const std::string& name) const;
    //! True when `names` holds `name` in `schema`, matched as this server matches names.
    bool HoldsInSchema(const std::set<std::string>& names, const std::string& schema,
                       const std::string& name) const;
    //! True when `database` (as FindDatabase gives it) has the schema `schema`, whatever its case.
    bool HasSchema(const std::string& database, const std::string& schema);
    //! Throws the server's refusal of an object of `schema` in `database` when it has no such
    //! schema.
    void NeedSchema(const std::string& database, const std::string& schema);
    //! Creates the schema `schema` in `database`; throws when it exists.
    void CreateSchema(const std::string& database, const std::string& schema);
    //! True when OBJECT_ID finds `name`, of two parts ("[schema].[object]"), in `database` (as
    //! FindDatabase gives it; empty: none). Throws for a name of any other shape.
    bool ObjectIdFinds(const std::string& database, const std::string& name);

    //! The answer to a lock try, or nullopt for a batch that is none.
    std::optional<std::string> TryLock(const std::string& commandText);
    //! The answer to APPLOCK_TEST, or nullopt for a batch that is none.
    std::optional<std::string> TestLock(const std::string& commandText);
    //! The entry of ServerState::applicationLocks for `resource` in the current database.
    std::string LockKey(const std::string& resource) const;
    //! Ends every application lock of this session.
    void ReleaseLocks();

    RecordingWorld& world_;
    bool open_ = false;
    std::string server_;
    std::string catalogue_;
};

}  // namespace brindle::test
