/*
 * Makes the SQL fragments that let an update or delete procedure notice a stale row. Of settles
 * every name once, and the other methods only paste those names into text, so parameters,
 * condition and table variable agree. In a statement, Declaration comes first, Output before the
 * WHERE, Condition after the key's conditions, then StaleRowError. NewValue must follow that
 * directly, since its ELSE belongs to that IF.
 */
#include "generator/builders/RowVersionCheck.h"

#include "generator/builders/ColumnChecks.h"
#include "generator/builders/ParameterNames.h"
#include "generator/builders/TextJoining.h"
#include "generator/catalogue/Column.h"
#include "generator/catalogue/Table.h"

namespace varnel {

std::optional<RowVersionCheck> RowVersionCheck::Of(const Table& table) {
    const auto& columns = table.Columns();
    for (std::size_t i = 0; i < columns.size(); ++i) {
        if (!IsRowVersionType(columns[i]->PhysicalDatatype())) {
            continue;
        }
        const ParameterNames& names = ParameterNames::Of(table);
        RowVersionCheck check;
        check.reference_ = names.Reference(i);
        check.inKey_ = columns[i]->InPrimaryKey();
        // A key column reuses its old-key parameter. Otherwise FreeName avoids the names in use: a
        // column "ORIGINAL_rv" beside the rowversion "rv" turns this one into "@ORIGINAL_rv_2".
        check.original_ =
            check.inKey_ ? names.Original(i) : names.FreeName("ORIGINAL_" + columns[i]->Name());
        // The column takes no value of its own in either procedure, so its name is free for the
        // new value.
        check.newValue_ = names.Column(i);
        // `names` does not hold a name that FreeName gave out, so original_ is passed along to be
        // avoided too.
        check.variable_ = names.FreeName("row", {check.original_});
        return check;
    }
    return std::nullopt;
}

void RowVersionCheck::AppendParameters(std::string& parameters, bool newValue) const {
    if (!inKey_) {
        AppendItem(parameters, ",\r\n", {"\t", original_, "\t", kValueType});
    }
    if (newValue) {
        AppendItem(parameters, ",\r\n", {"\t", newValue_, "\t", kValueType, " out"});
    }
}

std::string RowVersionCheck::Condition() const {
    if (inKey_) {
        return std::string();
    }
    std::string condition = " AND\r\n\t";
    Append(condition, {reference_, " = ", original_});
    return condition;
}

std::string RowVersionCheck::Declaration() const {
    std::string text = "DECLARE ";
    Append(text, {variable_, " TABLE (", reference_, " ", kValueType, ")\r\n"});
    return text;
}

std::string RowVersionCheck::Output(std::string_view row) const {
    std::string text = "OUTPUT ";
    Append(text, {row, ".", reference_, " INTO ", variable_, "\r\n"});
    return text;
}

std::string RowVersionCheck::StaleRowError() const {
    // OUTPUT stores a row for each one changed, so an empty table variable means that nothing
    // matched both key and old value.
    std::string text = "\r\nIF NOT EXISTS (SELECT * FROM ";
    // The message holds neither a quote nor a "%", which RAISERROR would read as a format.
    Append(text, {variable_, ")\r\n\tRAISERROR (N'", kStaleRowMessage, "', 16, 1)"});
    return text;
}

std::string RowVersionCheck::NewValue() const {
    std::string text = "\r\nELSE\r\n\tSELECT ";
    Append(text, {newValue_, " = ", reference_, " FROM ", variable_});
    return text;
}

}  // namespace varnel
