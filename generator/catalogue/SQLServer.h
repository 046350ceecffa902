#pragma once

#include <functional>
#include <string>

namespace varnel {

class Databases;

//! A catalogue's server object: the entry point to a database server's schema.
//! The connection ends no later than when this object and the objects it handed out are released.
class SQLServer {
public:
    virtual ~SQLServer() = default;
    //! Whether Connect uses the identity of the user who runs the program.
    virtual void SetLoginSecure(bool secure) = 0;
    virtual bool LoginSecure() const = 0;
    //! Connects to `serverName` as typed (host, host\instance, host,port, or a data source name).
    //! `login` and `password` are used only when LoginSecure is false.
    //! Throws platform::Error with the server's number and message when the connection fails.
    virtual void Connect(const std::string& serverName, const std::string& login = "",
                         const std::string& password = "") = 0;
    //! The server's databases. Only valid after Connect.
    virtual varnel::Databases& Databases() = 0;
    //! Asked, while the catalogue waits for another run to finish with a database, whether to
    //! go on waiting; false ends the wait with platform::errors::kWaitStopped. A catalogue that
    //! never waits ignores it.
    virtual void SetKeepWaiting(std::function<bool()> keepWaiting) {
        static_cast<void>(keepWaiting);
    }
    //! Tells the catalogue that the run is over, however it ended: it lets go of what it held
    //! for the run (a live server, the database's procedure lock). Never throws.
    virtual void EndRun() noexcept {}
};

}  // namespace varnel
