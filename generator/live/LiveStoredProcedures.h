#pragma once

#include <memory>
#include <string>
#include <unordered_map>
#include <vector>

#include "generator/catalogue/StoredProcedures.h"

namespace varnel::live {

class DatabaseContext;
class LiveStoredProcedure;

//! The stored procedures of a live database: their names as read once from the server, kept
//! current as procedures are added, so that Item never goes to the server.
class LiveStoredProcedures : public StoredProcedures {
public:
    explicit LiveStoredProcedures(std::shared_ptr<DatabaseContext> context);

    //! Adds an existing procedure read from the server (schema and name as stored).
    void Insert(const std::string& owner, const std::string& name);

    //! The procedure named `name` in schema `owner` ("" means "dbo"), compared by the database's
    //! collation; its Name is the name as stored. Throws platform::Error when there is none.
    std::shared_ptr<StoredProcedure> Item(const std::string& name,
                                          const std::string& owner = "") override;
    //! A new, unnamed procedure of this database in schema dbo.
    std::shared_ptr<StoredProcedure> New() override;
    //! Sends the procedure's text as one batch of its own in the database, with the name
    //! qualified by its schema, and on success counts it among the database's procedures.
    //! Throws platform::Error with the server's number and message when the server refuses.
    void Add(const std::shared_ptr<StoredProcedure>& procedure) override;

    //! Every procedure, in the order read and then added.
    const std::vector<std::shared_ptr<LiveStoredProcedure>>& All() const noexcept {
        return procedures_;
    }

private:
    //! The lookup key of schema `owner` and `name` under the database's case rule.
    std::string Key(const std::string& owner, const std::string& name) const;
    void Remember(std::shared_ptr<LiveStoredProcedure> procedure);

    std::shared_ptr<DatabaseContext> context_;
    // Every procedure's position in procedures_ by Key, in order, so that a run's lookups stay
    // constant-time on a database of thousands of procedures.
    std::unordered_map<std::string, std::vector<std::size_t>> index_;
    std::vector<std::shared_ptr<LiveStoredProcedure>> procedures_;
};

}  // namespace varnel::live
