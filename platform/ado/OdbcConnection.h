#pragma once

#include <chrono>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "platform/ado/Connection.h"
#include "platform/sqlserver/ConnectionString.h"

namespace platform::sqlserver {
class SqlServerConnection;
}

namespace platform::ado {

//! The ADO-style Connection over the shared SQL Server connection. Open takes the values of an
//! OLE DB connection string (OleDbProperties), reads the Data Source as
//! platform::sqlserver::ServerTarget reads server text (never as an ODBC data source name unless
//! Settings::dataSources: an OLE DB Data Source is a server), picks the first installed of
//! platform::sqlserver::kPreferredDrivers and connects within a 15 s login timeout. Each Execute
//! runs under a command timeout (30 s unless set) and reads its whole result before it returns, so
//! no cursor stays open between commands. Every failure throws platform::Error with the driver's or
//! server's message; neither the connection string nor the password is kept or put in a message.
class OdbcConnection final : public Connection {
public:
    //! The command timeout used unless set otherwise.
    static constexpr std::chrono::seconds kDefaultCommandTimeout{30};
    //! The connect timeout of Open.
    static constexpr std::chrono::seconds kConnectTimeout{15};

    //! What a command-line user asks of every connection, beyond what the OLE DB values say.
    //! The defaults are the component's: the values alone.
    struct Settings {
        //! Encryption, the certificate check and the service principal.
        platform::sqlserver::ConnectionSecurity security;
        //! An empty User Id logs in as the user who runs the program (Kerberos) instead of being
        //! refused.
        bool integratedWhenNoUser = false;
        //! A Data Source that names an ODBC data source (ServerTarget::NamesDataSource) reaches
        //! that data source, with its own driver and settings.
        bool dataSources = false;
    };

    OdbcConnection();
    explicit OdbcConnection(Settings settings);
    ~OdbcConnection() override;

    //! Opens what `properties` describe, as above. Throws platform::Error when already open
    //! (kObjectOpen), when the Data Source is empty or is server text that ServerTarget refuses,
    //! when no SQL Server driver is installed, when the driver cannot carry one of the values, or
    //! when the connection or login fails.
    void Open(const OleDbProperties& properties) override;
    //! Opens a complete ODBC connection string as given (any driver), under the same timeouts.
    void OpenOdbc(const std::string& odbcConnectionString);
    //! Runs `commandText` with `parameters` bound as text to its `?` markers. The Recordset's Eof
    //! is true when the first result set has no row or there is none. Results after the first are
    //! read too, so an error in a later statement of a batch is thrown, not lost. Throws
    //! platform::Error (kObjectClosed) when not open.
    std::unique_ptr<Recordset> Execute(const std::string& commandText,
                                       const std::vector<std::string>& parameters = {}) override;
    //! Runs `commandText` as Execute does and returns the rows of its first result.
    std::vector<Row> Query(const std::string& commandText,
                           const std::vector<std::string>& parameters = {}) override;
    //! Closes the connection; does nothing when not open; never throws.
    void Close() override;
    bool IsOpen() const override;
    //! The product of the open connection, asked once per open (see
    //! platform::sqlserver::SqlServerConnection::Product). Throws platform::Error (kObjectClosed)
    //! when not open.
    ServerProduct Product() override;

    //! The time one command may run before it fails (0: no limit; negative counts as 0); default 30
    //! s.
    void SetCommandTimeout(std::chrono::seconds timeout);
    std::chrono::seconds CommandTimeout() const noexcept { return commandTimeout_; }
    //! The statements sent to servers by this object, over all its opens.
    std::uint64_t StatementCount() const noexcept;

private:
    platform::sqlserver::SqlServerConnection& Require();

    Settings settings_;
    std::unique_ptr<platform::sqlserver::SqlServerConnection> connection_;
    std::chrono::seconds commandTimeout_ = kDefaultCommandTimeout;
    std::uint64_t closedStatements_ = 0;
};

}  // namespace platform::ado
