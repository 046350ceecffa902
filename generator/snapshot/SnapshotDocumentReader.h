#pragma once

#include <string>
#include <string_view>

#include "generator/snapshot/SchemaSnapshot.h"

namespace varnel::snapshot {

//! The thorough way through a snapshot file: the whole text read into a JSON document first,
//! then each member checked against the format. Slower than SnapshotReader, but it names the
//! first fault that it finds; SnapshotFile::Parse turns to it for every file that the quick pass
//! does not take.
class SnapshotDocumentReader {
public:
    //! The snapshot that `text` holds, checked with CheckSchemaSnapshot. Throws platform::Error
    //! as SnapshotFile::Parse describes.
    static SchemaSnapshot Read(std::string_view text, const std::string& fileName);
};

}  // namespace varnel::snapshot
