// SAFEARRAY: a descriptor with one bound per dimension and a block of elements. As on Windows,
// the element type is kept in the four bytes right before the descriptor.

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <limits>
#include <new>

#include "platform/com/ElementTypes.h"
#include "platform/com/oleauto.h"

namespace platform::com {

// Gives the bytes one value of `vt` takes in an array cell, with 0 meaning that it cannot be an
// element. The type is compared whole, flags included, so VT_ARRAY | VT_I4 gives 0 just as an
// unknown type does. SafeArrayCreate and the type checks for variants rely on that 0 to refuse a
// type.
std::size_t ValueSize(VARTYPE vt) {
    switch (vt) {
        case VT_I1:
        case VT_UI1:
            return 1;
        case VT_I2:
        case VT_UI2:
        case VT_BOOL:
            return 2;
        case VT_I4:
        case VT_UI4:
        case VT_INT:
        case VT_UINT:
        case VT_R4:
        case VT_ERROR:
            return 4;
        case VT_I8:
        case VT_UI8:
        case VT_R8:
        case VT_CY:
        case VT_DATE:
            return 8;
        case VT_BSTR:
        case VT_UNKNOWN:
        case VT_DISPATCH:
            return sizeof(void*);
        case VT_DECIMAL:
            return sizeof(DECIMAL);
        case VT_VARIANT:
            return sizeof(VARIANT);
        default:
            return 0;
    }
}

}  // namespace platform::com

namespace {

// Room before the descriptor for the element type, keeping the descriptor 16-byte aligned.
constexpr std::size_t kHeader = 16;

// SAFEARRAY already holds one bound, so three dimensions need room for two more. `cDims` must be
// at least 1, because the unsigned subtraction would wrap at 0.
std::size_t DescriptorSize(UINT cDims) {
    return sizeof(SAFEARRAY) + (cDims - 1) * sizeof(SAFEARRAYBOUND);
}

// Refers to memory in front of the descriptor, so `psa` must come from an allocation that left
// kHeader bytes there, as SafeArrayCreate does.
VARTYPE& StoredVartype(SAFEARRAY* psa) {
    return *reinterpret_cast<VARTYPE*>(reinterpret_cast<char*>(psa) - sizeof(DWORD));
}

// The flags describe the ownership of the elements in the descriptor itself. Copying and releasing
// here go by the stored element type and do not read them.
USHORT FeaturesOf(VARTYPE vt) {
    switch (vt) {
        case VT_BSTR:
            return FADF_BSTR | FADF_HAVEVARTYPE;
        case VT_UNKNOWN:
            return FADF_UNKNOWN | FADF_HAVEVARTYPE;
        case VT_DISPATCH:
            return FADF_DISPATCH | FADF_HAVEVARTYPE;
        case VT_VARIANT:
            return FADF_VARIANT | FADF_HAVEVARTYPE;
        default:
            return FADF_HAVEVARTYPE;
    }
}

// The product needs no overflow check, since SafeArrayCreate refuses bounds whose byte size does
// not fit. One empty dimension makes it 0, which matches a null pvData.
std::size_t CellCount(const SAFEARRAY* psa) {
    std::size_t count = 1;
    for (USHORT k = 0; k < psa->cDims; ++k) {
        count *= psa->rgsabound[k].cElements;
    }
    return count;
}

// The cell of `rgIndices`, or false when an index lies outside its bounds. The first dimension
// (stored last) varies fastest.
bool CellOf(const SAFEARRAY* psa, const LONG* rgIndices, std::size_t* cell) {
    std::size_t offset = 0;
    for (USHORT k = 0; k < psa->cDims; ++k) {
        const SAFEARRAYBOUND& bound = psa->rgsabound[k];
        // The subtraction is done in 64 bits because it can leave the range of a LONG: index
        // 2147483647 with lower bound -1 gives 2147483648.
        const std::int64_t index = static_cast<std::int64_t>(rgIndices[k]) - bound.lLbound;
        // An empty dimension rejects every index, so a cell is found only in an array whose pvData
        // was allocated.
        if (index < 0 || index >= static_cast<std::int64_t>(bound.cElements)) {
            return false;
        }
        // Each step scales the offset so far by the next stored count. With stored counts 3 and 2,
        // positions 2 and 1 give 2 * 2 + 1 = 5, the last of six cells.
        offset = offset * bound.cElements + static_cast<std::size_t>(index);
    }
    *cell = offset;
    return true;
}

// Frees what one cell owns. BSTR and interface cells are set to null afterwards, so no dangling
// pointer stays in the array; types that own nothing are left as they are.
void ReleaseCell(VARTYPE vt, void* cell) {
    switch (vt) {
        case VT_BSTR:
            SysFreeString(*static_cast<BSTR*>(cell));
            *static_cast<BSTR*>(cell) = nullptr;
            break;
        case VT_UNKNOWN:
        case VT_DISPATCH: {
            auto*& unknown = *static_cast<IUnknown**>(cell);
            if (unknown != nullptr) {
                unknown->Release();
                unknown = nullptr;
            }
            break;
        }
        case VT_VARIANT:
            VariantClear(static_cast<VARIANT*>(cell));
            break;
        default:
            break;
    }
}

// Copies one value of type `vt` from `from` into the uninitialised `to`.
HRESULT CopyValue(VARTYPE vt, const void* from, void* to) {
    // The copy owns its own BSTR or reference, independent of the source. Nothing that `to` held
    // before is released.
    switch (vt) {
        case VT_BSTR: {
            const BSTR source = *static_cast<const BSTR*>(from);
            BSTR copy = nullptr;
            if (source != nullptr) {
                // The length comes from the BSTR's prefix, so embedded NUL characters are copied
                // too.
                copy = SysAllocStringLen(source, SysStringLen(source));
                if (copy == nullptr) {
                    return E_OUTOFMEMORY;
                }
            }
            *static_cast<BSTR*>(to) = copy;
            return S_OK;
        }
        case VT_UNKNOWN:
        case VT_DISPATCH: {
            IUnknown* unknown = *static_cast<IUnknown* const*>(from);
            if (unknown != nullptr) {
                unknown->AddRef();
            }
            *static_cast<IUnknown**>(to) = unknown;
            return S_OK;
        }
        case VT_VARIANT:
            // VariantCopy clears its destination first, so the raw memory must become a valid
            // VT_EMPTY before the call.
            VariantInit(static_cast<VARIANT*>(to));
            return VariantCopy(static_cast<VARIANT*>(to), static_cast<const VARIANT*>(from));
        default:
            std::memcpy(to, from, platform::com::ValueSize(vt));
            return S_OK;
    }
}

void DestroyData(SAFEARRAY* psa) {
    // Arrays without elements never get a data block.
    if (psa->pvData == nullptr) {
        return;
    }
    // The type and the bounds are read from the descriptor, so this must run before the
    // descriptor's block is freed.
    const VARTYPE vt = StoredVartype(psa);
    const std::size_t count = CellCount(psa);
    for (std::size_t i = 0; i < count; ++i) {
        ReleaseCell(vt, static_cast<char*>(psa->pvData) + i * psa->cbElements);
    }
    std::free(psa->pvData);
    psa->pvData = nullptr;
}

}  // namespace

