/*
 * Creates a one-dimensional array already wrapped in its owner, turning a null result into an
 * exception.
 */
#include "platform/com/UniqueSafeArray.h"

#include <string>

#include "platform/Error.h"

namespace platform::com {

UniqueSafeArray UniqueSafeArray::Vector(VARTYPE vt, LONG lower, ULONG count) {
    SAFEARRAY* array = SafeArrayCreateVector(vt, lower, count);
    // Null also covers an unsupported type or an upper bound beyond a LONG.
    if (array == nullptr) {
        throw Error(E_OUTOFMEMORY, "Cannot create an array of " + std::to_string(count) +
                                       " elements from index " + std::to_string(lower));
    }
    return UniqueSafeArray(array);
}

}  // namespace platform::com
