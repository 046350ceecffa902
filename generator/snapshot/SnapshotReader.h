#pragma once

#include <optional>
#include <string_view>

#include "generator/snapshot/SchemaSnapshot.h"

namespace varnel::snapshot {

//! The quick way through a snapshot file: one pass over the text that fills the snapshot's
//! structures as it goes, without a JSON document in between. It only tells a good file from
//! any other: it names no fault. SnapshotFile::Parse reads a file it turns down once more with
//! the document reader, which finds and names the fault.
class SnapshotReader {
public:
    //! The snapshot that `text` holds, when `text` is JSON that the document reader takes without
    //! complaint (well-formed, every member known, given once and of its kind, the required ones
    //! there, the types base types and the defaults single expressions): then it is equal to what
    //! that reader gives. nullopt for any other text. The rules of CheckSchemaSnapshot are not
    //! checked here.
    static std::optional<SchemaSnapshot> Read(std::string_view text);
};

}  // namespace varnel::snapshot
