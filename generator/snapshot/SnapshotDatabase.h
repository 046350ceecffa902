#pragma once

#include <memory>
#include <string>
#include <vector>

#include "generator/catalogue/Database.h"
#include "generator/snapshot/SchemaSnapshot.h"

namespace varnel::snapshot {

class SnapshotStoredProcedures;

//! A database of the in-memory catalogue: its tables are fixed when loaded, its procedures change
//! through StoredProcedures.
class SnapshotDatabase : public Database {
public:
    //! The database that `schema` describes, which CheckSchemaSnapshot has accepted.
    explicit SnapshotDatabase(DatabaseSchema schema);
    ~SnapshotDatabase() override;

    std::string Name() const override { return name_; }
    //! The tables in the snapshot's order.
    const std::vector<std::shared_ptr<Table>>& Tables() override { return tables_; }
    varnel::StoredProcedures& StoredProcedures() override;
    bool HasCreateOrAlter() const override { return createOrAlter_; }
    //! True for "public" and the snapshot's roles (SnapshotStoredProcedures::KnowsRole).
    bool HasPrincipal(const std::string& name) override;

    //! The database as a snapshot describes it now, procedures added or altered included.
    DatabaseSchema Schema() const;
    //! The database's own members, without tables and procedures.
    DatabaseSchema Header() const;
    //! Table `t` as a snapshot describes it.
    TableSchema TableSchemaAt(std::size_t t) const;
    std::size_t ProcedureCount() const;
    //! Procedure `p` as a snapshot describes it now, in the order of Schema.
    ProcedureSchema ProcedureSchemaAt(std::size_t p) const;
    //! See SnapshotStoredProcedures::KeepTexts.
    void KeepSavedTexts(bool keep);

private:
    std::string name_;
    bool caseSensitive_;
    bool canCreateProcedures_;
    bool canAlterProcedures_;
    bool createOrAlter_;
    std::vector<std::string> roles_;
    std::vector<std::shared_ptr<Table>> tables_;
    std::shared_ptr<SnapshotStoredProcedures> procedures_;
};

}  // namespace varnel::snapshot
