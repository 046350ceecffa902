#pragma once

#include <memory>
#include <string>
#include <string_view>

namespace varnel {

class Table;

//! A builder's procedure name: `prefix`, the name of `table` and `suffix` ("_SELECT" and so
//! on), made at its size.
std::string ProcedureNameOf(std::string_view prefix, const Table& table, std::string_view suffix);

//! The table a builder was given. Throws platform::Error when none was assigned yet.
const Table& AssignedTable(const std::shared_ptr<Table>& table);

}  // namespace varnel
