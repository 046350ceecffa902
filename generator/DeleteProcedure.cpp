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
    return "zk_" + AssignedTable(table_).Name() + "_DELETE";
}

std::string DeleteProcedure::Parameters() const {
    std::string parameters;
    for (const auto& column : AssignedTable(table_).Columns()) {
        if (column->InPrimaryKey()) {
            AppendItem(parameters, ",\r\n", Module1::ParameterLine(*column));
        }
    }
    return parameters;
}

std::string DeleteProcedure::SQLStatement() const {
    const auto& table = AssignedTable(table_);
    std::string conditions;
    for (const auto& column : table.Columns()) {
        if (column->InPrimaryKey()) {
            const auto name = column->Name();
            AppendItem(conditions, " AND\r\n",
                       "\t" + ColumnReference(name) + " = " + ParameterName(name));
        }
    }
    return "DELETE " + Module1::QualifiedName(table.Owner(), table.Name()) + "\r\nWHERE" +
           conditions;
}

std::string DeleteProcedure::ProcedureType() const {
    return "Delete";
}

bool DeleteProcedure::OkToScript() const {
    return AssignedTable(table_).PrimaryKey() != nullptr;
}

}  // namespace varnel
