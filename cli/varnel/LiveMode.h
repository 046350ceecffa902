#pragma once

#include <string>

#include "generator/GenerateScripts.h"
#include "platform/sqlserver/ConnectionString.h"

namespace varnel::cli {

//! What varnel-cli's live mode is given on its command line.
struct LiveModeOptions {
    //! The server as typed (host, host\instance, host,port) or an ODBC data source name.
    std::string server;
    //! A SQL Server login; empty for the user's own identity.
    std::string user;
    //! Encryption, the certificate check and the service principal.
    platform::sqlserver::ConnectionSecurity security;
    //! Whether the run holds the database's procedure lock (a run that saves nothing does not),
    //! and how long it waits for another run's, in seconds; a wait is told on standard error.
    bool lock = true;
    unsigned lockTimeout = 120;
    //! No note on standard error while waiting for the lock.
    bool quiet = false;
};

//! The catalogue factory of a live run. When a login is named, its password is read here, once,
//! from VARNEL_PASSWORD or a prompt without echo (see ReadPassword). Throws platform::Error when
//! there is no password to be had.
GenerateScripts::CatalogueFactory LiveCatalogueFactory(const LiveModeOptions& options);

//! Connects with `factory`, reads `database` and writes it to `path` as a schema snapshot;
//! creates and alters nothing. Throws platform::Error from the server or the file; `connected`
//! (may be null) is set true once the server has let the login in.
void DumpLiveSchema(const GenerateScripts::CatalogueFactory& factory, const std::string& server,
                    const std::string& database, const std::string& path,
                    bool* connected = nullptr);

}  // namespace varnel::cli
