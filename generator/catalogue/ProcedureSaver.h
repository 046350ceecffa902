#pragma once

#include <string>

#include "generator/catalogue/SharedText.h"

namespace varnel {

//! One more connection to a database, opened for saves only: it creates, alters and grants as
//! the database's StoredProcedures and StoredProcedure do, but keeps no list of procedures, so
//! that each save connection can be driven from a thread of its own. Every call throws
//! platform::Error with the server's number and message when the server refuses.
class ProcedureSaver {
public:
    virtual ~ProcedureSaver() = default;
    //! Creates the procedure `name` in schema `owner` ("" means "dbo") from `text`, which begins
    //! "CREATE PROCEDURE ".
    virtual void Create(const std::string& owner, const std::string& name,
                        const SharedText& text) = 0;
    //! Replaces the definition of the existing procedure `owner`.`name` with `text`.
    virtual void Alter(const std::string& owner, const std::string& name,
                       const SharedText& text) = 0;
    //! Grants EXECUTE on procedure `owner`.`name` to the role or user `role`.
    virtual void Grant(const std::string& owner, const std::string& name,
                       const std::string& role) = 0;
};

}  // namespace varnel
