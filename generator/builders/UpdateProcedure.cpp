#include "generator/builders/UpdateProcedure.h"

#include "generator/builders/BuilderTable.h"
#include "generator/builders/KeyTexts.h"
#include "generator/builders/ParameterNames.h"
#include "generator/builders/QualifiedName.h"
#include "generator/builders/RowVersionCheck.h"
#include "generator/builders/TextJoining.h"
#include "generator/catalogue/Column.h"
#include "generator/catalogue/Table.h"

#include <utility>

namespace varnel {

void UpdateProcedure::Table(std::shared_ptr<varnel::Table> table) {
    table_ = std::move(table);
}

std::string UpdateProcedure::ProcedureName() const {
    return ProcedureNameOf(prefix_, AssignedTable(table_), "_UPDATE");
}

std::string UpdateProcedure::Parameters() const {
    const auto& table = AssignedTable(table_);
    const ParameterNames& names = ParameterNames::Of(table);
    const auto& columns = table.Columns();
    std::string parameters;
    parameters.reserve(columns.size() * 32);
    for (std::size_t i = 0; i < columns.size(); ++i) {
        // A column the server fills is set by no statement, so its parameter would serve nothing;
        // Babelfish even refuses to make a procedure with a timestamp parameter.
        if (names.Writable(i, *columns[i])) {
            AppendItem(parameters, ",\r\n",
                       {"\t", names.Column(i), "\t", names.Type(i, *columns[i])});
        }
    }
    // The old-key lines follow the list; a key of only computed columns leaves it empty.
    for (std::size_t i = 0; i < columns.size(); ++i) {
        if (columns[i]->InPrimaryKey()) {
            AppendItem(parameters, ",\r\n",
                       {"\t", names.Original(i), "\t", names.Type(i, *columns[i])});
        }
    }
    if (rowVersionCheck_) {
        if (const auto check = RowVersionCheck::Of(table)) {
            check->AppendParameters(parameters, true);
        }
    }
    return parameters;
}

std::string UpdateProcedure::SQLStatement() const {
    const auto& table = AssignedTable(table_);
    const ParameterNames& names = ParameterNames::Of(table);
    const auto& columns = table.Columns();
    const auto check = rowVersionCheck_ ? RowVersionCheck::Of(table) : std::nullopt;
    // Made in one text, each piece appended where it belongs.
    std::string statement = check ? check->Declaration() : std::string();
    statement.reserve(columns.size() * 32 + 64);
    statement += "UPDATE ";
    statement += QualifiedName(table.Owner(), table.Name());
    statement += " SET\r\n";
    bool first = true;
    for (std::size_t i = 0; i < columns.size(); ++i) {
        // The server fills identity, computed, rowversion and GENERATED ALWAYS columns itself and
        // refuses a statement that sets them.
        if (!columns[i]->Identity() && names.Writable(i, *columns[i])) {
            if (!first) {
                statement += ",\r\n";
            }
            first = false;
            Append(statement, {"\t", names.Reference(i), " = ", names.Column(i)});
        }
    }
    statement += "\r\n";
    if (check) {
        statement += check->Output("inserted");
    }
    statement += "WHERE";
    statement += KeyConditions(table, true);
    if (check) {
        statement += check->Condition();
        statement += check->StaleRowError();
        statement += check->NewValue();
    }
    return statement;
}

std::string UpdateProcedure::ProcedureType() const {
    return "Update";
}

bool UpdateProcedure::OkToScript() const {
    return AssignedTable(table_).PrimaryKey() != nullptr;
}

}  // namespace varnel
