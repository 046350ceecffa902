#pragma once

#include <map>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include "deploy/DeploymentOptions.h"
#include "platform/ado/Connection.h"

namespace brindle::test {

//! What one scripted server holds and how it misbehaves.
struct ServerState {
    std::set<std::string> databases;
    //! database -> names of its objects of any kind (sysObjects)
    std::map<std::string, std::set<std::string>> objects;
    bool refusesLogin = false;
    //! statement text -> the server's message when it rejects exactly that statement
    std::map<std::string, std::string> rejects;
};

//! The servers that recording connections talk to, and the log of everything they were asked.
//! An event reads "[connection in use] action", the action being "open <connection string
//! without its password>", "close", or a statement followed by " | parameter" per parameter.
class RecordingWorld {
  public:
    std::map<std::string, ServerState> servers;
    //! The only password that the servers accept.
    std::string password = "s3cret;pw";
    std::vector<std::string> events;
    //! Every connection string as opened, password included: for checks that it arrived.
    std::vector<std::string> openedStrings;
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

    void Open(const std::string& connectionString) override;
    std::unique_ptr<platform::ado::Recordset> Execute(
        const std::string& commandText, const std::vector<std::string>& parameters) override;
    void Close() override;
    bool IsOpen() const override { return open_; }

  private:
    std::string InUse() const;
    ServerState& Server();
    bool Answer(const std::string& text, const std::vector<std::string>& parameters);

    RecordingWorld& world_;
    bool open_ = false;
    std::string server_;
    std::string catalogue_;
};

//! Splits an OLE DB connection string into its keys and values, reading it positionally as the
//! real connection does.
std::map<std::string, std::string> ParseConnectionString(const std::string& text);

}  // namespace brindle::test
