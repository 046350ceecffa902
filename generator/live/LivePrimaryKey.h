#pragma once

#include "generator/PrimaryKey.h"

namespace varnel::live {

//! Stands for a table's primary key constraint; its presence is all that the builders read.
class LivePrimaryKey : public PrimaryKey {};

}  // namespace varnel::live
