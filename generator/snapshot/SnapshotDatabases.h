#pragma once

#include <memory>
#include <string>
#include <vector>

#include "generator/Databases.h"
#include "generator/snapshot/SchemaSnapshot.h"

namespace varnel::snapshot {

class SnapshotDatabase;

//! The databases of the in-memory catalogue: what one snapshot holds. Shared by every
//! SnapshotServer made over it, so that procedures added by one run are there for the next and
//! for saving.
class SnapshotDatabases : public Databases {
public:
    //! The catalogue that `snapshot` describes. Throws platform::Error when the snapshot breaks a
    //! rule of CheckSchemaSnapshot.
    static std::shared_ptr<SnapshotDatabases> Create(const SchemaSnapshot& snapshot);

    //! The database named `name`, matched regardless of letter case, as a server with the default
    //! collation matches database names. Throws platform::Error 911 ("Database '…' does not exist.
    //! Make sure that the name is entered correctly.") for an unknown name.
    std::shared_ptr<Database> Item(const std::string& name) override;

    //! The catalogue as a snapshot describes it now, procedures added or altered included.
    SchemaSnapshot Schema() const;

private:
    SnapshotDatabases() = default;

    std::vector<std::shared_ptr<SnapshotDatabase>> databases_;
};

}  // namespace varnel::snapshot
