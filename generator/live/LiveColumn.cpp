/*
 * Turns one column's catalogue values into a column object, lower-casing the type and converting
 * the byte length once, at construction.
 */
#include "generator/live/LiveColumn.h"

#include <utility>

#include "generator/catalogue/TextDRIDefault.h"
#include "platform/AsciiCase.h"

namespace varnel::live {

// type_ is declared before length_, so DeclaredLength gets the lower-case name that it compares
// with.
LiveColumn::LiveColumn(Values values)
    : name_(std::move(values.name)),
      type_(platform::AsciiLower(values.type)),
      length_(DeclaredLength(type_, values.maxLength)),
      precision_(values.precision),
      scale_(values.scale),
      identity_(values.identity),
      keyOrdinal_(values.keyOrdinal),
      computed_(values.computed),
      generatedAlways_(values.generatedAlways),
      default_(std::make_shared<TextDRIDefault>(std::move(values.defaultText))) {}

std::int32_t LiveColumn::DeclaredLength(std::string_view type, std::int32_t maxLength) {
    // Tested before the halving, since -1 / 2 would give 0.
    if (maxLength == -1) {
        return -1;
    }
    // An nvarchar with maxLength 100 gives 50, while a varchar with 100 stays 100.
    if (type == "nchar" || type == "nvarchar") {
        return maxLength / 2;
    }
    return maxLength;
}

}  // namespace varnel::live
