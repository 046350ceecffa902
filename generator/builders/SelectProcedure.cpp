/*
 * Writes the procedure that reads a table by its primary key. Table has to be called first,
 * because the name, the parameters and the statement are all made from the table it keeps. The
 * noPrimaryKey_ flag set there steers both Parameters and SQLStatement, so the WHERE clause and
 * the parameters it compares appear together or not at all.
 */
#include "generator/builders/SelectProcedure.h"

#include "generator/builders/BuilderTable.h"
#include "generator/builders/KeyTexts.h"
#include "generator/builders/ParameterNames.h"
#include "generator/builders/QualifiedName.h"
#include "generator/builders/TextJoining.h"
#include "generator/catalogue/Column.h"
#include "generator/catalogue/Table.h"

#include <utility>

namespace varnel {

void SelectProcedure::Table(std::shared_ptr<varnel::Table> table) {
    // The key is looked at before the move below, which leaves `table` null.
    noPrimaryKey_ = AssignedTable(table).PrimaryKey() == nullptr;
    table_ = std::move(table);
}

std::string SelectProcedure::ProcedureName() const {
    return ProcedureNameOf(prefix_, AssignedTable(table_), "_SELECT");
}

std::string SelectProcedure::Parameters() const {
    return noPrimaryKey_ ? std::string() : KeyParameters(AssignedTable(table_));
}

std::string SelectProcedure::SQLStatement() const {
    const auto& table = AssignedTable(table_);
    const ParameterNames& names = ParameterNames::Of(table);
    // Made in one text, each piece appended where it belongs.
    std::string statement = "SELECT\r\n";
    // Only an estimate, 112 bytes for three columns; longer names make the string grow.
    statement.reserve(table.Columns().size() * 16 + 64);
    for (std::size_t i = 0; i < table.Columns().size(); ++i) {
        if (i != 0) {
            statement += ",\r\n";
        }
        statement += '\t';
        statement += names.Reference(i);
    }
    statement += "\r\nFROM \t";
    statement += QualifiedName(table.Owner(), table.Name());
    statement += "\r\n";
    if (!noPrimaryKey_) {
        statement += "WHERE\t";
        statement += KeyConditions(table);
    }
    return statement;
}

std::string SelectProcedure::ProcedureType() const {
    return "Select";
}

bool SelectProcedure::OkToScript() const {
    // A table without a key still gets a valid statement, so none is left out.
    return true;
}

}  // namespace varnel
