/*
 * Builds the pieces of a stored procedure that updates one row found by its primary key. The key
 * travels twice, once as the new value among all the columns and once under an ORIGINAL_ name, so
 * a call can change a key column and still find the row by its old value. Table must be called
 * before the other reads that go through AssignedTable.
 */
#include "generator/UpdateProcedure.h"

#include "generator/Column.h"
#include "generator/Module1.h"
#include "generator/Table.h"

#include <utility>

namespace varnel {

using Module1::AppendItem;
using Module1::AssignedTable;
using Module1::ColumnReference;
using Module1::ParameterName;

void UpdateProcedure::Table(std::shared_ptr<varnel::Table> table) {
    table_ = std::move(table);
}

std::string UpdateProcedure::ProcedureName() const {
    return "zk_" + AssignedTable(table_).Name() + "_UPDATE";
}

std::string UpdateProcedure::Parameters() const {
    const auto& columns = AssignedTable(table_).Columns();
    std::string parameters;
    for (const auto& column : columns) {
        AppendItem(parameters, ",\r\n", Module1::ParameterLine(*column));
    }
    // Every key column is in the list above too, so each old-key line follows a separator.
    for (const auto& column : columns) {
        // For columns Id, Name with Id as the key, the list comes out as Id, Name, ORIGINAL_Id.
        if (column->InPrimaryKey()) {
            parameters += ",\r\n\t" + ParameterName("ORIGINAL_" + column->Name()) + "\t" +
                          Module1::ColumnDataType(*column);
        }
    }
    return parameters;
}

std::string UpdateProcedure::SQLStatement() const {
    const auto& table = AssignedTable(table_);
    std::string sets;
    for (const auto& column : table.Columns()) {
        const auto name = column->Name();
        // SQL Server refuses to update an identity column, so it is left out of SET though it
        // still has a parameter.
        if (!column->Identity()) {
            AppendItem(sets, ",\r\n", "\t" + ColumnReference(name) + " = " + ParameterName(name));
        }
    }
    return "UPDATE " + Module1::QualifiedName(table.Owner(), table.Name()) + " SET\r\n" + sets +
           "\r\nWHERE" + Module1::KeyConditions(table, "ORIGINAL_");
}

std::string UpdateProcedure::ProcedureType() const {
    return "Update";
}

bool UpdateProcedure::OkToScript() const {
    // Without a primary key there is nothing to build the WHERE conditions from.
    return AssignedTable(table_).PrimaryKey() != nullptr;
}

}  // namespace varnel
