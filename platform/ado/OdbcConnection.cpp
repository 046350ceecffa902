#include "platform/ado/OdbcConnection.h"

#include <cstring>

#include "platform/Error.h"
#include "platform/ado/Recordset.h"
#include "platform/odbc/Connection.h"
#include "platform/odbc/OdbcError.h"
#include "platform/odbc/OleDbConnectionString.h"
#include "platform/odbc/SqlServerTarget.h"
#include "platform/odbc/Statement.h"

namespace platform::ado {
namespace {

// Everything the run reads from a result is whether it had a row; the statement itself is
// already gone, so nothing stays open on the connection.
class OdbcRecordset final : public Recordset {
public:
    explicit OdbcRecordset(bool eof) : eof_(eof) {}
    bool Eof() const override { return eof_; }

private:
    bool eof_;
};

void Wipe(std::string& text) noexcept {
    if (!text.empty()) {
        explicit_bzero(text.data(), text.size());
    }
    text.clear();
}

}  // namespace

OdbcConnection::OdbcConnection() : connection_(std::make_unique<platform::odbc::Connection>()) {
    connection_->SetLoginTimeout(kConnectTimeout);
    connection_->SetQueryTimeout(commandTimeout_);
}

OdbcConnection::~OdbcConnection() = default;

void OdbcConnection::Open(const std::string& connectionString) {
    if (connection_->IsConnected()) {
        throw platform::Error(platform::odbc::errors::kObjectOpen, platform::odbc::kObjectOpenText);
    }
    platform::odbc::SqlServerTarget target =
        platform::odbc::ParseOleDbConnectionString(connectionString);
    std::string odbcString;
    try {
        const platform::odbc::Environment environment;
        odbcString = platform::odbc::BuildSqlServerConnectionString(
            target, platform::odbc::ChooseSqlServerDriver(environment.Drivers()));
    } catch (...) {
        Wipe(target.password);
        throw;
    }
    Wipe(target.password);
    try {
        OpenOdbc(odbcString);
    } catch (...) {
        Wipe(odbcString);
        throw;
    }
    Wipe(odbcString);
}

void OdbcConnection::OpenOdbc(const std::string& odbcConnectionString) {
    if (connection_->IsConnected()) {
        throw platform::Error(platform::odbc::errors::kObjectOpen, platform::odbc::kObjectOpenText);
    }
    product_.reset();
    connection_->Connect(odbcConnectionString);
}

std::unique_ptr<Recordset> OdbcConnection::Execute(const std::string& commandText,
                                                   const std::vector<std::string>& parameters) {
    if (!connection_->IsConnected()) {
        throw platform::Error(platform::odbc::errors::kObjectClosed,
                              platform::odbc::kObjectClosedText);
    }
    const platform::odbc::Parameters values(parameters.begin(), parameters.end());
    platform::odbc::Statement statement = connection_->Execute(commandText, values);
    // The first result with columns is the recordset, as ADO gives it; later results are read
    // too, so that a failing later statement of a batch is reported rather than lost.
    bool found = false;
    bool eof = true;
    do {
        if (!found && statement.ColumnCount() > 0) {
            found = true;
            eof = !statement.Fetch();
        }
    } while (statement.NextResult());
    return std::make_unique<OdbcRecordset>(eof);
}

void OdbcConnection::Close() {
    connection_->Disconnect();
    product_.reset();
}

bool OdbcConnection::IsOpen() const {
    return connection_->IsConnected();
}

ServerProduct OdbcConnection::Product() {
    if (!product_) {
        product_ =
            Execute(kProductQuery)->Eof() ? ServerProduct::SqlServer : ServerProduct::Babelfish;
    }
    return *product_;
}

void OdbcConnection::SetCommandTimeout(std::chrono::seconds timeout) {
    commandTimeout_ = timeout;
    connection_->SetQueryTimeout(timeout);
}

std::uint64_t OdbcConnection::StatementCount() const noexcept {
    return connection_->StatementCount();
}

}  // namespace platform::ado
