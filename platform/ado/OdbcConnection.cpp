/*
 * Implements the ADO-style connection by holding one SqlServerConnection while open and none while
 * closed. Open turns the OLE DB values into a request, picking a data source or a driver on the
 * way, and OpenOdbc passes a ready string instead. Commands go through Require, which throws when
 * nothing is open. The command timeout and the count of past statements live in this object, so
 * they carry over from one open to the next.
 */
#include "platform/ado/OdbcConnection.h"

#include <algorithm>
#include <optional>
#include <utility>

#include "platform/Error.h"
#include "platform/Errors.h"
#include "platform/ado/Recordset.h"
#include "platform/odbc/Environment.h"
#include "platform/sqlserver/SqlServerConnection.h"
#include "platform/sqlserver/SqlServerDriver.h"

namespace platform::ado {
namespace {

// Everything the run reads from a result is whether it had a row; the statement itself is
// already gone, so nothing stays open on the connection.
class OdbcRecordset final : public Recordset {
public:
    explicit OdbcRecordset(bool eof) : eof_(eof) {}
    // Fixed at construction, so it can still be asked after the connection has closed.
    bool Eof() const override { return eof_; }

private:
    bool eof_;
};

}  // namespace

OdbcConnection::OdbcConnection() = default;

OdbcConnection::OdbcConnection(Settings settings) : settings_(std::move(settings)) {}

// Defined here, where SqlServerConnection is a complete type; the header just declares it, and
// unique_ptr cannot delete an incomplete type.
OdbcConnection::~OdbcConnection() = default;

void OdbcConnection::Open(const OleDbProperties& properties) {
    // Checked first, so a second Open leaves the connection in use untouched.
    if (connection_) {
        throw platform::Error(errors::kObjectOpen, errors::kObjectOpenText);
    }
    // Told in the words that callers of the component and brindle-cli have always seen.
    if (properties.dataSource.empty()) {
        throw platform::Error(errors::kInvalidArgument,
                              "The connection string is not valid: the Data Source is empty.");
    }
    const platform::odbc::Environment environment;
    // Stays empty when data sources are not asked for or none matches; the Data Source is then
    // handled as a server and a driver is chosen from those installed.
    std::optional<platform::odbc::Environment::DataSource> source;
    if (settings_.dataSources) {
        for (auto& each : environment.DataSources()) {
            if (platform::sqlserver::ServerTarget::NamesDataSource(properties.dataSource,
                                                                   each.name)) {
                source = std::move(each);
                break;
            }
        }
    }
    // A matched data source brings its own driver, and ChooseDriver is then not called at all.
    platform::sqlserver::ConnectionRequest request = ToConnectionRequest(
        properties,
        source ? source->driver : platform::sqlserver::ChooseDriver(environment.Drivers()),
        source ? source->name : std::string());
    settings_.security.ApplyTo(request);
    // Must follow ApplyTo, which works on the same request: the test is on the user as it stands
    // after that step, and the assignment replaces any earlier value of the flag.
    request.integratedSecurity = settings_.integratedWhenNoUser && request.user.empty();
    // The member is set once the constructor has returned, so a failed connect or login leaves
    // this object closed and Open can be tried again.
    connection_ =
        std::make_unique<platform::sqlserver::SqlServerConnection>(request, kConnectTimeout);
    connection_->SetQueryTimeout(commandTimeout_);
}

// The string goes on as given: settings_ plays no part here, so its security and data source
// choices do not apply.
void OdbcConnection::OpenOdbc(const std::string& odbcConnectionString) {
    if (connection_) {
        throw platform::Error(errors::kObjectOpen, errors::kObjectOpenText);
    }
    connection_ =
        platform::sqlserver::SqlServerConnection::OpenOdbc(odbcConnectionString, kConnectTimeout);
    connection_->SetQueryTimeout(commandTimeout_);
}

// The reference is good until Close destroys the connection, so callers use it at once and do not
// keep it.
platform::sqlserver::SqlServerConnection& OdbcConnection::Require() {
    if (!connection_) {
        throw platform::Error(errors::kObjectClosed, errors::kObjectClosedText);
    }
    return *connection_;
}

std::unique_ptr<Recordset> OdbcConnection::Execute(const std::string& commandText,
                                                   const std::vector<std::string>& parameters) {
    const platform::sqlserver::SqlServerConnection::Parameters values(parameters.begin(),
                                                                      parameters.end());
    // HasRow has finished before the Recordset is made, which carries the negated answer and no
    // link to the connection.
    return std::make_unique<OdbcRecordset>(!Require().HasRow(commandText, values));
}

std::vector<Connection::Row> OdbcConnection::Query(const std::string& commandText,
                                                   const std::vector<std::string>& parameters) {
    const platform::sqlserver::SqlServerConnection::Parameters values(parameters.begin(),
                                                                      parameters.end());
    return Require().Query(commandText, values);
}

void OdbcConnection::Close() {
    if (connection_) {
        // The count goes with the connection, so it is added up before the reset. Three
        // statements, a Close, an Open and two more make StatementCount give 5.
        closedStatements_ += connection_->StatementCount();
        connection_.reset();
    }
}

bool OdbcConnection::IsOpen() const {
    return connection_ != nullptr;
}

ServerProduct OdbcConnection::Product() {
    return Require().Product();
}

void OdbcConnection::SetCommandTimeout(std::chrono::seconds timeout) {
    // A timeout of -5 s is stored as 0, no limit. It is kept while closed too, and the next Open
    // or OpenOdbc hands it on.
    commandTimeout_ = std::max(timeout, std::chrono::seconds(0));
    if (connection_) {
        connection_->SetQueryTimeout(commandTimeout_);
    }
}

std::uint64_t OdbcConnection::StatementCount() const noexcept {
    return closedStatements_ + (connection_ ? connection_->StatementCount() : 0);
}

}  // namespace platform::ado
