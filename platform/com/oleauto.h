#pragma once

/* Automation types of the COM runtime layer: BSTR, SAFEARRAY, VARIANT and IDispatch, with the
 * Windows names, signatures and 64-bit layout; usable from C and C++. */

#include "platform/com/combase.h"

COM_BEGIN_C

/* ---- BSTR: UTF-16 text preceded by its length in bytes (4 bytes) and followed by a NUL ---- */

typedef OLECHAR* BSTR;

/* A new BSTR holding `psz` up to its NUL; NULL for a NULL `psz` or when out of memory. */
BSTR SysAllocString(const OLECHAR* psz);
/* A new BSTR of `ui` characters copied from `strIn`, or zero-filled when `strIn` is NULL. */
BSTR SysAllocStringLen(const OLECHAR* strIn, UINT ui);
/* Frees a BSTR; NULL is allowed. */
void SysFreeString(BSTR bstrString);
/* The number of characters, from the length prefix (embedded NULs count); 0 for NULL. */
UINT SysStringLen(BSTR pbstr);
/* The number of bytes, from the length prefix; 0 for NULL. */
UINT SysStringByteLen(BSTR bstr);

/* UTF-8 conversions of this layer (not Windows API). Invalid input becomes U+FFFD. */
/* A new BSTR from NUL-terminated UTF-8 text; NULL for NULL. */
BSTR ComBstrFromUtf8(const char* text);
/* A new malloc'd NUL-terminated UTF-8 copy of a BSTR (NULL counts as empty); free() it. */
char* ComBstrToUtf8(BSTR bstr);

/* ---- SAFEARRAY ---- */

typedef uint16_t VARTYPE;

typedef struct tagSAFEARRAYBOUND {
    ULONG cElements;
    LONG lLbound;
} SAFEARRAYBOUND;

/* rgsabound holds the bounds in reverse order of the dimensions, as on Windows: rgsabound[0]
 * belongs to the last dimension. The elements lie with the first dimension varying fastest. */
typedef struct tagSAFEARRAY {
    USHORT cDims;
    USHORT fFeatures;
    ULONG cbElements;
    ULONG cLocks;
    PVOID pvData;
    SAFEARRAYBOUND rgsabound[1];
} SAFEARRAY;

#define FADF_AUTO 0x0001
#define FADF_STATIC 0x0002
#define FADF_EMBEDDED 0x0004
#define FADF_FIXEDSIZE 0x0010
#define FADF_RECORD 0x0020
#define FADF_HAVEIID 0x0040
#define FADF_HAVEVARTYPE 0x0080
#define FADF_BSTR 0x0100
#define FADF_UNKNOWN 0x0200
#define FADF_DISPATCH 0x0400
#define FADF_VARIANT 0x0800

/* A new array of `cDims` dimensions with the bounds of `rgsabound` (first dimension first),
 * zero-filled. NULL for an unsupported element type, no dimensions, or bounds whose upper bound
 * or total size would overflow. */
SAFEARRAY* SafeArrayCreate(VARTYPE vt, UINT cDims, SAFEARRAYBOUND* rgsabound);
/* A new one-dimensional array of `cElements` elements starting at index `lLbound`. */
SAFEARRAY* SafeArrayCreateVector(VARTYPE vt, LONG lLbound, ULONG cElements);
/* Frees the elements (BSTRs, variants, interface references) and the array; NULL is allowed.
 * DISP_E_ARRAYISLOCKED while locked. */
HRESULT SafeArrayDestroy(SAFEARRAY* psa);
UINT SafeArrayGetDim(SAFEARRAY* psa);
UINT SafeArrayGetElemsize(SAFEARRAY* psa);
HRESULT SafeArrayGetVartype(SAFEARRAY* psa, VARTYPE* pvt);
/* Bounds of dimension `nDim`, counted from 1; DISP_E_BADINDEX outside 1..cDims. */
HRESULT SafeArrayGetLBound(SAFEARRAY* psa, UINT nDim, LONG* plLbound);
HRESULT SafeArrayGetUBound(SAFEARRAY* psa, UINT nDim, LONG* plUbound);
/* Copies the element at `rgIndices` (rgIndices[0] for the last dimension, as rgsabound) into
 * `pv`: a new BSTR, a copied VARIANT, an added reference, or the plain bytes. DISP_E_BADINDEX
 * when an index lies outside its bounds. */
