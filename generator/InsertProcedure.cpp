#include "generator/InsertProcedure.h"

#include "generator/Column.h"
#include "generator/DRIDefault.h"
#include "generator/Module1.h"
#include "generator/ParameterNames.h"
#include "generator/Table.h"

#include <utility>

namespace varnel {

using Module1::AppendItem;
using Module1::AssignedTable;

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
    return prefix_ + AssignedTable(table_).Name() + "_INSERT";
}

std::string InsertProcedure::Parameters() const {
    const auto& table = AssignedTable(table_);
    const ParameterNames& names = ParameterNames::Of(table);
    const auto& columns = table.Columns();
    std::string parameters;
    for (std::size_t i = 0; i < columns.size(); ++i) {
        const Column& column = *columns[i];
        // A column the server fills itself takes no value, so the procedure takes none for it.
        if (!Module1::IsWritable(column)) {
            continue;
        }
        const std::string& type = names.Type(i, column);
        const bool out = column.Identity() || !DefaultText(column).empty();
        AppendItem(parameters, ",\r\n",
                   {"\t", names.Column(i), "\t", type, out ? " out" : std::string_view()});
    }
    return parameters;
}

std::string InsertProcedure::SQLStatement() const {
    const auto& table = AssignedTable(table_);
    const ParameterNames& names = ParameterNames::Of(table);
    const auto& tableColumns = table.Columns();
    std::string preamble;
    std::string columns;
    std::string values;
    std::string identity;
    bool hasIdentity = false;
    for (std::size_t i = 0; i < tableColumns.size(); ++i) {
        const Column& column = *tableColumns[i];
        if (!Module1::IsWritable(column)) {
            continue;
        }
        const auto& parameter = names.Column(i);
        if (column.Identity()) {
            identity = parameter;
            hasIdentity = true;
            continue;
        }
        const auto defaultText = DefaultText(column);
        if (!defaultText.empty()) {
            preamble +=
                "IF " + parameter + " Is Null\r\n\tSET " + parameter + " = " + defaultText + "\r\n";
        }
        AppendItem(columns, ",\r\n", {"\t", names.Reference(i)});
        AppendItem(values, ",\r\n", {"\t", parameter});
    }
    auto statement = preamble + "\r\nINSERT INTO " +
                     Module1::QualifiedName(table.Owner(), table.Name()) + " (\r\n" + columns +
                     ")\r\nValues (\r\n" + values + ")\r\n";
    if (hasIdentity) {
        statement += "\r\nSET " + identity + " = SCOPE_IDENTITY()\r\n";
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
