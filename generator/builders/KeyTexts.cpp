/*
 * Writes the parameter lines and the WHERE conditions for a table's primary key. Both take their
 * names from the table's ParameterNames, so a condition refers to the parameter exactly as it was
 * declared.
 */
#include "generator/builders/KeyTexts.h"

#include "generator/builders/ParameterNames.h"
#include "generator/builders/TextJoining.h"
#include "generator/catalogue/Column.h"
#include "generator/catalogue/Table.h"

namespace varnel {

std::string KeyParameters(const Table& table) {
    const ParameterNames& names = ParameterNames::Of(table);
    const auto& columns = table.Columns();
    std::string parameters;
    for (std::size_t i = 0; i < columns.size(); ++i) {
        // The index i counts all columns, not just key ones, because ParameterNames is indexed by
        // table position; with keys at 0 and 2, it is asked for 0 and 2.
        if (columns[i]->InPrimaryKey()) {
            AppendItem(parameters, ",\r\n",
                       {"\t", names.Column(i), "\t", names.Type(i, *columns[i])});
        }
    }
    return parameters;
}

std::string KeyConditions(const Table& table, bool original) {
    const ParameterNames& names = ParameterNames::Of(table);
    const auto& columns = table.Columns();
    std::string conditions;
    for (std::size_t i = 0; i < columns.size(); ++i) {
        if (columns[i]->InPrimaryKey()) {
            AppendItem(
                conditions, " AND\r\n",
                {"\t", names.Reference(i), " = ", original ? names.Original(i) : names.Column(i)});
        }
    }
    // Empty when the table has no key column, so callers check for a primary key first.
    return conditions;
}

}  // namespace varnel