HRESULT SafeArrayGetElement(SAFEARRAY* psa, LONG* rgIndices, void* pv);
/* Stores a copy of `pv` at `rgIndices`, freeing what was there. */
HRESULT SafeArrayPutElement(SAFEARRAY* psa, LONG* rgIndices, void* pv);
HRESULT SafeArrayLock(SAFEARRAY* psa);
HRESULT SafeArrayUnlock(SAFEARRAY* psa);
HRESULT SafeArrayAccessData(SAFEARRAY* psa, void** ppvData);
HRESULT SafeArrayUnaccessData(SAFEARRAY* psa);
/* A deep copy of `psa` into `*ppsaOut`. */
HRESULT SafeArrayCopy(SAFEARRAY* psa, SAFEARRAY** ppsaOut);

/* ---- VARIANT ---- */

typedef int16_t VARIANT_BOOL;
#define VARIANT_TRUE ((VARIANT_BOOL)-1)
#define VARIANT_FALSE ((VARIANT_BOOL)0)
typedef double DATE;
typedef union tagCY {
    struct {
        ULONG Lo;
        LONG Hi;
    };
    LONGLONG int64;
} CY;
typedef struct tagDEC {
    USHORT wReserved;
    BYTE scale;
    BYTE sign;
    ULONG Hi32;
    ULONGLONG Lo64;
} DECIMAL;

enum VARENUM {
    VT_EMPTY = 0,
    VT_NULL = 1,
    VT_I2 = 2,
    VT_I4 = 3,
    VT_R4 = 4,
    VT_R8 = 5,
    VT_CY = 6,
    VT_DATE = 7,
    VT_BSTR = 8,
    VT_DISPATCH = 9,
    VT_ERROR = 10,
    VT_BOOL = 11,
    VT_VARIANT = 12,
    VT_UNKNOWN = 13,
    VT_DECIMAL = 14,
    VT_I1 = 16,
    VT_UI1 = 17,
    VT_UI2 = 18,
    VT_UI4 = 19,
    VT_I8 = 20,
    VT_UI8 = 21,
    VT_INT = 22,
    VT_UINT = 23,
    VT_VOID = 24,
    VT_HRESULT = 25,
    VT_RECORD = 36,
    VT_ARRAY = 0x2000,
    VT_BYREF = 0x4000,
    VT_TYPEMASK = 0x0fff
};

typedef struct IDispatch IDispatch;
typedef struct IRecordInfo IRecordInfo;
typedef struct ITypeInfo ITypeInfo;

typedef struct tagVARIANT VARIANT;
typedef VARIANT VARIANTARG;
struct tagVARIANT {
    union {
        struct {
            VARTYPE vt;
            WORD wReserved1;
            WORD wReserved2;
            WORD wReserved3;
            union {
                LONGLONG llVal;
                LONG lVal;
                BYTE bVal;
                SHORT iVal;
                FLOAT fltVal;
                DOUBLE dblVal;
                VARIANT_BOOL boolVal;
                SCODE scode;
                CY cyVal;
                DATE date;
                BSTR bstrVal;
                IUnknown* punkVal;
                IDispatch* pdispVal;
                SAFEARRAY* parray;
                BYTE* pbVal;
                SHORT* piVal;
                LONG* plVal;
                LONGLONG* pllVal;
                FLOAT* pfltVal;
                DOUBLE* pdblVal;
                VARIANT_BOOL* pboolVal;
                SCODE* pscode;
                CY* pcyVal;
                DATE* pdate;
                BSTR* pbstrVal;
                IUnknown** ppunkVal;
                IDispatch** ppdispVal;
                SAFEARRAY** pparray;
                VARIANT* pvarVal;
                PVOID byref;
                CHAR cVal;
                USHORT uiVal;
                ULONG ulVal;
                ULONGLONG ullVal;
                INT intVal;
                UINT uintVal;
                DECIMAL* pdecVal;
                CHAR* pcVal;
                USHORT* puiVal;
                ULONG* pulVal;
                ULONGLONG* pullVal;
                INT* pintVal;
                UINT* puintVal;
                struct {
                    PVOID pvRecord;
                    IRecordInfo* pRecInfo;
                };
            };
        };
        DECIMAL decVal;
    };
};

/* Sets vt to VT_EMPTY without looking at the old contents. */
void VariantInit(VARIANTARG* pvarg);
/* Frees what the variant owns (a BSTR, an array, a reference) and leaves it VT_EMPTY. A by-
 * reference variant owns nothing. DISP_E_BADVARTYPE for a type it does not know; then the
 * variant is left as it was. */
HRESULT VariantClear(VARIANTARG* pvarg);
/* Clears `pvargDest`, then makes it a deep copy of `pvargSrc` (a by-reference variant is copied
 * as the same reference). */
HRESULT VariantCopy(VARIANTARG* pvargDest, const VARIANTARG* pvargSrc);
/* As VariantCopy, but a by-reference source is copied as the value it refers to. */
HRESULT VariantCopyInd(VARIANT* pvarDest, const VARIANTARG* pvargSrc);

