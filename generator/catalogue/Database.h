#pragma once

#include <cstddef>
#include <memory>
#include <string>
#include <vector>

#include "generator/catalogue/ProcedureSaver.h"

namespace varnel {

class StoredProcedures;
class Table;

//! One database of a catalogue server.
class Database {
public:
    virtual ~Database() = default;
    //! The database's name as stored.
    virtual std::string Name() const = 0;
    //! Every table once, system tables included, in a stable order.
    virtual const std::vector<std::shared_ptr<Table>>& Tables() = 0;
    //! The database's stored procedures.
    virtual varnel::StoredProcedures& StoredProcedures() = 0;
    //! True when the server takes "CREATE OR ALTER PROCEDURE" (SQL Server 2016 SP1 and later;
    //! not Babelfish 4.2). A catalogue that cannot tell says true.
    virtual bool HasCreateOrAlter() const { return true; }
    //! True when the database has a role or user named `name` that permissions can be granted
    //! to, compared as the database compares names; "public" is in every database. Throws
    //! platform::Error from the server. A catalogue that cannot tell says true.
    virtual bool HasPrincipal(const std::string& name) {
        static_cast<void>(name);
        return true;
    }
    //! Opens `count` more connections to this database under the same login, each for saves
    //! only (ProcedureSaver). Throws platform::Error when one cannot be opened. A catalogue
    //! without a server to connect to again gives none, and a run then saves on its own.
    virtual std::vector<std::unique_ptr<ProcedureSaver>> OpenSavers(std::size_t count) {
        static_cast<void>(count);
        return {};
    }
};

}  // namespace varnel
