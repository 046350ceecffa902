// VARIANT: a type tag and a value; a variant owns its BSTR, its array and its interface
// reference, and owns nothing when it is by reference.

#include <cstdint>
#include <cstring>

#include "platform/com/ElementTypes.h"
#include "platform/com/oleauto.h"

namespace {

// True for types whose value is plain bytes that memcpy may copy. DECIMAL is left out because its
// storage overlaps the variant's type tag.
bool IsScalar(VARTYPE vt) {
    return vt != VT_BSTR && vt != VT_UNKNOWN && vt != VT_DISPATCH && vt != VT_VARIANT &&
           vt != VT_DECIMAL && platform::com::ValueSize(vt) != 0;
}

// Whether a variant may hold `vt` (with its flags).
bool IsValidType(VARTYPE vt) {
    // By-reference variants own nothing, so the base type does not matter for clearing or a
    // shallow copy.
    if ((vt & VT_BYREF) != 0) {
        return true;
    }
    if ((vt & VT_ARRAY) != 0) {
        return true;
    }
    if (vt == VT_EMPTY || vt == VT_NULL) {
        return true;
    }
    // A variant can hold another variant only by reference or inside an array.
    return vt != VT_VARIANT && platform::com::ValueSize(vt) != 0;
}

// Builds in `to` (uninitialised) a copy of the value that `from` refers to, of base type `vt`.
HRESULT CopyReferenced(VARTYPE vt, const VARIANT* from, VARIANT* to) {
    // Leaves `to` a valid VT_EMPTY on each failure, and gives the VariantCopy call below a
    // destination it can clear.
    VariantInit(to);
    if ((vt & VT_ARRAY) != 0) {
        SAFEARRAY* copy = nullptr;
        const HRESULT hr = SafeArrayCopy(*from->pparray, &copy);
        if (SUCCEEDED(hr)) {
            to->vt = vt;
            to->parray = copy;
        }
        return hr;
    }
    switch (vt) {
        case VT_VARIANT:
            // Only one level of reference is followed; a reference to a variant that is itself by
            // reference is refused.
            if ((from->pvarVal->vt & VT_BYREF) != 0) {
                return E_INVALIDARG;
            }
            return VariantCopy(to, from->pvarVal);
        case VT_BSTR: {
            const BSTR source = *from->pbstrVal;
            BSTR copy =
                source == nullptr ? nullptr : SysAllocStringLen(source, SysStringLen(source));
            if (source != nullptr && copy == nullptr) {
                return E_OUTOFMEMORY;
            }
            to->vt = VT_BSTR;
            to->bstrVal = copy;
            return S_OK;
        }
        case VT_UNKNOWN:
        case VT_DISPATCH: {
            IUnknown* unknown = *from->ppunkVal;
            if (unknown != nullptr) {
                unknown->AddRef();
            }
            to->vt = vt;
            to->punkVal = unknown;
            return S_OK;
        }
        case VT_DECIMAL:
            to->decVal = *from->pdecVal;
            // The tag is set after the value because a DECIMAL covers the whole variant, including
            // `vt`.
            to->vt = VT_DECIMAL;
            return S_OK;
        default:
            if (!IsScalar(vt)) {
                return DISP_E_BADVARTYPE;
            }
            std::memcpy(&to->llVal, from->byref, platform::com::ValueSize(vt));
            to->vt = vt;
            return S_OK;
    }
}

// Builds in `to` (uninitialised) a deep copy of `from`.
HRESULT CopyDirect(const VARIANT* from, VARIANT* to) {
    if (!IsValidType(from->vt)) {
        return DISP_E_BADVARTYPE;
    }
    *to = *from;
    // A by-reference copy shares the pointer, so the data it refers to must outlive both variants.
    if ((from->vt & VT_BYREF) != 0) {
        return S_OK;
    }
    if ((from->vt & VT_ARRAY) != 0) {
        const HRESULT hr = SafeArrayCopy(from->parray, &to->parray);
        if (FAILED(hr)) {
            // After the bitwise copy, `to` still carries the array tag, so it is reset to
            // VT_EMPTY.
            VariantInit(to);
        }
        return hr;
    }
    if (from->vt == VT_BSTR && from->bstrVal != nullptr) {
        to->bstrVal = SysAllocStringLen(from->bstrVal, SysStringLen(from->bstrVal));
        if (to->bstrVal == nullptr) {
            VariantInit(to);
            return E_OUTOFMEMORY;
        }
    } else if ((from->vt == VT_UNKNOWN || from->vt == VT_DISPATCH) && from->punkVal != nullptr) {
        // The bitwise copy duplicated the pointer, so it needs a reference of its own.
        from->punkVal->AddRef();
    }
    return S_OK;
}

// Replaces `dest` by the already built `copy`; frees `copy` when `dest` cannot be cleared.
HRESULT Replace(VARIANT* dest, VARIANT* copy) {
    // Clearing fails for an unknown type tag or a locked array. `dest` then keeps its value, and
    // the copy is freed so that it does not leak.
    const HRESULT hr = VariantClear(dest);
    if (FAILED(hr)) {
        VariantClear(copy);
        return hr;
    }
    *dest = *copy;
    return S_OK;
}

}  // namespace

