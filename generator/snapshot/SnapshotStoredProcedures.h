#pragma once

#include <cstddef>
#include <limits>
#include <memory>
#include <string>
#include <string_view>
#include <unordered_map>
#include <unordered_set>
#include <vector>

#include "generator/catalogue/StoredProcedures.h"
#include "generator/snapshot/SchemaSnapshot.h"

namespace varnel::snapshot {

class SnapshotStoredProcedure;

//! The stored procedures of one in-memory database. It answers like a server: names are matched
//! by the database's collation within their schema, tables and procedures share one name space,
//! and the database's permissions decide whether Add and Alter may change anything.
//! Always held by std::shared_ptr (use Create): its procedures refer back to it.
class SnapshotStoredProcedures : public StoredProcedures,
                                 public std::enable_shared_from_this<SnapshotStoredProcedures> {
public:
    //! The procedures of `database` (its name, case rule, permissions, tables and procedures).
    static std::shared_ptr<SnapshotStoredProcedures> Create(const DatabaseSchema& database);

    //! The procedure named `name` in schema `owner` ("" means "dbo"). Throws platform::Error
    //! 15009 ("The object '…' does not exist in database '…' or is invalid for this operation.")
    //! when there is none.
    std::shared_ptr<StoredProcedure> Item(const std::string& name,
                                          const std::string& owner = "") override;
    //! As Item, with null for a procedure that is not there.
    std::shared_ptr<StoredProcedure> Find(const std::string& name,
                                          const std::string& owner = "") override;
    //! A new SnapshotStoredProcedure, not yet part of the database.
    std::shared_ptr<StoredProcedure> New() override;
    //! Adds `procedure`, which must come from New. Throws platform::Error 262 ("CREATE PROCEDURE
    //! permission denied in database '…'.") when the login may not create procedures, 2714
    //! ("There is already an object named '…' in the database.") when a table or procedure of
    //! that schema has a matching name, and an error for a nameless or foreign procedure.
    void Add(const std::shared_ptr<StoredProcedure>& procedure) override;

    //! Throws platform::Error 262 ("ALTER PROCEDURE permission denied in database '…'.") when
    //! the login may not alter procedures.
    void CheckAlter() const;

    //! Throws platform::Error 15151 ("Cannot find the user '…', because it does not exist or you
    //! do not have permission.") unless `role` is "public" or one of the database's roles,
    //! matched by its collation.
    void CheckGrant(const std::string& role) const;
    //! True when `role` is "public" or one of the database's roles, matched by its collation.
    bool KnowsRole(const std::string& role) const;

    //! Whether procedures added or altered from now on keep their texts (true at first). Without,
    //! they keep an empty text, and the run's own copy is the only one.
    void KeepTexts(bool keep) noexcept { keepTexts_ = keep; }
    bool KeepsTexts() const noexcept { return keepTexts_; }

    //! The procedures held now, in the order they were loaded and then added.
    std::vector<ProcedureSchema> Schemas() const;
    //! The number of procedures held now.
    std::size_t Count() const noexcept { return procedures_.size(); }
    //! Procedure `p` of Schemas.
    ProcedureSchema SchemaAt(std::size_t p) const;

private:
    explicit SnapshotStoredProcedures(const DatabaseSchema& database);

    //! What a name of `names_` stands for that is a table's, not a procedure's.
    static constexpr std::size_t kTable = std::numeric_limits<std::size_t>::max();

    //! The procedure at the key of `name` in schema `owner`; null for a table or no object.
    std::shared_ptr<SnapshotStoredProcedure> Lookup(std::string_view name, std::string_view owner);

    std::string database_;
    bool caseSensitive_;
    bool canCreate_;
    bool canAlter_;
    bool keepTexts_ = true;
    std::unordered_set<std::string> roleKeys_;
    std::vector<std::shared_ptr<SnapshotStoredProcedure>> procedures_;
    //! Every object's key, tables' and procedures' alike, as they share one name space: a
    //! procedure's position in procedures_, or kTable.
    std::unordered_map<std::string, std::size_t> names_;
    //! Room for the key of each lookup, so that a lookup makes no text of its own.
    std::string key_;
};

}  // namespace varnel::snapshot
