#pragma once

#include <memory>
#include <string>
#include <vector>

#include "generator/catalogue/Databases.h"
#include "generator/snapshot/SchemaSnapshot.h"
#include "generator/snapshot/SnapshotFile.h"

namespace varnel::snapshot {

class SnapshotDatabase;

//! The databases of the in-memory catalogue: what one snapshot holds. Shared by every
//! SnapshotServer made over it, so that procedures added by one run are there for the next and
//! for saving.
class SnapshotDatabases : public Databases, public SnapshotSource {
public:
    //! The catalogue that `snapshot` describes. Throws platform::Error when the snapshot breaks a
    //! rule of CheckSchemaSnapshot.
    static std::shared_ptr<SnapshotDatabases> Create(const SchemaSnapshot& snapshot);
    //! As above, taking the snapshot's texts over instead of copying them.
    static std::shared_ptr<SnapshotDatabases> Create(SchemaSnapshot&& snapshot);
    //! The catalogue of the snapshot file at `path`. Throws platform::Error as SnapshotFile::Read
    //! does, whose check of the file's snapshot is the only one.
    static std::shared_ptr<SnapshotDatabases> Read(const std::string& path);

    //! The database named `name`, matched regardless of letter case, as a server with the default
    //! collation matches database names. Throws platform::Error 911 ("Database '…' does not exist.
    //! Make sure that the name is entered correctly.") for an unknown name.
    std::shared_ptr<Database> Item(const std::string& name) override;

    //! The catalogue as a snapshot describes it now, procedures added or altered included.
    SchemaSnapshot Schema() const;

    //! Whether procedures added or altered from now on keep their texts (they do at first).
    //! Without, they keep their names, and Schema gives them empty texts: for a catalogue that is
    //! never saved, so that a large run need not hold every text it sent until it ends.
    void KeepSavedTexts(bool keep);

    //! The pieces of Schema one at a time, for SnapshotFile::Write.
    std::size_t DatabaseCount() const override { return databases_.size(); }
    DatabaseSchema DatabaseAt(std::size_t d) const override;
    std::size_t TableCount(std::size_t d) const override;
    TableSchema TableAt(std::size_t d, std::size_t t) const override;
    std::size_t ProcedureCount(std::size_t d) const override;
    ProcedureSchema ProcedureAt(std::size_t d, std::size_t p) const override;

private:
    SnapshotDatabases() = default;
    //! The catalogue of `snapshot`, which CheckSchemaSnapshot has accepted.
    static std::shared_ptr<SnapshotDatabases> FromChecked(SchemaSnapshot&& snapshot);

    std::vector<std::shared_ptr<SnapshotDatabase>> databases_;
};

}  // namespace varnel::snapshot
