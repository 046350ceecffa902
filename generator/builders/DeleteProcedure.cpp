/*
 * Builds the pieces of a stored procedure that deletes one row by its primary key, optionally only
 * while its rowversion is unchanged. Parameters and SQLStatement each ask RowVersionCheck::Of for
 * the same table, so the parameters declared and those the body uses come from the same decision.
 */
#include "generator/builders/DeleteProcedure.h"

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

void DeleteProcedure::Table(std::shared_ptr<varnel::Table> table) {
    table_ = std::move(table);
}

std::string DeleteProcedure::ProcedureName() const {
    return ProcedureNameOf(prefix_, AssignedTable(table_), "_DELETE");
}

std::string DeleteProcedure::Parameters() const {
    const auto& table = AssignedTable(table_);
    std::string parameters = KeyParameters(table);
    if (rowVersionCheck_) {
        // A table for which Of gives nothing gets the plain key parameters, as if the check were
        // off.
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
    // Only an estimate to save reallocations; the string still grows when the text is longer.
    statement.reserve(table.Columns().size() * 8 + 64);
    statement += "DELETE ";
    statement += QualifiedName(table.Owner(), table.Name());
    statement += "\r\n";
    if (check) {
        // T-SQL wants the OUTPUT clause between the target and WHERE, and "deleted" is its name
        // for the removed row.
        statement += check->Output("deleted");
    }
    statement += "WHERE";
    // Each condition begins with a tab, which separates it from "WHERE".
    statement += KeyConditions(table);
    if (check) {
        // The condition must directly follow the key conditions to extend the same WHERE; the
        // error text comes after the finished statement.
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
