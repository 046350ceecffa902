/*
 * Builds the name, parameters and DELETE statement of a procedure for the table last passed to
 * Table, which must be called first. The parameters and the WHERE conditions both come from
 * Module1's key helpers, given the same table.
 */
#include "generator/DeleteProcedure.h"

#include "generator/Column.h"
#include "generator/Module1.h"
#include "generator/Table.h"

#include <utility>

namespace varnel {

using Module1::AppendItem;
using Module1::AssignedTable;
using Module1::ColumnReference;
using Module1::ParameterName;

void DeleteProcedure::Table(std::shared_ptr<varnel::Table> table) {
    table_ = std::move(table);
}

std::string DeleteProcedure::ProcedureName() const {
    return Module1::ProcedureNameOf(prefix_, AssignedTable(table_), "_DELETE");
}

std::string DeleteProcedure::Parameters() const {
    return Module1::KeyParameters(AssignedTable(table_));
}

std::string DeleteProcedure::SQLStatement() const {
    const auto& table = AssignedTable(table_);
    std::string statement = "DELETE ";
    // Only an estimate to save reallocations, 144 characters for 10 columns; a longer statement
    // still grows.
    statement.reserve(table.Columns().size() * 8 + 64);
    statement += Module1::QualifiedName(table.Owner(), table.Name());
    // No space is added here, so the text from KeyConditions must begin with its own separator.
    statement += "\r\nWHERE";
    statement += Module1::KeyConditions(table);
    return statement;
}

std::string DeleteProcedure::ProcedureType() const {
    return "Delete";
}

bool DeleteProcedure::OkToScript() const {
    // The WHERE clause is built from the key, so a table without one is not scripted.
    return AssignedTable(table_).PrimaryKey() != nullptr;
}

}  // namespace varnel
