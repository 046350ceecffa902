#pragma once

/* The C and C++ form of Brindle.idl: the identifiers of the type library, the class and its
 * interface, and the interface _GenerateObjects with the layout of a dual interface. */

#include "platform/com/oleauto.h"

COM_BEGIN_C

/* Type library Brindle 1.0: {7C303DA0-E67B-4B52-B40C-08DECEF291D4} */
extern const GUID LIBID_Brindle;
/* Interface _GenerateObjects: {63CFBD48-2A72-4880-B04F-47B9BBECC617} */
extern const IID IID__GenerateObjects;
/* Class GenerateObjects: {C8CAAEF4-D736-479A-BB34-7B3208DD0E18} */
extern const CLSID CLSID_GenerateObjects;

#define BRINDLE_PROGID "Brindle.GenerateObjects"
#define BRINDLE_TYPELIB_VERSION "1.0"
/* The dispatch identifier of ProcessXMLObjects. */
#define DISPID_ProcessXMLObjects ((DISPID)1)

typedef struct _GenerateObjects _GenerateObjects;

#if defined(__cplusplus) && !defined(CINTERFACE)
COM_END_C
/* Servers, Users and Passwords are read, never written. The call's outcome is the text in
 * *result ("Success", "" for an unusable description file, or the first failure); its status
 * is S_OK whenever *result was set. */
struct _GenerateObjects : public IDispatch {
    virtual HRESULT STDMETHODCALLTYPE ProcessXMLObjects(VARIANT* Servers, VARIANT* Users,
                                                        VARIANT* Passwords, BSTR* result) = 0;
};
COM_BEGIN_C
#else
typedef struct _GenerateObjectsVtbl {
    HRESULT(STDMETHODCALLTYPE* QueryInterface)
    (_GenerateObjects* This, REFIID riid, void** ppvObject);
    ULONG(STDMETHODCALLTYPE* AddRef)(_GenerateObjects* This);
    ULONG(STDMETHODCALLTYPE* Release)(_GenerateObjects* This);
    HRESULT(STDMETHODCALLTYPE* GetTypeInfoCount)(_GenerateObjects* This, UINT* pctinfo);
    HRESULT(STDMETHODCALLTYPE* GetTypeInfo)
    (_GenerateObjects* This, UINT iTInfo, LCID lcid, ITypeInfo** ppTInfo);
    HRESULT(STDMETHODCALLTYPE* GetIDsOfNames)
    (_GenerateObjects* This, REFIID riid, LPOLESTR* rgszNames, UINT cNames, LCID lcid,
     DISPID* rgDispId);
    HRESULT(STDMETHODCALLTYPE* Invoke)
    (_GenerateObjects* This, DISPID dispIdMember, REFIID riid, LCID lcid, WORD wFlags,
     DISPPARAMS* pDispParams, VARIANT* pVarResult, EXCEPINFO* pExcepInfo, UINT* puArgErr);
    HRESULT(STDMETHODCALLTYPE* ProcessXMLObjects)
    (_GenerateObjects* This, VARIANT* Servers, VARIANT* Users, VARIANT* Passwords, BSTR* result);
} _GenerateObjectsVtbl;
struct _GenerateObjects {
    const struct _GenerateObjectsVtbl* lpVtbl;
};
#endif

COM_END_C
