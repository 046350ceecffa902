#include "generator/builders/DeleteProcedure.h"

#include "generator/builders/Module1.h"
#include "generator/builders/RowVersionCheck.h"
#include "generator/catalogue/Column.h"
#include "generator/catalogue/Table.h"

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
    const auto& table = AssignedTable(table_);
    std::string parameters = Module1::KeyParameters(table);
    if (rowVersionCheck_) {
        if (const auto check = RowVersionCheck::Of(table)) {
            check->AppendParameters(parameters, false);
        }
    }
    return parameters;
}

std::string DeleteProcedure::SQLStatement() const {
    const auto& table = AssignedTable(table_);
    const auto check = rowVersionCheck_ ? RowVersionCheck::Of(table) : std::nullopt;
    std::string statement = check ? check->Declaration() : std::string();
    statement.reserve(table.Columns().size() * 8 + 64);
    statement += "DELETE ";
    statement += Module1::QualifiedName(table.Owner(), table.Name());
    statement += "\r\n";
    if (check) {
        statement += check->Output("deleted");
    }
    statement += "WHERE";
    statement += Module1::KeyConditions(table);
    if (check) {
        statement += check->Condition();
        statement += check->StaleRowError();
    }
    return statement;
}

std::string DeleteProcedure::ProcedureType() const {
    return "Delete";
}

bool DeleteProcedure::OkToScript() const {
    return AssignedTable(table_).PrimaryKey() != nullptr;
}

}  // namespace varnel
