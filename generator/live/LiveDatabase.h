#pragma once

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "generator/catalogue/Database.h"

namespace varnel::live {

class DatabaseContext;
class LiveStoredProcedures;
class CatalogueDialect;
class Session;

//! One database of a live server, read with a fixed number of queries when it is looked up (one
//! per catalogue view, see CatalogueQueries and CatalogueDialect), whatever its size: its
//! properties, its tables, their columns and its procedures' names.
class LiveDatabase : public Database {
public:
    //! Switches `session` to database `name` and reads its catalogue. Throws platform::Error
    //! with the server's message when the server has no such database or the login cannot open
    //! it, and when a catalogue query fails; platform::errors::UnknownDatabase for the empty name,
    //! before anything is sent.
    static std::shared_ptr<LiveDatabase> Load(std::shared_ptr<Session> session,
                                              const std::string& name);

    ~LiveDatabase() override;

    std::string Name() const override;
    //! Tables ordered by schema then name, system tables included.
    const std::vector<std::shared_ptr<Table>>& Tables() override { return tables_; }
    varnel::StoredProcedures& StoredProcedures() override;
    //! The same collection, with the live catalogue's own members.
    LiveStoredProcedures& Procedures() { return *procedures_; }
    //! True when the database's collation compares names with letter case counting.
    bool CaseSensitive() const;
    //! The server's dialect, told by the database-properties query.
    const CatalogueDialect& Dialect() const noexcept;
    //! True on SQL Server from version 13.0.4001 (2016 SP1); false on older versions, when the
    //! version was not given, and on Babelfish, whose parser (4.2) has no CREATE OR ALTER.
    bool HasCreateOrAlter() const override { return createOrAlter_; }

    //! What the login may do with procedures in schema dbo.
    struct Permissions {
        bool create = false;
        bool alter = false;
    };
    //! Asks the server, with one query, what the login may do with procedures. Throws
    //! platform::Error from the server.
    Permissions ProcedurePermissions();

    //! The names of the database's roles and users as stored, read with one query the first
    //! time (CatalogueQueries::kPrincipals) and kept. Throws platform::Error from the server.
    const std::vector<std::string>& Principals();
    //! True for "public" and for a name of Principals, compared by the database's case rule.
    bool HasPrincipal(const std::string& name) override;

    //! Opens a new connection to the database's server under the login of the one that read
    //! the catalogue, for OpenSavers.
    using SessionOpener = std::function<std::shared_ptr<Session>()>;
    //! Lets OpenSavers open connections through `opener`; without one it gives none.
    void SetSessionOpener(SessionOpener opener) { openSession_ = std::move(opener); }
    //! `count` save connections, each switched to this database. Throws platform::Error from
    //! the server when one cannot be opened.
    std::vector<std::unique_ptr<ProcedureSaver>> OpenSavers(std::size_t count) override;

private:
    LiveDatabase(std::shared_ptr<DatabaseContext> context, const CatalogueDialect& dialect);

    std::shared_ptr<DatabaseContext> context_;
    const CatalogueDialect* dialect_;
    bool createOrAlter_ = false;
    std::vector<std::shared_ptr<Table>> tables_;
    std::unique_ptr<LiveStoredProcedures> procedures_;
    std::optional<std::vector<std::string>> principals_;
    SessionOpener openSession_;
};

}  // namespace varnel::live
