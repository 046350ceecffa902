#pragma once

// Internal to the COM runtime layer: what each variant type holds.

#include <cstddef>

#include "platform/com/oleauto.h"

namespace platform::com {

//! The size in bytes of one value of base type `vt` (without VT_ARRAY or VT_BYREF), or 0 when the
//! layer does not support values of that type.
std::size_t ValueSize(VARTYPE vt);

}  // namespace platform::com
