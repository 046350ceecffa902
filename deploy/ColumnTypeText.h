#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace brindle {

//! Why `typeText` (a Field's column type text) cannot stand as the rest of one column definition
//! in a table statement, or nothing when it can. The text is SQL by design ("int IDENTITY(1,1)
//! NOT NULL PRIMARY KEY") and goes into the statement unchanged, so it must end where the column
//! definition ends: its parentheses balance and never close one that it did not open, its
//! strings ('...', N'...') and quoted names ([...], "...") are closed, and it holds no ";"
//! outside them, no comment, and no control character (so no line break, and so no line that a
//! script tool could take for GO). The reason reads as the end of a sentence, e.g. "a ; at
//! character 5 would end the statement". Throws nothing but std::bad_alloc.
std::optional<std::string> ColumnTypeTextFault(std::string_view typeText);

}  // namespace brindle
