#pragma once

#include <exception>
#include <memory>
#include <string>

#include "platform/Errors.h"

namespace varnel {

class StoredProcedure;

//! The stored procedures of one database.
class StoredProcedures {
public:
    virtual ~StoredProcedures() = default;
    //! The procedure named `name` in schema `owner` ("" means "dbo"), matched by the database's
    //! collation. Throws platform::Error when there is none.
    virtual std::shared_ptr<StoredProcedure> Item(const std::string& name,
                                                  const std::string& owner = "") = 0;
    //! The procedure that Item gives, or null where Item throws; a lost connection
    //! (platform::errors::kConnectionLost) is thrown on. This one asks Item; a catalogue that can
    //! tell a missing procedure without an error says so itself, which spares a run the cost of
    //! an error for every procedure that it creates.
    virtual std::shared_ptr<StoredProcedure> Find(const std::string& name,
                                                  const std::string& owner = "") {
        try {
            return Item(name, owner);
        } catch (const std::exception& error) {
            if (platform::errors::IsConnectionLost(error)) {
                throw;
            }
            return nullptr;
        }
    }
    //! A new procedure object of this catalogue, not yet part of the database.
    virtual std::shared_ptr<StoredProcedure> New() = 0;
    //! Creates `procedure` (its Name, Owner and Text) in the database. Throws platform::Error with
    //! the server's number and message when the server refuses (2714 for an existing object,
    //! 262 for a missing permission, ...).
    virtual void Add(const std::shared_ptr<StoredProcedure>& procedure) = 0;
};

}  // namespace varnel
