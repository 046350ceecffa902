#pragma once

#include <string>

namespace varnel {

class Table;

//! One parameter line for each key column of `table`, in column order, joined by ",\r\n"; the
//! names are the table's ParameterNames.
std::string KeyParameters(const Table& table);

//! The key condition list of `table`: "\t" & column & " = " & the column's parameter (its
//! old-key parameter when `original`) for each key column, in column order, joined by " AND\r\n".
std::string KeyConditions(const Table& table, bool original = false);

}  // namespace varnel
