#include "generator/InsertProcedure.h"

#include "generator/Column.h"
#include "generator/DRIDefault.h"
#include "generator/Module1.h"
#include "generator/Table.h"

#include <utility>

namespace varnel {

using Module1::AppendItem;
using Module1::AssignedTable;
using Module1::ColumnReference;
using Module1::ParameterName;

namespace {

// The column's default expression; "" when it has none.
std::string DefaultText(const Column& column) {
    const auto dri = column.DRIDefault();
    return dri ? dri->Text() : std::string();
}

}  // namespace

void InsertProcedure::Table(std::shared_ptr<varnel::Table> table) {
    table_ = std::move(table);
}

std::string InsertProcedure::ProcedureName() const {
    return "zk_" + AssignedTable(table_).Name() + "_INSERT";
}

std::string InsertProcedure::Parameters() const {
    std::string parameters;
    for (const auto& column : AssignedTable(table_).Columns()) {
        auto line = Module1::ParameterLine(*column);
        if (column->Identity() || !DefaultText(*column).empty()) {
            line += " out";
        }
        AppendItem(parameters, ",\r\n", line);
    }
    return parameters;
}

std::string InsertProcedure::SQLStatement() const {
    const auto& table = AssignedTable(table_);
    std::string preamble;
    std::string columns;
    std::string values;
    std::string identity;
    bool hasIdentity = false;
    for (const auto& column : table.Columns()) {
        const auto name = column->Name();
        if (column->Identity()) {
            identity = name;
            hasIdentity = true;
            continue;
        }
        const auto defaultText = DefaultText(*column);
        const auto parameter = ParameterName(name);
        if (!defaultText.empty()) {
            preamble +=
                "IF " + parameter + " Is Null\r\n\tSET " + parameter + " = " + defaultText + "\r\n";
        }
        AppendItem(columns, ",\r\n", "\t" + ColumnReference(name));
        AppendItem(values, ",\r\n", "\t" + parameter);
    }
    auto statement = preamble + "\r\nINSERT INTO " +
                     Module1::QualifiedName(table.Owner(), table.Name()) + " (\r\n" + columns +
                     ")\r\nValues (\r\n" + values + ")\r\n";
    if (hasIdentity) {
        statement += "\r\nSET " + ParameterName(identity) + " = SCOPE_IDENTITY()\r\n";
    }
    return statement;
}

std::string InsertProcedure::ProcedureType() const {
    return "Insert";
}

bool InsertProcedure::OkToScript() const {
    return true;
}

}  // namespace varnel