extern "C" {

void VariantInit(VARIANTARG* pvarg) {
    if (pvarg != nullptr) {
        pvarg->vt = VT_EMPTY;
        pvarg->wReserved1 = pvarg->wReserved2 = pvarg->wReserved3 = 0;
    }
}

// The type must be valid on entry, so a fresh VARIANT needs VariantInit first. By-reference
// variants are only reset to VT_EMPTY; their target is not freed.
HRESULT VariantClear(VARIANTARG* pvarg) {
    if (pvarg == nullptr) {
        return E_INVALIDARG;
    }
    const VARTYPE vt = pvarg->vt;
    if (!IsValidType(vt)) {
        return DISP_E_BADVARTYPE;
    }
    if ((vt & VT_BYREF) == 0) {
        if ((vt & VT_ARRAY) != 0) {
            const HRESULT hr = SafeArrayDestroy(pvarg->parray);
            if (FAILED(hr)) {
                // Returning before the reset keeps the variant as owner of the locked array, so
                // the clear can be repeated after unlocking.
                return hr;
            }
        } else if (vt == VT_BSTR) {
            SysFreeString(pvarg->bstrVal);
        } else if ((vt == VT_UNKNOWN || vt == VT_DISPATCH) && pvarg->punkVal != nullptr) {
            pvarg->punkVal->Release();
        }
    }
    VariantInit(pvarg);
    return S_OK;
}

HRESULT VariantCopy(VARIANTARG* pvargDest, const VARIANTARG* pvargSrc) {
    if (pvargDest == nullptr || pvargSrc == nullptr) {
        return E_INVALIDARG;
    }
    if (pvargDest == pvargSrc) {
        return S_OK;
    }
    VARIANT copy;
    // The copy is complete before the destination is touched. The source may therefore live inside
    // the destination, such as an element of its array, and a failed copy leaves the destination
    // unchanged.
    const HRESULT hr = CopyDirect(pvargSrc, &copy);
    if (FAILED(hr)) {
        return hr;
    }
    return Replace(pvargDest, &copy);
}

// Like VariantCopy, but a by-reference source is followed and the destination gets its own value:
// VT_BYREF | VT_I4 pointing at 7 becomes a VT_I4 holding 7.
HRESULT VariantCopyInd(VARIANT* pvarDest, const VARIANTARG* pvargSrc) {
    if (pvarDest == nullptr || pvargSrc == nullptr) {
        return E_INVALIDARG;
    }
    if ((pvargSrc->vt & VT_BYREF) == 0) {
        return VariantCopy(pvarDest, pvargSrc);
    }
    if (pvargSrc->byref == nullptr) {
        return E_INVALIDARG;
    }
    VARIANT copy;
    const HRESULT hr =
        CopyReferenced(static_cast<VARTYPE>(pvargSrc->vt & ~VT_BYREF), pvargSrc, &copy);
    if (FAILED(hr)) {
        return hr;
    }
    // The value was read before this step, so source and destination may be the same variant.
    return Replace(pvarDest, &copy);
}

}  // extern "C"
