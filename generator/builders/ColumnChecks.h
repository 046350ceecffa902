#pragma once

#include <string_view>

namespace varnel {

class Column;

//! True for the type name of a rowversion column, "timestamp" (or "rowversion"), in any case.
bool IsRowVersionType(std::string_view type);

//! True when a statement may give the column a value: false for computed, rowversion and
//! GENERATED ALWAYS columns, which the server fills itself and refuses values for (errors 271,
//! 273 and 13536). Identity columns count as writable; the builders treat them on their own.
bool IsWritable(const Column& column);

}  // namespace varnel
