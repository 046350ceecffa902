/*
 * Implements the COM object through which clients start a deployment. A late-bound client gets the
 * method's number from GetIDsOfNames and passes it to Invoke, which unpacks the argument list and
 * calls the same ProcessXMLObjects that an early-bound client reaches directly. There RunOnce runs
 * the deployment and turns its failures into text, so a failed deployment still gives S_OK with a
 * message. Construction and destruction are reported to ServerModule, which ties the life of the
 * library to that of its objects.
 */
#include "deploy/component/GenerateObjects.h"

#include <new>
#include <string>
#include <string_view>

#include "deploy/DeploymentRun.h"
#include "deploy/component/ComponentDescriptionPath.h"
#include "deploy/component/ServerModule.h"
#include "deploy/component/VariantArguments.h"
#include "platform/Error.h"
#include "platform/Unicode.h"

namespace brindle::component {

namespace {

// The names that automation compares without regard to case.
bool SameName(const OLECHAR* name, std::u16string_view expected) {
    // A name that is too long fails inside the loop and one that is too short fails at the final
    // length test, so "Server" does not match "Servers".
    std::size_t i = 0;
    for (; name[i] != 0; ++i) {
        if (i >= expected.size()) {
            return false;
        }
        // Folding A to Z is enough because the expected names are plain ASCII; other characters
        // must match exactly.
        auto lower = [](char16_t c) {
            return (c >= u'A' && c <= u'Z') ? static_cast<char16_t>(c - u'A' + u'a') : c;
        };
        if (lower(name[i]) != lower(expected[i])) {
            return false;
        }
    }
    return i == expected.size();
}

// The position in this array is the parameter's DISPID, so the order must follow the signature of
// ProcessXMLObjects, and the length must agree with the bound of 3 in GetIDsOfNames.
constexpr std::u16string_view kParameterNames[] = {u"Servers", u"Users", u"Passwords"};

// The outcome text of one call; no exception leaves the component.
std::string RunOnce(const VARIANT* servers, const VARIANT* users, const VARIANT* passwords) {
    try {
        const VariantArguments arguments(servers, users, passwords);
        return RunDeployment(ComponentDescriptionPath(), arguments);
    } catch (const platform::Error& e) {
        return e.Description();
    } catch (const std::bad_alloc&) {
        // Passed on, ahead of the handler for its base class, so that ProcessXMLObjects can report
        // E_OUTOFMEMORY instead of a text.
        throw;
    } catch (const std::exception& e) {
        return std::string("Unexpected failure: ") + e.what();
    }
}

}  // namespace

GenerateObjects::GenerateObjects() noexcept {
    ServerModule::ObjectCreated();
}

GenerateObjects::~GenerateObjects() {
    ServerModule::ObjectDestroyed();
}

HRESULT GenerateObjects::Create(REFIID riid, void** ppvObject) noexcept {
    if (ppvObject == nullptr) {
        return E_POINTER;
    }
    *ppvObject = nullptr;
    // Create is noexcept, so the allocation reports failure by null instead of throwing.
    auto* object = new (std::nothrow) GenerateObjects();
    if (object == nullptr) {
        return E_OUTOFMEMORY;
    }
    // The new object starts with one reference, which belongs to Create. A successful
    // QueryInterface adds the caller's, and the Release below drops the first, leaving 1. For an
    // unsupported `riid` nothing is added, so that Release brings the count to 0 and destroys the
    // object.
    const HRESULT hr = object->QueryInterface(riid, ppvObject);
    object->Release();
    return hr;
}

HRESULT GenerateObjects::QueryInterface(REFIID riid, void** ppvObject) {
    if (ppvObject == nullptr) {
        return E_POINTER;
    }
    // One pointer answers all three identifiers, which also keeps COM's rule that an object gives
    // the same IUnknown each time it is asked.
    if (IsEqualIID(riid, IID_IUnknown) || IsEqualIID(riid, IID_IDispatch) ||
        IsEqualIID(riid, IID__GenerateObjects)) {
        *ppvObject = static_cast<_GenerateObjects*>(this);
        AddRef();
        return S_OK;
    }
    *ppvObject = nullptr;
    return E_NOINTERFACE;
}

ULONG GenerateObjects::AddRef() {
    return ++references_;
}

ULONG GenerateObjects::Release() {
    // The decremented value is kept in a local because references_ is gone after the delete. As
    // the decrement is atomic, just one of several releasing threads sees 0.
    const ULONG left = --references_;
    if (left == 0) {
        delete this;
    }
    return left;
}

HRESULT GenerateObjects::GetTypeInfoCount(UINT* pctinfo) {
    if (pctinfo == nullptr) {
        return E_POINTER;
    }
    *pctinfo = 0;
    return S_OK;
}

HRESULT GenerateObjects::GetTypeInfo(UINT /*iTInfo*/, LCID /*lcid*/, ITypeInfo** ppTInfo) {
    if (ppTInfo == nullptr) {
        return E_POINTER;
    }
    *ppTInfo = nullptr;
    return DISP_E_BADINDEX;
}

HRESULT GenerateObjects::GetIDsOfNames(REFIID riid, LPOLESTR* rgszNames, UINT cNames, LCID /*lcid*/,
                                       DISPID* rgDispId) {
    if (!IsEqualIID(riid, IID_NULL)) {
        return DISP_E_UNKNOWNINTERFACE;
    }
    if (rgszNames == nullptr || rgDispId == nullptr || cNames == 0) {
        return E_INVALIDARG;
    }
    HRESULT hr = S_OK;
    const bool method = rgszNames[0] != nullptr && SameName(rgszNames[0], u"ProcessXMLObjects");
    rgDispId[0] = method ? DISPID_ProcessXMLObjects : DISPID_UNKNOWN;
    if (!method) {
        hr = DISP_E_UNKNOWNNAME;
    }
    // The loop goes on after a miss, so every entry of rgDispId is filled and the caller can tell
    // which names failed. Parameter names have no meaning without their method: for "Foo", "Users"
    // both entries are DISPID_UNKNOWN.
    for (UINT n = 1; n < cNames; ++n) {
        rgDispId[n] = DISPID_UNKNOWN;
        for (DISPID p = 0; method && rgszNames[n] != nullptr && p < 3; ++p) {
            if (SameName(rgszNames[n], kParameterNames[p])) {
                rgDispId[n] = p;
            }
        }
        if (rgDispId[n] == DISPID_UNKNOWN) {
            hr = DISP_E_UNKNOWNNAME;
        }
    }
    return hr;
}

HRESULT GenerateObjects::Invoke(DISPID dispIdMember, REFIID riid, LCID /*lcid*/, WORD wFlags,
                                DISPPARAMS* pDispParams, VARIANT* pVarResult,
                                EXCEPINFO* /*pExcepInfo*/, UINT* puArgErr) {
    if (!IsEqualIID(riid, IID_NULL)) {
        return DISP_E_UNKNOWNINTERFACE;
    }
    // Only the method bit is tested, since automation clients may combine it with
    // DISPATCH_PROPERTYGET when they want a return value.
    if (dispIdMember != DISPID_ProcessXMLObjects || (wFlags & DISPATCH_METHOD) == 0) {
        return DISP_E_MEMBERNOTFOUND;
    }
    if (pDispParams == nullptr) {
        return E_INVALIDARG;
    }
    if (pDispParams->cNamedArgs != 0) {
        return DISP_E_NONAMEDARGS;
    }
    if (pDispParams->cArgs != 3) {
        return DISP_E_BADPARAMCOUNT;
    }
    if (pDispParams->rgvarg == nullptr) {
        return E_INVALIDARG;
    }
    // The arguments come last first.
    VARIANT* arguments[3];
    for (UINT position = 0; position < 3; ++position) {
        // Servers is therefore taken from rgvarg[2], Users from rgvarg[1] and Passwords from
        // rgvarg[0].
        VARIANT* argument = &pDispParams->rgvarg[2 - position];
        // One level of reference to a VARIANT is removed here; an argument of any other type is
        // handed on as it is.
        if (argument->vt == (VT_VARIANT | VT_BYREF)) {
            if (argument->pvarVal == nullptr) {
                // The index reported is the one within rgvarg, as automation expects, so a bad
                // Servers argument is 2 and not 0.
                if (puArgErr != nullptr) {
                    *puArgErr = 2 - position;
                }
                return DISP_E_TYPEMISMATCH;
            }
            argument = argument->pvarVal;
        }
        arguments[position] = argument;
    }
    BSTR result = nullptr;
    const HRESULT hr = ProcessXMLObjects(arguments[0], arguments[1], arguments[2], &result);
    // Nothing has to be freed on this path: ProcessXMLObjects leaves the result null when it
    // fails.
    if (FAILED(hr)) {
        return hr;
    }
    if (pVarResult != nullptr) {
        // VariantInit overwrites the slot without releasing earlier contents, as suits a pure
        // output. The string then belongs to the caller, who frees it by clearing the VARIANT.
        VariantInit(pVarResult);
        pVarResult->vt = VT_BSTR;
        pVarResult->bstrVal = result;
    } else {
        // The caller wants no return value, so the string has no other owner and would leak.
        SysFreeString(result);
    }
    return S_OK;
}

HRESULT GenerateObjects::ProcessXMLObjects(VARIANT* Servers, VARIANT* Users, VARIANT* Passwords,
                                           BSTR* result) {
    if (result == nullptr) {
        return E_POINTER;
    }
    *result = nullptr;
    try {
        const std::u16string text =
            platform::Utf8ToUtf16Replacing(RunOnce(Servers, Users, Passwords));
        *result = SysAllocStringLen(text.data(), static_cast<UINT>(text.size()));
    } catch (const std::bad_alloc&) {
        return E_OUTOFMEMORY;
    }
    // SysAllocStringLen gives a non-null string even for an empty text, so null here means that
    // the allocation failed.
    return *result == nullptr ? E_OUTOFMEMORY : S_OK;
}

}  // namespace brindle::component
