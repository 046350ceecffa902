/*
 * Turns the caller's three variants into UTF-8 texts and 16-bit bounds for a deployment run. A
 * getter first has ArrayOf unwrap the variant and check its array, then TextAt finds and converts
 * one element. Nothing is cached, so each call repeats these checks against the caller's current
 * data. The object holds bare pointers, so the variants must outlive it.
 */
#include "deploy/component/VariantArguments.h"

#include <limits>

#include "platform/Error.h"
#include "platform/Unicode.h"

namespace brindle::component {

namespace {

using platform::Error;

// A caller's chain of by-reference variants ends after a few steps; a longer one is a cycle.
constexpr int kMaxReferenceDepth = 16;

// Words a variant type for error messages. The base type picks a phrase that ends in its code in
// brackets, and the two steps after the switch rework that phrase for references and arrays by
// searching for the bracket, so a new case should keep that shape.
std::string TypeName(VARTYPE vt) {
    std::string name;
    switch (vt & VT_TYPEMASK) {
        case VT_EMPTY:
            name = "nothing (VT_EMPTY)";
            break;
        case VT_NULL:
            name = "Null (VT_NULL)";
            break;
        case VT_I2:
            name = "a 16-bit integer (VT_I2)";
            break;
        case VT_I4:
            name = "a 32-bit integer (VT_I4)";
            break;
        case VT_R4:
            name = "a single-precision number (VT_R4)";
            break;
        case VT_R8:
            name = "a double-precision number (VT_R8)";
            break;
        case VT_BOOL:
            name = "a Boolean (VT_BOOL)";
            break;
        case VT_DATE:
            name = "a date (VT_DATE)";
            break;
        case VT_BSTR:
            name = "a text (VT_BSTR)";
            break;
        case VT_VARIANT:
            name = "a variant (VT_VARIANT)";
            break;
        case VT_DISPATCH:
            name = "an object (VT_DISPATCH)";
            break;
        case VT_UNKNOWN:
            name = "an object (VT_UNKNOWN)";
            break;
        default:
            name = "an unsupported value (variant type " + std::to_string(vt & VT_TYPEMASK) + ")";
            break;
    }
    // An array passed by reference skips this step and is described as a plain array.
    if ((vt & VT_BYREF) != 0 && (vt & VT_ARRAY) == 0) {
        // "a text (VT_BSTR)" becomes "a text by reference (VT_BSTR|VT_BYREF)".
        const auto open = name.find(" (");
        if (open != std::string::npos) {
            name = name.substr(0, open) + " by reference" +
                   name.substr(open, name.size() - open - 1) + "|VT_BYREF)";
        } else {
            name += " by reference";
        }
    }
    if ((vt & VT_ARRAY) != 0) {
        // "an array of a 32-bit integer (VT_I4)" reads badly; name the elements by their code.
        const auto open = name.find('(');
        // Keeps only what stands between the brackets: "a 32-bit integer (VT_I4)" becomes "an
        // array of VT_I4 elements".
        name = "an array of " +
               (open == std::string::npos ? name : name.substr(open + 1, name.size() - open - 2)) +
               " elements";
    }
    return name;
}

// The array that `argument` holds, after following by-reference variants.
SAFEARRAY* ArrayOf(const VARIANT* argument, const char* name) {
    // Only a plain reference to a variant is followed; a referenced array also carries VT_ARRAY,
    // fails the equality and ends the loop. Depths 0 to 15 allow 16 steps, and a 17th reference
    // throws, so a variant that refers to itself cannot hang the call.
    for (int depth = 0; argument != nullptr && argument->vt == (VT_VARIANT | VT_BYREF); ++depth) {
        if (depth == kMaxReferenceDepth) {
            throw Error(DISP_E_TYPEMISMATCH,
                        std::string(name) + " refers to variants too deeply to hold an array");
        }
        argument = argument->pvarVal;
    }
    // Reached both when the caller passed no variant and when a reference in the chain was null.
    if (argument == nullptr) {
        throw Error(E_POINTER, std::string(name) + " is missing: an array is required");
    }
    const VARTYPE vt = argument->vt;
    if ((vt & VT_ARRAY) == 0) {
        // The reference flag is masked out of the message, so VT_I4|VT_BYREF is reported as "a
        // 32-bit integer (VT_I4)".
        throw Error(DISP_E_TYPEMISMATCH, std::string(name) + " must be an array, but holds " +
                                             TypeName(static_cast<VARTYPE>(vt & ~VT_BYREF)));
    }
    const VARTYPE element = vt & VT_TYPEMASK;
    if (element != VT_VARIANT && element != VT_BSTR) {
        throw Error(DISP_E_TYPEMISMATCH, std::string(name) +
                                             " must be an array of texts or variants, but is " +
                                             TypeName(static_cast<VARTYPE>(vt & ~VT_BYREF)));
    }
    SAFEARRAY* array = nullptr;
    if ((vt & VT_BYREF) != 0) {
        // By reference there are two pointers that can be null, the one to the caller's array
        // variable and the variable itself; both end in the same error below.
        array = argument->pparray == nullptr ? nullptr : *argument->pparray;
    } else {
        array = argument->parray;
    }
    if (array == nullptr) {
        throw Error(E_POINTER, std::string(name) + " is an array variant that holds no array");
    }
    // TextAt and ServerBounds read only rgsabound[0], which describes the whole array just when it
    // has one dimension.
    if (array->cDims != 1) {
        throw Error(DISP_E_TYPEMISMATCH, std::string(name) +
                                             " must be a one-dimensional array, but has " +
                                             std::to_string(array->cDims) + " dimensions");
    }
    return array;
}

// The text of element `index` of the one-dimensional `array`.
// The text of element `index` of the one-dimensional `array`, read in place: no copy of a
// password is made that would linger in freed memory.
std::string TextAt(SAFEARRAY* array, LONG index, const char* name) {
    const std::string where = std::string(name) + "(" + std::to_string(index) + ")";
    const SAFEARRAYBOUND& bound = array->rgsabound[0];
    // `index` is a subscript in the array's own bounds, not a position: with a lower bound of 1,
    // index 1 gives offset 0 and index 0 gives -1, which is refused. The subtraction is done in 64
    // bits because index 2147483647 with a lower bound of -1 would overflow 32.
    const std::int64_t offset = static_cast<std::int64_t>(index) - bound.lLbound;
    if (offset < 0 || offset >= static_cast<std::int64_t>(bound.cElements)) {
        throw Error(DISP_E_BADINDEX,
                    std::string(name) + " has no element at index " + std::to_string(index));
    }
    // The array's own flags say what its elements are; its size must agree.
    const bool bstrs = (array->fFeatures & FADF_BSTR) != 0;
    const bool variants = (array->fFeatures & FADF_VARIANT) != 0;
    // The cell size must equal the size of the type read below, or the address of a later cell
    // would fall inside another one. If both flags are set, the elements are taken as BSTRs.
    if (array->pvData == nullptr || (!bstrs && !variants) ||
        array->cbElements != (bstrs ? sizeof(BSTR) : sizeof(VARIANT))) {
        throw Error(DISP_E_BADVARTYPE, where +
                                           " cannot be read: the array holds neither texts "
                                           "nor variants");
    }
    // The pointer is to char so that the offset counts bytes: with 8-byte cells, offset 2 lies 16
    // bytes in.
    const char* cell = static_cast<const char*>(array->pvData) +
                       static_cast<std::size_t>(offset) * array->cbElements;
    BSTR text = nullptr;
    if (bstrs) {
        text = *reinterpret_cast<const BSTR*>(cell);
    } else {
        const auto* value = reinterpret_cast<const VARIANT*>(cell);
        // An element may itself refer to another variant. The limit is the same as in ArrayOf but
        // is counted afresh, so the steps to the array do not use it up.
        for (int depth = 0; value != nullptr && value->vt == (VT_VARIANT | VT_BYREF); ++depth) {
            if (depth == kMaxReferenceDepth) {
                throw Error(DISP_E_TYPEMISMATCH, where + " refers to variants too deeply");
            }
            value = value->pvarVal;
        }
        if (value == nullptr) {
            throw Error(E_POINTER, where + " refers to no variant");
        }
        // Only text is accepted and nothing is converted: an element holding the number 5 or
        // VT_EMPTY throws, while a VT_BSTR with a null pointer reads as "".
        if (value->vt == VT_BSTR) {
            text = value->bstrVal;
        } else if (value->vt == (VT_BSTR | VT_BYREF)) {
            // A null pointer to a BSTR is an error because there is no text variable at all; a
            // pointer to a null BSTR is valid and gives the empty text.
            if (value->pbstrVal == nullptr) {
                throw Error(E_POINTER, where + " refers to no text: it holds " +
                                           TypeName(value->vt) + " whose pointer is null");
            }
            text = *value->pbstrVal;
        } else {
            throw Error(DISP_E_TYPEMISMATCH, where + " must be a text, but holds " +
                                                 TypeName(static_cast<VARTYPE>(value->vt)));
        }
    }
    // A null BSTR is the empty text, as automation treats it.
    return platform::Utf16ToUtf8(
        std::u16string_view(text == nullptr ? u"" : text, SysStringLen(text)));
}

// Asks for subscript 0, not for whichever element comes first: an array with bounds 1 to 3 fails
// with DISP_E_BADINDEX.
std::string FirstElement(const VARIANT* argument, const char* name) {
    return TextAt(ArrayOf(argument, name), 0, name);
}

}  // namespace

// Checks nothing here; a null argument surfaces as E_POINTER from the first getter that needs it.
VariantArguments::VariantArguments(const VARIANT* servers, const VARIANT* users,
                                   const VARIANT* passwords)
    : servers_(servers), users_(users), passwords_(passwords) {}

// The upper bound is derived from the element count: lower bound 1 with 3 elements gives {1, 3}.
// An empty array with lower bound 0 gives {0, -1}, so a caller must expect an upper bound below
// the lower one.
std::pair<std::int16_t, std::int16_t> VariantArguments::ServerBounds() const {
    const SAFEARRAYBOUND& bound = ArrayOf(servers_, "Servers")->rgsabound[0];
    // 64-bit arithmetic keeps the sum exact for any 32-bit bound and count, so the range test sees
    // the true value.
    const std::int64_t lower = bound.lLbound;
    const std::int64_t upper = lower + static_cast<std::int64_t>(bound.cElements) - 1;
    constexpr std::int64_t kMin = std::numeric_limits<std::int16_t>::min();
    constexpr std::int64_t kMax = std::numeric_limits<std::int16_t>::max();
    // The lower bound is tested first, so its message is the one reported when both are outside
    // the range.
    for (const auto& [which, value] : {std::pair{"lower", lower}, std::pair{"upper", upper}}) {
        if (value < kMin || value > kMax) {
            throw Error(DISP_E_OVERFLOW, std::string("The ") + which + " bound " +
                                             std::to_string(value) +
                                             " of Servers lies outside the server index range " +
                                             std::to_string(kMin) + " to " + std::to_string(kMax));
        }
    }
    // The casts lose nothing, since the loop has thrown for any value that does not fit.
    return {static_cast<std::int16_t>(lower), static_cast<std::int16_t>(upper)};
}

// Takes the same subscripts that ServerBounds reports, so a loop from its lower to its upper bound
// reaches each element once.
std::string VariantArguments::Server(std::int16_t index) const {
    return TextAt(ArrayOf(servers_, "Servers"), index, "Servers");
}

std::string VariantArguments::User() const {
    return FirstElement(users_, "Users");
}

std::string VariantArguments::Password() const {
    return FirstElement(passwords_, "Passwords");
}

}  // namespace brindle::component
