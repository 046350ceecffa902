/*
 * Tells whether a statement may supply a column's value, going by the column's flags and its type
 * name.
 */
#include "generator/builders/ColumnChecks.h"

#include "generator/catalogue/Column.h"
#include "platform/AsciiCase.h"

namespace varnel {

bool IsRowVersionType(std::string_view type) {
    // The two accepted names have nine and ten letters, so other lengths need no text comparison.
    if (type.size() != 9 && type.size() != 10) {
        return false;  // neither "timestamp" nor "rowversion"
    }
    return platform::EqualsIgnoringAsciiCase(type, "timestamp") ||
           platform::EqualsIgnoringAsciiCase(type, "rowversion");
}

bool IsWritable(const Column& column) {
    return !column.Computed() && !column.GeneratedAlways() &&
           !IsRowVersionType(column.PhysicalDatatype());
}

}  // namespace varnel
