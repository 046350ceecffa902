#pragma once

#include <atomic>

#include "deploy/component/BrindleInterfaces.h"

namespace brindle::component {

//! The component's one class: a dual _GenerateObjects whose ProcessXMLObjects runs one
//! deployment over the description file. It keeps no state between calls; only its reference
//! count lives as long as the object. Counted in ServerModule while alive.
class GenerateObjects final : public _GenerateObjects {
public:
    //! A new object's interface `riid`: S_OK, E_NOINTERFACE or E_OUTOFMEMORY.
    static HRESULT Create(REFIID riid, void** ppvObject) noexcept;

    HRESULT STDMETHODCALLTYPE QueryInterface(REFIID riid, void** ppvObject) override;
    ULONG STDMETHODCALLTYPE AddRef() override;
    ULONG STDMETHODCALLTYPE Release() override;

    //! 0: the component carries no type information at run time (Brindle.idl describes it).
    HRESULT STDMETHODCALLTYPE GetTypeInfoCount(UINT* pctinfo) override;
    //! DISP_E_BADINDEX, as there is no type information.
    HRESULT STDMETHODCALLTYPE GetTypeInfo(UINT iTInfo, LCID lcid, ITypeInfo** ppTInfo) override;
    //! "ProcessXMLObjects" (any case) is DISPID_ProcessXMLObjects; further names are its
    //! parameters Servers, Users and Passwords (0, 1, 2). DISP_E_UNKNOWNNAME for any other name.
    HRESULT STDMETHODCALLTYPE GetIDsOfNames(REFIID riid, LPOLESTR* rgszNames, UINT cNames,
                                            LCID lcid, DISPID* rgDispId) override;
    //! Calls ProcessXMLObjects with the three arguments (by reference, VT_VARIANT|VT_BYREF, or
    //! by value) and puts the result text into pVarResult as VT_BSTR.
    HRESULT STDMETHODCALLTYPE Invoke(DISPID dispIdMember, REFIID riid, LCID lcid, WORD wFlags,
                                     DISPPARAMS* pDispParams, VARIANT* pVarResult,
                                     EXCEPINFO* pExcepInfo, UINT* puArgErr) override;

    //! One deployment call. S_OK with the outcome text in *result; E_POINTER for a null
    //! `result`; E_OUTOFMEMORY when the text cannot be allocated.
    HRESULT STDMETHODCALLTYPE ProcessXMLObjects(VARIANT* Servers, VARIANT* Users,
                                                VARIANT* Passwords, BSTR* result) override;

private:
    GenerateObjects() noexcept;
    ~GenerateObjects();

    std::atomic<ULONG> references_{1};
};

}  // namespace brindle::component
