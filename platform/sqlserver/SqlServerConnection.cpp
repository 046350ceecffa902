/*
 * Opens a connection through an ODBC driver, runs statements on it and rewords driver errors so
 * that they say what failed. The public constructor goes through Open, which prepares the request
 * and connects, and may call it a second time with encryption for the whole session. Query, HasRow
 * and Execute hand Run a function that reads the results; Run logs the statement, executes it and
 * translates timeouts and lost connections. UseDatabase goes to the driver directly but shares the
 * log and ThrowIfLost.
 */
#include "platform/sqlserver/SqlServerConnection.h"

#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <optional>

#include "platform/Error.h"
#include "platform/Errors.h"
#include "platform/SqlName.h"
#include "platform/odbc/DriverConnection.h"
#include "platform/odbc/OdbcError.h"
#include "platform/odbc/Statement.h"
#include "platform/sqlserver/ConnectFailure.h"
#include "platform/sqlserver/KerberosTicket.h"
#include "platform/sqlserver/PrivateFreeTdsConf.h"
#include "platform/sqlserver/SqlServerDriver.h"
#include "platform/sqlserver/StatementLog.h"

namespace platform::sqlserver {
namespace {

bool IsTimeout(const platform::odbc::OdbcError& error) {
    return error.SqlState() == "HYT00" || error.SqlState() == "HYT01";
}

// Cuts at the first line break, then at 60 bytes: a line of 61 is shown as its first 60 and "...".
// A statement cut only at a line break gets no dots.
std::string FirstLine(std::string_view sql) {
    std::string_view line = sql.substr(0, sql.find_first_of("\r\n"));
    constexpr std::size_t kShown = 60;
    return line.size() > kShown ? std::string(line.substr(0, kShown)) + "..." : std::string(line);
}

// A server that takes logins only over TLS, yet says in its pre-login answer that it wants none
// (Babelfish with hostssl lines) refuses a login that was encrypted alone with these words.
bool RefusedForPlainSession(std::string_view text) {
    // Both phrases are required, since pg_hba.conf is also named in refusals that encryption would
    // not cure.
    return text.find("pg_hba.conf") != std::string_view::npos &&
           text.find("SSL off") != std::string_view::npos;
}

}  // namespace

SqlServerConnection::SqlServerConnection()
    : connection_(std::make_unique<platform::odbc::DriverConnection>()) {
    connection_->SetQueryTimeout(kDefaultQueryTimeout);
}

void SqlServerConnection::Open(const ConnectionRequest& request,
                               std::chrono::seconds loginTimeout) {
    // FreeTDS would only say that the handshake failed.
    if (!request.caFile.empty() && ::access(request.caFile.c_str(), R_OK) != 0) {
        throw platform::Error(
            errors::kBadConnectionText,
            "The CA file \"" + request.caFile + "\" cannot be read: " + std::strerror(errno) + ".");
    }
    std::optional<PrivateFreeTdsConf::Section> section;
    std::uint64_t traceStart = 0;
    // The section comes before the connection string, which carries its name, and lives until Open
    // returns, so it is there during Connect. The trace size is taken before connecting, so that a
    // failure is described from this attempt's part of the trace.
    if (NeedsFreeTdsSection(request)) {
        section.emplace(PrivateFreeTdsConf::Instance().Add(request));
        traceStart = PrivateFreeTdsConf::Instance().TraceSize();
    }
    const SecretText text =
        BuildConnectionString(request, section ? std::string_view(section->Name()) : "");
    // The driver would only say that the connection failed.
    std::string principal;
    if (request.integratedSecurity && !request.target.IsDataSource()) {
        principal = KerberosTicket::RequirePrincipal(request.target.Shown());
    }
    try {
        connection_->Connect(text.Reveal());
    } catch (const platform::odbc::OdbcError& failure) {
        throw DescribeConnectFailure(
            request, failure, loginTimeout, principal,
            section ? PrivateFreeTdsConf::Instance().TraceSince(traceStart) : std::string());
    }
}

SqlServerConnection::SqlServerConnection(const ConnectionRequest& request,
                                         std::chrono::seconds loginTimeout)
    : SqlServerConnection() {
    server_ = request.target.Shown();
    connection_->SetLoginTimeout(loginTimeout);
    try {
        Open(request, loginTimeout);
    } catch (const platform::Error& failure) {
        // Asked for nothing, a session is encrypted whole when the server wants it so, as
        // Microsoft's drivers do; the certificate is then as unchecked as for the login alone.
        if (request.encrypt || request.trustServerCertificate || request.target.IsDataSource() ||
            !RefusedForPlainSession(failure.Description())) {
            throw;
        }
        // Works on a copy, so the caller's request keeps its settings. The field to set depends on
        // the driver. The second Open runs inside the handler, outside the try block, so its
        // failure leaves the constructor and there is no third attempt.
        ConnectionRequest whole = request;
        if (KindOfDriver(request.driver) == DriverKind::FreeTds) {
            whole.trustServerCertificate = true;
        } else {
            whole.encrypt = true;
        }
        Open(whole, loginTimeout);
    }
}

std::unique_ptr<SqlServerConnection> SqlServerConnection::OpenOdbc(
    std::string_view connectionString, std::chrono::seconds loginTimeout) {
    // Uses new because std::make_unique cannot reach the private constructor. server_ stays empty
    // here, which ThrowIfLost allows for.
    std::unique_ptr<SqlServerConnection> connection(new SqlServerConnection());
    connection->connection_->SetLoginTimeout(loginTimeout);
    connection->connection_->Connect(connectionString);
    return connection;
}

// Defined here because the header only declares DriverConnection, and deleting it through the
// unique_ptr needs the complete type.
SqlServerConnection::~SqlServerConnection() = default;

// `work` reads the results inside the try block, so an error that appears while fetching is
// translated like one from the execution itself. The statement ends with this call, so `work` must
// return values of its own. The return type is deduced, so this definition has to stay above the
// functions that call it.
template <typename Work>
auto SqlServerConnection::Run(std::string_view sql, const Parameters& parameters, Work work) {
    if (StatementLogSet()) {
        TellStatementLog({server_, sql, parameters, std::chrono::system_clock::now()});
    }
    try {
        platform::odbc::Statement statement = connection_->Execute(sql, parameters);
        return work(statement);
    } catch (const platform::odbc::OdbcError& error) {
        if (!IsTimeout(error)) {
            ThrowIfLost(error);
            throw;
        }
        // "Timeout expired" alone says neither what nor how long.
        const auto seconds = connection_->QueryTimeout().count();
        throw platform::Error(
            error.Number(), "The statement \"" + FirstLine(sql) + "\" did not finish within " +
                                std::to_string(seconds) + (seconds == 1 ? " second" : " seconds") +
                                " (the query timeout) and was cancelled. " + error.Description());
    }
}

ServerProduct SqlServerConnection::Product() {
    if (!product_) {
        const std::vector<Row> rows = Query(kProductQuery);
        // Tests whether the value is present, not what it says: an empty string would count as
        // Babelfish too. If the query throws, product_ stays unset and the next call asks again.
        const bool babelfish = !rows.empty() && !rows.front().empty() && rows.front().front();
        product_ = babelfish ? ServerProduct::Babelfish : ServerProduct::SqlServer;
    }
    return *product_;
}

std::vector<SqlServerConnection::Row> SqlServerConnection::Query(std::string_view sql,
                                                                 const Parameters& parameters) {
    return Run(sql, parameters, [](platform::odbc::Statement& statement) {
        std::vector<Row> rows;
        bool found = false;
        do {
            const int columns = statement.ColumnCount();
            // In a do-while loop `continue` jumps to the condition, so NextResult still runs. For
            // an UPDATE followed by two SELECTs, the UPDATE's result has no columns and is passed
            // over, the first SELECT gives the rows, and the second is only stepped through.
            if (found || columns == 0) {
                continue;
            }
            found = true;
            while (statement.Fetch()) {
                Row row;
                row.reserve(static_cast<std::size_t>(columns));
                for (int i = 0; i < columns; ++i) {
                    row.push_back(statement.Text(i));
                }
                rows.push_back(std::move(row));
            }
        } while (statement.NextResult());
        return rows;
    });
}

bool SqlServerConnection::HasRow(std::string_view sql, const Parameters& parameters) {
    return Run(sql, parameters, [](platform::odbc::Statement& statement) {
        // The first result with columns answers, as an ADO recordset gives it.
        bool found = false;
        bool row = false;
        do {
            if (!found && statement.ColumnCount() > 0) {
                // Set even when Fetch finds no row, so that an empty first result answers false
                // and a later one with rows cannot change that.
                found = true;
                row = statement.Fetch();
            }
        } while (statement.NextResult());
        return row;
    });
}

void SqlServerConnection::Execute(std::string_view sql, const Parameters& parameters) {
    Run(sql, parameters, [](platform::odbc::Statement& statement) {
        // Errors of a batch may come after its first result; reading every result brings them.
        while (statement.NextResult()) {
        }
        return true;
    });
}

void SqlServerConnection::UseDatabase(const std::string& database) {
    if (StatementLogSet()) {
        static const Parameters kNone;
        TellStatementLog({server_, "USE " + platform::BracketName(database), kNone,
                          std::chrono::system_clock::now()});
    }
    // Counted before the attempt, so a switch that the server refuses is included in
    // StatementCount.
    ++switches_;
    try {
        connection_->SetCurrentCatalog(database);
    } catch (const platform::odbc::OdbcError& error) {
        ThrowIfLost(error);
        throw;
    }
}

// Returns normally when the connection still stands, so callers follow it with their own throw.
void SqlServerConnection::ThrowIfLost(const platform::odbc::OdbcError& error) const {
    if (MeansConnectionLost(error, connection_->IsDead())) {
        throw DescribeLostConnection(server_.empty() ? "the server" : server_, error);
    }
}

void SqlServerConnection::SetQueryTimeout(std::chrono::seconds timeout) {
    connection_->SetQueryTimeout(timeout);
}

std::chrono::seconds SqlServerConnection::QueryTimeout() const noexcept {
    return connection_->QueryTimeout();
}

std::uint64_t SqlServerConnection::StatementCount() const noexcept {
    return connection_->StatementCount() + switches_;
}

}  // namespace platform::sqlserver
