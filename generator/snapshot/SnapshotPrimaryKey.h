#pragma once

#include "generator/PrimaryKey.h"

namespace varnel {

//! The primary key of an in-memory table; its members are told by the columns themselves.
class SnapshotPrimaryKey : public PrimaryKey {};

}  // namespace varnel
