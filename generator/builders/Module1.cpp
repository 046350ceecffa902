#include "generator/builders/Module1.h"

#include "generator/catalogue/Column.h"
#include "platform/SqlName.h"

namespace varnel::Module1 {

std::string ColumnDataType(const Column& column) {
    auto type = column.PhysicalDatatype();
    // Compared as views, which look at the length first.
    const std::string_view name = type;
    // The declaration grows in the type name's own text.
    if (name == "numeric" || name == "decimal") {
        type += '(';
        type += std::to_string(column.NumericPrecision());
        type += ',';
        type += std::to_string(column.NumericScale());
        type += ')';
        return type;
    }
    if (name == "binary" || name == "char" || name == "nchar" || name == "nvarchar" ||
        name == "varchar" || name == "varbinary") {
        const auto length = column.Length();
        // The catalogue reports the unbounded types with length -1, which a declaration spells max.
        type += '(';
        type += length == -1 ? std::string("max") : std::to_string(length);
        type += ')';
        return type;
    }
    return type;
}

std::string BracketName(std::string_view name) {
    return platform::BracketName(name);
}

}  // namespace varnel::Module1
