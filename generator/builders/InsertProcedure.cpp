#include "generator/builders/InsertProcedure.h"

#include "generator/builders/BuilderTable.h"
#include "generator/builders/ColumnChecks.h"
#include "generator/builders/KeyTexts.h"
#include "generator/builders/ParameterNames.h"
#include "generator/builders/QualifiedName.h"
#include "generator/builders/RowVersionCheck.h"
#include "generator/builders/TextJoining.h"
#include "generator/catalogue/Column.h"
#include "generator/catalogue/DRIDefault.h"
#include "generator/catalogue/Table.h"

#include <utility>

namespace varnel {

namespace {

// The column's default expression; "" when it has none.
std::string DefaultText(const Column& column) {
    const auto dri = column.DRIDefault();
    return dri ? dri->Text() : std::string();
}

// The select list of every column in table order, each item "\t" & reference, joined by ",\r\n",
// each reference prefixed by `row` ("inserted.") when given.
std::string EveryColumn(const ParameterNames& names, std::size_t count, std::string_view row = {}) {
    std::string list;
    for (std::size_t i = 0; i < count; ++i) {
        AppendItem(list, ",\r\n", {"\t", row, names.Reference(i)});
    }
    return list;
}

// True when the key's parameters hold the inserted row's key: every key column takes its value
// from its parameter (after its default, if any, was put there).
bool KeyFromParameters(const Table& table, const ParameterNames& names) {
    if (table.PrimaryKey() == nullptr) {
        return false;
    }
    const auto& columns = table.Columns();
    for (std::size_t i = 0; i < columns.size(); ++i) {
        if (columns[i]->InPrimaryKey() &&
            (columns[i]->Identity() || !names.Writable(i, *columns[i]))) {
            return false;
        }
    }
    return true;
}

// The table variable that catches every column of the inserted row: "DECLARE @row TABLE (",
// one "\t<column>\t<type>" a line, ")".
std::string RowVariable(const Table& table, const ParameterNames& names,
                        const std::string& variable) {
    const auto& columns = table.Columns();
    std::string list;
    for (std::size_t i = 0; i < columns.size(); ++i) {
        // A timestamp column of the variable would make a value of its own.
        const bool rowVersion = IsRowVersionType(columns[i]->PhysicalDatatype());
        AppendItem(list, ",\r\n",
                   {"\t", names.Reference(i), "\t",
                    rowVersion ? RowVersionCheck::kValueType : names.Type(i, *columns[i])});
    }
    std::string text = "DECLARE ";
    Append(text, {variable, " TABLE (\r\n", list, ")\r\n"});
    return text;
}

}  // namespace

void InsertProcedure::Table(std::shared_ptr<varnel::Table> table) {
    table_ = std::move(table);
}

std::string InsertProcedure::ProcedureName() const {
    return ProcedureNameOf(prefix_, AssignedTable(table_), "_INSERT");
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
    std::size_t identityIndex = 0;
    for (std::size_t i = 0; i < tableColumns.size(); ++i) {
        const Column& column = *tableColumns[i];
        if (!names.Writable(i, column)) {
            continue;
        }
        const auto& parameter = names.Column(i);
        if (column.Identity()) {
            identity = parameter;
            identityIndex = i;
            hasIdentity = true;
            continue;
        }
        const auto defaultText = DefaultText(column);
        if (!defaultText.empty()) {
            Append(statement,
                   {"IF ", parameter, " Is Null\r\n\tSET ", parameter, " = ", defaultText, "\r\n"});
        }
        AppendItem(columns, ",\r\n", {"\t", names.Reference(i)});
        AppendItem(values, ",\r\n", {"\t", parameter});
    }
    const std::string target = QualifiedName(table.Owner(), table.Name());
    // The row as stored is selected by what finds it; with nothing that does, the insert itself
    // hands its values to a table variable.
    const bool caught = returnsRow_ && !hasIdentity && !KeyFromParameters(table, names);
    const std::string variable = caught ? names.FreeName("row") : std::string();
    if (caught) {
        statement.insert(0, RowVariable(table, names, variable));
    }
    statement.reserve(statement.size() + target.size() + columns.size() + values.size() + 80);
    statement += "\r\nINSERT INTO ";
    statement += target;
    statement += " (\r\n";
    statement += columns;
    statement += ")\r\n";
    if (caught) {
        Append(statement, {"OUTPUT\r\n", EveryColumn(names, tableColumns.size(), "inserted."),
                           "\r\nINTO ", variable, "\r\n"});
    }
    statement += "Values (\r\n";
    statement += values;
    statement += ")\r\n";
    if (hasIdentity) {
        statement += "\r\nSET ";
        statement += identity;
        statement += " = SCOPE_IDENTITY()\r\n";
    }
    if (returnsRow_) {
        Append(statement, {"\r\nSELECT\r\n", EveryColumn(names, tableColumns.size()), "\r\nFROM \t",
                           caught ? variable : target, "\r\n"});
        if (hasIdentity) {
            Append(statement,
                   {"WHERE\t\t", names.Reference(identityIndex), " = ", identity, "\r\n"});
        } else if (!caught) {
            Append(statement, {"WHERE\t", KeyConditions(table), "\r\n"});
        }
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
