#pragma once

#include <memory>
#include <string>
#include <vector>

#include "generator/Database.h"

namespace varnel::live {

class DatabaseContext;
class LiveStoredProcedures;
class Session;

//! One database of a live server, read with a fixed number of set-based queries when it is
//! looked up: its properties, its tables, their columns and its procedures' names.
class LiveDatabase : public Database {
  public:
    //! Switches `session` to database `name` and reads its catalogue. Throws platform::Error
    //! with the server's message when the server has no such database or the login cannot open
    //! it, and when a catalogue query fails.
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

    //! What the login may do with procedures in schema dbo.
    struct Permissions {
        bool create = false;
        bool alter = false;
    };
    //! Asks the server, with one query, what the login may do with procedures. Throws
    //! platform::Error from the server.
    Permissions ProcedurePermissions();

  private:
    explicit LiveDatabase(std::shared_ptr<DatabaseContext> context);

    std::shared_ptr<DatabaseContext> context_;
    std::vector<std::shared_ptr<Table>> tables_;
    std::unique_ptr<LiveStoredProcedures> procedures_;
};

}  // namespace varnel::live
