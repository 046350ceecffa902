/*
 * Builds a table from values already read; primaryKey_ is a default-constructed object when the
 * table has a key and null otherwise.
 */
#include "generator/live/LiveTable.h"

#include <utility>

#include "generator/catalogue/PrimaryKey.h"

namespace varnel::live {

LiveTable::LiveTable(std::string name, std::string owner, bool systemObject, bool hasPrimaryKey)
    : name_(std::move(name)),
      owner_(std::move(owner)),
      systemObject_(systemObject),
      primaryKey_(hasPrimaryKey ? std::make_shared<varnel::PrimaryKey>() : nullptr) {}

}  // namespace varnel::live
