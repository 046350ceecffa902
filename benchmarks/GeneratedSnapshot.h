#pragma once

#include <cstddef>
#include <string>

#include "generator/snapshot/SchemaSnapshot.h"

namespace varnel::bench {

//! A database "bench" of `tables` tables of 20 columns: a key of one or two columns (some with
//! identity), a mix of the types the builders treat differently, defaults, a table without a key
//! in ten and one system table in fifty.
snapshot::SchemaSnapshot GeneratedSnapshot(std::size_t tables);

// Shapes that once made a reader worse than linear.

//! A database "bench" of one table of `columns` columns whose names all clean to one parameter
//! name ("c" and four characters that a parameter name cannot hold), keyed on its first column:
//! every column but the first needs a suffix.
snapshot::SchemaSnapshot OneParameterNameSnapshot(std::size_t columns);

//! A database "bench" of one table of `columns` int columns with a key over nine in ten of them,
//! listed in the reverse of column order.
snapshot::SchemaSnapshot WideKeySnapshot(std::size_t columns);

//! The text of a snapshot that goes as far as a column's name and then opens lists, `bytes` of
//! text in all, that never close.
std::string DeepUnclosedSnapshotText(std::size_t bytes);

}  // namespace varnel::bench