extern "C" {

// Checks all bounds before allocating, then makes two blocks: the header with its descriptor, and
// the elements. Returns null for bad arguments as well as for lack of memory.
SAFEARRAY* SafeArrayCreate(VARTYPE vt, UINT cDims, SAFEARRAYBOUND* rgsabound) {
    const std::size_t size = platform::com::ValueSize(vt);
    // cDims is kept in a USHORT, so a larger count would be cut short by the cast below.
    if (size == 0 || cDims == 0 || cDims > 0xFFFF || rgsabound == nullptr) {
        return nullptr;
    }
    std::size_t count = 1;
    for (UINT d = 0; d < cDims; ++d) {
        const SAFEARRAYBOUND& bound = rgsabound[d];
        // The upper bound lLbound + cElements - 1 must be a LONG.
        if (static_cast<std::int64_t>(bound.lLbound) + bound.cElements - 1 >
            std::numeric_limits<LONG>::max()) {
            return nullptr;
        }
        // Dividing instead of multiplying tests count * cElements * size against the limit without
        // overflowing. The zero check keeps an empty dimension from dividing by zero.
        if (bound.cElements != 0 &&
            count > std::numeric_limits<std::size_t>::max() / size / bound.cElements) {
            return nullptr;
        }
        count *= bound.cElements;
    }
    // Zeroed memory leaves cLocks at 0 and pvData null, which the empty case relies on.
    auto* block = static_cast<char*>(std::calloc(1, kHeader + DescriptorSize(cDims)));
    if (block == nullptr) {
        return nullptr;
    }
    auto* psa = reinterpret_cast<SAFEARRAY*>(block + kHeader);
    psa->cDims = static_cast<USHORT>(cDims);
    psa->fFeatures = FeaturesOf(vt);
    psa->cbElements = static_cast<ULONG>(size);
    for (UINT d = 0; d < cDims; ++d) {
        // Bounds are stored in reverse: for three dimensions, rgsabound[0] of the caller lands in
        // slot 2. The bound getters and SafeArrayCopy undo this order.
        psa->rgsabound[cDims - 1 - d] = rgsabound[d];
    }
    StoredVartype(psa) = vt;
    if (count != 0) {
        // Zeroed cells are already valid elements: null BSTRs, null interface pointers and
        // VT_EMPTY variants. They can be released or overwritten without first being filled.
        psa->pvData = std::calloc(count, size);
        if (psa->pvData == nullptr) {
            std::free(block);
            return nullptr;
        }
    }
    return psa;
}

SAFEARRAY* SafeArrayCreateVector(VARTYPE vt, LONG lLbound, ULONG cElements) {
    SAFEARRAYBOUND bound = {cElements, lLbound};
    return SafeArrayCreate(vt, 1, &bound);
}

HRESULT SafeArrayDestroy(SAFEARRAY* psa) {
    if (psa == nullptr) {
        return S_OK;
    }
    // A locked array stays whole, because callers may still hold a pointer into its data.
    if (psa->cLocks > 0) {
        return DISP_E_ARRAYISLOCKED;
    }
    DestroyData(psa);
    // The allocation starts at the header, not at the descriptor, so that address must be freed.
    std::free(reinterpret_cast<char*>(psa) - kHeader);
    return S_OK;
}

UINT SafeArrayGetDim(SAFEARRAY* psa) {
    return psa == nullptr ? 0 : psa->cDims;
}

UINT SafeArrayGetElemsize(SAFEARRAY* psa) {
    return psa == nullptr ? 0 : psa->cbElements;
}

HRESULT SafeArrayGetVartype(SAFEARRAY* psa, VARTYPE* pvt) {
    if (psa == nullptr || pvt == nullptr) {
        return E_INVALIDARG;
    }
    *pvt = StoredVartype(psa);
    return S_OK;
}

HRESULT SafeArrayGetLBound(SAFEARRAY* psa, UINT nDim, LONG* plLbound) {
    if (psa == nullptr || plLbound == nullptr) {
        return E_INVALIDARG;
    }
    // Dimensions are numbered from 1. With three of them, nDim 1 reads slot 2 and nDim 3 reads
    // slot 0.
    if (nDim == 0 || nDim > psa->cDims) {
        return DISP_E_BADINDEX;
    }
    *plLbound = psa->rgsabound[psa->cDims - nDim].lLbound;
    return S_OK;
}

HRESULT SafeArrayGetUBound(SAFEARRAY* psa, UINT nDim, LONG* plUbound) {
    if (psa == nullptr || plUbound == nullptr) {
        return E_INVALIDARG;
    }
    if (nDim == 0 || nDim > psa->cDims) {
        return DISP_E_BADINDEX;
    }
    const SAFEARRAYBOUND& bound = psa->rgsabound[psa->cDims - nDim];
    // Creation guarantees the sum fits; an empty dimension gives lLbound - 1.
    *plUbound = static_cast<LONG>(static_cast<std::int64_t>(bound.lLbound) + bound.cElements - 1);
    return S_OK;
}

HRESULT SafeArrayLock(SAFEARRAY* psa) {
    if (psa == nullptr) {
        return E_INVALIDARG;
    }
    // Wrapping to 0 would make a locked array look unlocked to SafeArrayDestroy.
    if (psa->cLocks == std::numeric_limits<ULONG>::max()) {
        return E_UNEXPECTED;
    }
    ++psa->cLocks;
    return S_OK;
}

HRESULT SafeArrayUnlock(SAFEARRAY* psa) {
    if (psa == nullptr) {
        return E_INVALIDARG;
    }
    // An unlock without a matching lock is refused, so the count cannot wrap below 0.
    if (psa->cLocks == 0) {
        return E_UNEXPECTED;
    }
    --psa->cLocks;
    return S_OK;
}

// The lock keeps SafeArrayDestroy from freeing the data, so each successful call needs one
// SafeArrayUnaccessData. An array without elements succeeds and yields a null pointer.
HRESULT SafeArrayAccessData(SAFEARRAY* psa, void** ppvData) {
    if (psa == nullptr || ppvData == nullptr) {
        return E_INVALIDARG;
    }
    const HRESULT hr = SafeArrayLock(psa);
    if (SUCCEEDED(hr)) {
        *ppvData = psa->pvData;
    }
    return hr;
}

HRESULT SafeArrayUnaccessData(SAFEARRAY* psa) {
    return SafeArrayUnlock(psa);
}

// Gives the caller an independent copy to release. `pv` is treated as raw memory, so a value it
// already owns must be released before the call.
HRESULT SafeArrayGetElement(SAFEARRAY* psa, LONG* rgIndices, void* pv) {
    if (psa == nullptr || rgIndices == nullptr || pv == nullptr) {
        return E_INVALIDARG;
    }
    std::size_t cell = 0;
    if (!CellOf(psa, rgIndices, &cell)) {
        return DISP_E_BADINDEX;
    }
    SafeArrayLock(psa);
    const HRESULT hr =
        CopyValue(StoredVartype(psa), static_cast<char*>(psa->pvData) + cell * psa->cbElements, pv);
    SafeArrayUnlock(psa);
    return hr;
}

HRESULT SafeArrayPutElement(SAFEARRAY* psa, LONG* rgIndices, void* pv) {
    if (psa == nullptr || rgIndices == nullptr) {
        return E_INVALIDARG;
    }
    const VARTYPE vt = StoredVartype(psa);
    // Only a BSTR or an interface element may be stored as NULL.
    if (pv == nullptr && vt != VT_BSTR && vt != VT_UNKNOWN && vt != VT_DISPATCH) {
        return E_INVALIDARG;
    }
    std::size_t cell = 0;
    if (!CellOf(psa, rgIndices, &cell)) {
        return DISP_E_BADINDEX;
    }
    // A found cell implies at least one element, so pvData is not null here.
    void* target = static_cast<char*>(psa->pvData) + cell * psa->cbElements;
    SafeArrayLock(psa);
    HRESULT hr = S_OK;
    if (vt == VT_BSTR) {
        // For a BSTR array `pv` is the BSTR itself, as on Windows.
        BSTR copy = nullptr;
        if (pv != nullptr) {
            // The new string is made before the old one is freed. A failed allocation thus leaves
            // the element unchanged, and `pv` may be the very BSTR now in the cell.
            copy = SysAllocStringLen(static_cast<BSTR>(pv), SysStringLen(static_cast<BSTR>(pv)));
            hr = copy == nullptr ? E_OUTOFMEMORY : S_OK;
        }
        if (SUCCEEDED(hr)) {
            ReleaseCell(vt, target);
            *static_cast<BSTR*>(target) = copy;
        }
    } else if (vt == VT_UNKNOWN || vt == VT_DISPATCH) {
        // Likewise the interface pointer itself.
        auto* unknown = static_cast<IUnknown*>(pv);
        if (unknown != nullptr) {
            // Taking the new reference first keeps the object alive when the cell already holds
            // the same pointer as its last reference.
            unknown->AddRef();
        }
        ReleaseCell(vt, target);
        *static_cast<IUnknown**>(target) = unknown;
    } else if (vt == VT_VARIANT) {
        // VariantCopy clears the old element itself, so no ReleaseCell is needed.
        hr = VariantCopy(static_cast<VARIANT*>(target), static_cast<const VARIANT*>(pv));
    } else {
        std::memcpy(target, pv, psa->cbElements);
    }
    SafeArrayUnlock(psa);
    return hr;
}

// Builds a new, unlocked array with the same type and bounds, then copies cell by cell. A null
// source succeeds with a null result; on failure `*ppsaOut` stays null.
HRESULT SafeArrayCopy(SAFEARRAY* psa, SAFEARRAY** ppsaOut) {
    if (ppsaOut == nullptr) {
        return E_INVALIDARG;
    }
    *ppsaOut = nullptr;
    if (psa == nullptr) {
        return S_OK;
    }
    const VARTYPE vt = StoredVartype(psa);
    SAFEARRAYBOUND* bounds = new (std::nothrow) SAFEARRAYBOUND[psa->cDims];
    if (bounds == nullptr) {
        return E_OUTOFMEMORY;
    }
    for (USHORT k = 0; k < psa->cDims; ++k) {
        // SafeArrayCreate reverses the bounds it is given, so they are first put back into the
        // caller's order; passing the stored order would swap the dimensions.
        bounds[psa->cDims - 1 - k] = psa->rgsabound[k];
    }
    SAFEARRAY* copy = SafeArrayCreate(vt, psa->cDims, bounds);
    delete[] bounds;
    if (copy == nullptr) {
        return E_OUTOFMEMORY;
    }
    const std::size_t count = CellCount(psa);
    for (std::size_t i = 0; i < count; ++i) {
        const HRESULT hr = CopyValue(vt, static_cast<char*>(psa->pvData) + i * psa->cbElements,
                                     static_cast<char*>(copy->pvData) + i * copy->cbElements);
        if (FAILED(hr)) {
            // Cells not yet reached are still zero, so destroying the partial copy releases only
            // what was copied.
            SafeArrayDestroy(copy);
            return hr;
        }
    }
    *ppsaOut = copy;
    return S_OK;
}

}  // extern "C"