/* ---- IDispatch ---- */

typedef int32_t DISPID;
typedef DISPID MEMBERID;

#define DISPID_UNKNOWN ((DISPID)-1)
#define DISPID_VALUE ((DISPID)0)

#define DISPATCH_METHOD 0x1
#define DISPATCH_PROPERTYGET 0x2
#define DISPATCH_PROPERTYPUT 0x4
#define DISPATCH_PROPERTYPUTREF 0x8

#define DISP_E_UNKNOWNINTERFACE COM_HRESULT(0x80020001)
#define DISP_E_MEMBERNOTFOUND COM_HRESULT(0x80020003)
#define DISP_E_PARAMNOTFOUND COM_HRESULT(0x80020004)
#define DISP_E_TYPEMISMATCH COM_HRESULT(0x80020005)
#define DISP_E_UNKNOWNNAME COM_HRESULT(0x80020006)
#define DISP_E_NONAMEDARGS COM_HRESULT(0x80020007)
#define DISP_E_BADVARTYPE COM_HRESULT(0x80020008)
#define DISP_E_EXCEPTION COM_HRESULT(0x80020009)
#define DISP_E_OVERFLOW COM_HRESULT(0x8002000A)
#define DISP_E_BADINDEX COM_HRESULT(0x8002000B)
#define DISP_E_ARRAYISLOCKED COM_HRESULT(0x8002000D)
#define DISP_E_BADPARAMCOUNT COM_HRESULT(0x8002000E)
#define DISP_E_PARAMNOTOPTIONAL COM_HRESULT(0x8002000F)

/* The arguments of Invoke; rgvarg holds them in reverse order (the last argument first). */
typedef struct tagDISPPARAMS {
    VARIANTARG* rgvarg;
    DISPID* rgdispidNamedArgs;
    UINT cArgs;
    UINT cNamedArgs;
} DISPPARAMS;

typedef struct tagEXCEPINFO {
    WORD wCode;
    WORD wReserved;
    BSTR bstrSource;
    BSTR bstrDescription;
    BSTR bstrHelpFile;
    DWORD dwHelpContext;
    PVOID pvReserved;
    HRESULT(STDMETHODCALLTYPE* pfnDeferredFillIn)(struct tagEXCEPINFO*);
    SCODE scode;
} EXCEPINFO;

#if defined(__cplusplus) && !defined(CINTERFACE)
COM_END_C
struct IDispatch : public IUnknown {
    virtual HRESULT STDMETHODCALLTYPE GetTypeInfoCount(UINT* pctinfo) = 0;
    virtual HRESULT STDMETHODCALLTYPE GetTypeInfo(UINT iTInfo, LCID lcid, ITypeInfo** ppTInfo) = 0;
    virtual HRESULT STDMETHODCALLTYPE GetIDsOfNames(REFIID riid, LPOLESTR* rgszNames, UINT cNames,
                                                    LCID lcid, DISPID* rgDispId) = 0;
    virtual HRESULT STDMETHODCALLTYPE Invoke(DISPID dispIdMember, REFIID riid, LCID lcid,
                                             WORD wFlags, DISPPARAMS* pDispParams,
                                             VARIANT* pVarResult, EXCEPINFO* pExcepInfo,
                                             UINT* puArgErr) = 0;
};
COM_BEGIN_C
#else
typedef struct IDispatchVtbl {
    HRESULT(STDMETHODCALLTYPE* QueryInterface)(IDispatch* This, REFIID riid, void** ppvObject);
    ULONG(STDMETHODCALLTYPE* AddRef)(IDispatch* This);
    ULONG(STDMETHODCALLTYPE* Release)(IDispatch* This);
    HRESULT(STDMETHODCALLTYPE* GetTypeInfoCount)(IDispatch* This, UINT* pctinfo);
    HRESULT(STDMETHODCALLTYPE* GetTypeInfo)
    (IDispatch* This, UINT iTInfo, LCID lcid, ITypeInfo** ppTInfo);
    HRESULT(STDMETHODCALLTYPE* GetIDsOfNames)
    (IDispatch* This, REFIID riid, LPOLESTR* rgszNames, UINT cNames, LCID lcid, DISPID* rgDispId);
    HRESULT(STDMETHODCALLTYPE* Invoke)
    (IDispatch* This, DISPID dispIdMember, REFIID riid, LCID lcid, WORD wFlags,
     DISPPARAMS* pDispParams, VARIANT* pVarResult, EXCEPINFO* pExcepInfo, UINT* puArgErr);
} IDispatchVtbl;
struct IDispatch {
    const struct IDispatchVtbl* lpVtbl;
};
#endif

COM_END_C
