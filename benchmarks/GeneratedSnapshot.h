#pragma once

#include <cstddef>

#include "generator/snapshot/SchemaSnapshot.h"

namespace varnel::bench {

//! A database "bench" of `tables` tables of 20 columns: a key of one or two columns (some with
//! identity), a mix of the types the builders treat differently, defaults, a table without a key
//! in ten and one system table in fifty.
snapshot::SchemaSnapshot GeneratedSnapshot(std::size_t tables);

}  // namespace varnel::bench
