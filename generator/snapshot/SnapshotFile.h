#pragma once

#include <cstddef>
#include <string>
#include <string_view>

#include "generator/snapshot/SchemaSnapshot.h"

namespace varnel::snapshot {

//! A snapshot handed out piece by piece, so that a large catalogue can be written without a copy
//! of the whole of it.
class SnapshotSource {
public:
    virtual ~SnapshotSource() = default;
    virtual std::size_t DatabaseCount() const = 0;
    //! Database `d`'s own members; its tables and procedures are not read from it.
    virtual DatabaseSchema DatabaseAt(std::size_t d) const = 0;
    virtual std::size_t TableCount(std::size_t d) const = 0;
    virtual TableSchema TableAt(std::size_t d, std::size_t t) const = 0;
    virtual std::size_t ProcedureCount(std::size_t d) const = 0;
    virtual ProcedureSchema ProcedureAt(std::size_t d, std::size_t p) const = 0;
};

//! Reads and writes schema snapshot files ("format": "varnel-schema/1").
class SnapshotFile {
public:
    //! The format name that every snapshot file carries.
    static constexpr std::string_view kFormat = "varnel-schema/1";

    //! The snapshot held by the file at `path`. Throws platform::Error when the file cannot be read
    //! (see AtomicFile::Read; memory that runs out while the text is parsed too) or is refused
    //! (see Parse).
    static SchemaSnapshot Read(const std::string& path);

    //! The snapshot that `text` holds; `fileName` names it in messages. Throws platform::Error
    //! (platform::errors::kSnapshotError) whose description names the file, the position and the
    //! fault:
    //! "<file>: line L, column C: not valid JSON: …" for a syntax error, and
    //! "<file>: <path>: …" (path like "databases[0].tables[2].columns[1].type") for a member that
    //! is missing, unknown, given twice, of the wrong kind, or against a rule of
    //! CheckSchemaSnapshot. Omitted members take the format's defaults.
    static SchemaSnapshot Parse(std::string_view text, const std::string& fileName);

    //! The snapshot as file text: members in the format's order, one column or procedure a line,
    //! column members left out where they hold their defaults. Parse gives back an equal
    //! snapshot. Throws platform::Error when a text is not valid UTF-8.
    static std::string Format(const SchemaSnapshot& snapshot);

    //! Writes Format(snapshot) to `path` atomically (see AtomicFile::Write).
    static void Write(const SchemaSnapshot& snapshot, const std::string& path);

    //! Writes the snapshot that `source` hands out to `path` atomically, with the text of Format,
    //! in blocks as it is made.
    static void Write(const SnapshotSource& source, const std::string& path);
};

}  // namespace varnel::snapshot
