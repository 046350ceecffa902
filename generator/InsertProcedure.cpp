/*
 * Builds the name, parameter list and body of a table's insert procedure as T-SQL text. The table
 * must be assigned first, since the name, parameters and body are all derived from it on each
 * call. Parameters and body walk the columns with the same Writable test and the same
 * ParameterNames, so that every variable the body uses is also declared; a change to one walk
 * needs the same change in the other.
 */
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
    return Module1::ProcedureNameOf(prefix_, AssignedTable(table_), "_INSERT");
}

std::string InsertProcedure::Parameters() const {
    const auto& table = AssignedTable(table_);
    const ParameterNames& names = ParameterNames::Of(table);
    const auto& columns = table.Columns();
    std::string parameters;
    parameters.reserve(columns.size() * 32);
    for (std::size_t i = 0; i < columns.size(); ++i) {
        const Column& column = *columns[i];
        // A column the server fills itself takes no value, so the procedure takes none for it.
        if (!names.Writable(i, column)) {
            continue;
        }
        const std::string& type = names.Type(i, column);
        // An output parameter lets the caller read back what the server side chose: the new
        // identity value, or the default put in place of a null.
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
    // The preamble grows in the statement itself; the two lists follow it once it is complete.
    std::string statement;
    statement.reserve(tableColumns.size() * 48 + 64);
    std::string columns;
    std::string values;
    columns.reserve(tableColumns.size() * 16);
    values.reserve(tableColumns.size() * 16);
    std::string identity;
    bool hasIdentity = false;
    for (std::size_t i = 0; i < tableColumns.size(); ++i) {
        const Column& column = *tableColumns[i];
        if (!names.Writable(i, column)) {
            continue;
        }
        const auto& parameter = names.Column(i);
        if (column.Identity()) {
            identity = parameter;
            hasIdentity = true;
            // The identity column stays out of both lists because the server assigns its value;
            // its parameter is only set after the insert.
            continue;
        }
        const auto defaultText = DefaultText(column);
        if (!defaultText.empty()) {
            // With parameter @Qty and default ((0)) this writes "IF @Qty Is Null", then "SET @Qty
            // = ((0))" on an indented line. A null passed for a column with a default is therefore
            // stored as the default, not as null.
            Module1::Append(statement, {"IF ", parameter, " Is Null\r\n\tSET ", parameter, " = ",
                                        defaultText, "\r\n"});
        }
        // Both lists grow in the same pass, because INSERT pairs columns with values by position.
        AppendItem(columns, ",\r\n", {"\t", names.Reference(i)});
        AppendItem(values, ",\r\n", {"\t", parameter});
    }
    const std::string target = Module1::QualifiedName(table.Owner(), table.Name());
    statement.reserve(statement.size() + target.size() + columns.size() + values.size() + 80);
    statement += "\r\nINSERT INTO ";
    statement += target;
    statement += " (\r\n";
    statement += columns;
    statement += ")\r\nValues (\r\n";
    statement += values;
    statement += ")\r\n";
    if (hasIdentity) {
        // This has to follow the INSERT. SCOPE_IDENTITY() ignores identity values made in other
        // scopes, so a trigger that inserts into another table does not change the result.
        statement += "\r\nSET ";
        statement += identity;
        statement += " = SCOPE_IDENTITY()\r\n";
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
