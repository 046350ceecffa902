#pragma once

/* The base of the COM runtime layer: integer types, HRESULT codes, GUIDs, IUnknown, IClassFactory
 * and activation of in-process servers. The names, signatures and binary layout are those of the
 * Windows platform, so code written for COM reads and links the same; usable from C and C++. */

#include <stddef.h>
#include <stdint.h>
#include <string.h>
#ifndef __cplusplus
#include <uchar.h>
#endif

#ifdef __cplusplus
#define EXTERN_C extern "C"
#define COM_BEGIN_C extern "C" {
#define COM_END_C }
#else
#define EXTERN_C extern
#define COM_BEGIN_C
#define COM_END_C
#endif

#define STDMETHODCALLTYPE
#define STDAPI EXTERN_C HRESULT
#define STDAPI_(type) EXTERN_C type

COM_BEGIN_C

typedef int32_t HRESULT;
typedef int32_t SCODE;
typedef int32_t LONG;
typedef uint32_t ULONG;
typedef uint32_t DWORD;
typedef uint16_t WORD;
typedef int16_t SHORT;
typedef uint16_t USHORT;
typedef uint8_t BYTE;
typedef char CHAR;
typedef int INT;
typedef unsigned int UINT;
typedef int BOOL;
typedef int64_t LONGLONG;
typedef uint64_t ULONGLONG;
typedef float FLOAT;
typedef double DOUBLE;
typedef uint32_t LCID;
typedef void* LPVOID;
typedef void* PVOID;

/* Text of the COM interfaces is UTF-16, as on Windows; wchar_t is 32 bits wide on Linux. */
typedef char16_t OLECHAR;
typedef OLECHAR* LPOLESTR;
typedef const OLECHAR* LPCOLESTR;

#ifndef TRUE
#define TRUE 1
#endif
#ifndef FALSE
#define FALSE 0
#endif

#define SUCCEEDED(hr) (((HRESULT)(hr)) >= 0)
#define FAILED(hr) (((HRESULT)(hr)) < 0)
#define COM_HRESULT(x) ((HRESULT)(x))

#define S_OK COM_HRESULT(0x00000000)
#define S_FALSE COM_HRESULT(0x00000001)
#define E_NOTIMPL COM_HRESULT(0x80004001)
#define E_NOINTERFACE COM_HRESULT(0x80004002)
#define E_POINTER COM_HRESULT(0x80004003)
#define E_ABORT COM_HRESULT(0x80004004)
#define E_FAIL COM_HRESULT(0x80004005)
#define E_UNEXPECTED COM_HRESULT(0x8000FFFF)
#define E_ACCESSDENIED COM_HRESULT(0x80070005)
#define E_OUTOFMEMORY COM_HRESULT(0x8007000E)
#define E_INVALIDARG COM_HRESULT(0x80070057)
#define CLASS_E_NOAGGREGATION COM_HRESULT(0x80040110)
#define CLASS_E_CLASSNOTAVAILABLE COM_HRESULT(0x80040111)
#define REGDB_E_READREGDB COM_HRESULT(0x80040150)
#define REGDB_E_WRITEREGDB COM_HRESULT(0x80040151)
#define REGDB_E_CLASSNOTREG COM_HRESULT(0x80040154)
#define SELFREG_E_TYPELIB COM_HRESULT(0x80040200)
#define SELFREG_E_CLASS COM_HRESULT(0x80040201)
#define CO_E_NOTINITIALIZED COM_HRESULT(0x800401F0)
#define CO_E_CLASSSTRING COM_HRESULT(0x800401F3)
#define CO_E_DLLNOTFOUND COM_HRESULT(0x800401F8)
#define CO_E_ERRORINDLL COM_HRESULT(0x800401F9)
#define RPC_E_CHANGED_MODE COM_HRESULT(0x80010106)

/* ---- GUIDs ---- */

typedef struct _GUID {
    uint32_t Data1;
    uint16_t Data2;
    uint16_t Data3;
    uint8_t Data4[8];
} GUID;
typedef GUID IID;
typedef GUID CLSID;
typedef GUID* LPGUID;
typedef IID* LPIID;
typedef CLSID* LPCLSID;

/* As on Windows: references in C++, pointers in C; the same at the binary level. */
#ifdef __cplusplus
#define REFGUID const GUID&
#define REFIID const IID&
#define REFCLSID const CLSID&
#else
#define REFGUID const GUID*
#define REFIID const IID*
#define REFCLSID const CLSID*
#endif

#ifdef __cplusplus
inline BOOL IsEqualGUID(REFGUID a, REFGUID b) {
    return memcmp(&a, &b, sizeof(GUID)) == 0;
}
#else
static inline BOOL IsEqualGUID(REFGUID a, REFGUID b) {
    return memcmp(a, b, sizeof(GUID)) == 0;
}
#endif
#define IsEqualIID(a, b) IsEqualGUID(a, b)
#define IsEqualCLSID(a, b) IsEqualGUID(a, b)

/* The length of "{xxxxxxxx-xxxx-xxxx-xxxx-xxxxxxxxxxxx}" plus its terminating NUL. */
#define CHARS_IN_GUID 39

extern const IID IID_NULL;
extern const IID IID_IUnknown;
extern const IID IID_IClassFactory;
extern const IID IID_IDispatch;

/* Writes the braced, upper-case form of `rguid` into `lpsz`. Returns the characters written
 * including the NUL (39), or 0 when `cchMax` is too small. */
int StringFromGUID2(REFGUID rguid, LPOLESTR lpsz, int cchMax);
/* The braced form of `rclsid` in a CoTaskMemAlloc buffer that the caller frees. */
HRESULT StringFromCLSID(REFCLSID rclsid, LPOLESTR* lplpsz);
HRESULT StringFromIID(REFIID rclsid, LPOLESTR* lplpsz);
/* Parses the braced form, either case. CO_E_CLASSSTRING for any other text. */
HRESULT CLSIDFromString(LPCOLESTR lpsz, LPCLSID pclsid);
/* Parses the braced form, either case. E_INVALIDARG for any other text. */
HRESULT IIDFromString(LPCOLESTR lpsz, LPIID lpiid);

void* CoTaskMemAlloc(size_t cb);
void CoTaskMemFree(void* pv);

/* ---- Interfaces ---- */

typedef struct IUnknown IUnknown;
typedef IUnknown* LPUNKNOWN;
typedef struct IClassFactory IClassFactory;

#if defined(__cplusplus) && !defined(CINTERFACE)
COM_END_C
/* The C++ view: abstract classes whose table of virtual functions has the C view's layout. */
struct IUnknown {
    virtual HRESULT STDMETHODCALLTYPE QueryInterface(REFIID riid, void** ppvObject) = 0;
    virtual ULONG STDMETHODCALLTYPE AddRef() = 0;
    virtual ULONG STDMETHODCALLTYPE Release() = 0;
};

struct IClassFactory : public IUnknown {
    virtual HRESULT STDMETHODCALLTYPE CreateInstance(IUnknown* pUnkOuter, REFIID riid,
                                                     void** ppvObject) = 0;
    virtual HRESULT STDMETHODCALLTYPE LockServer(BOOL fLock) = 0;
};
COM_BEGIN_C
#else
/* The C view: a pointer to a table of functions that take the object first. */
typedef struct IUnknownVtbl {
    HRESULT(STDMETHODCALLTYPE* QueryInterface)(IUnknown* This, REFIID riid, void** ppvObject);
    ULONG(STDMETHODCALLTYPE* AddRef)(IUnknown* This);
    ULONG(STDMETHODCALLTYPE* Release)(IUnknown* This);
} IUnknownVtbl;
struct IUnknown {
    const struct IUnknownVtbl* lpVtbl;
};

typedef struct IClassFactoryVtbl {
    HRESULT(STDMETHODCALLTYPE* QueryInterface)(IClassFactory* This, REFIID riid, void** ppvObject);
    ULONG(STDMETHODCALLTYPE* AddRef)(IClassFactory* This);
    ULONG(STDMETHODCALLTYPE* Release)(IClassFactory* This);
    HRESULT(STDMETHODCALLTYPE* CreateInstance)
    (IClassFactory* This, IUnknown* pUnkOuter, REFIID riid, void** ppvObject);
    HRESULT(STDMETHODCALLTYPE* LockServer)(IClassFactory* This, BOOL fLock);
} IClassFactoryVtbl;
struct IClassFactory {
    const struct IClassFactoryVtbl* lpVtbl;
};
#endif

/* ---- Activation of in-process servers ---- */

#define CLSCTX_INPROC_SERVER 0x1
#define CLSCTX_INPROC_HANDLER 0x2
#define CLSCTX_LOCAL_SERVER 0x4
#define CLSCTX_ALL (CLSCTX_INPROC_SERVER | CLSCTX_INPROC_HANDLER | CLSCTX_LOCAL_SERVER)

#define COINIT_APARTMENTTHREADED 0x2
#define COINIT_MULTITHREADED 0x0

/* Enters the calling thread into COM: S_OK the first time, S_FALSE when already entered. */
HRESULT CoInitialize(LPVOID pvReserved);
HRESULT CoInitializeEx(LPVOID pvReserved, DWORD dwCoInit);
/* Leaves COM once per successful CoInitialize; the last leave of the process unloads every
 * library whose DllCanUnloadNow says S_OK. */
void CoUninitialize(void);
/* The CLSID registered for `lpszProgID` (key "<ProgID>\CLSID"); CO_E_CLASSSTRING when none. */
HRESULT CLSIDFromProgID(LPCOLESTR lpszProgID, LPCLSID lpclsid);
/* The class object of an in-process server: the library at "CLSID\{...}\InprocServer32" is
 * loaded (once) and its DllGetClassObject asked. REGDB_E_CLASSNOTREG when the class is not
 * registered, CO_E_DLLNOTFOUND when the library cannot be loaded, CO_E_ERRORINDLL when it does
 * not export DllGetClassObject. */
HRESULT CoGetClassObject(REFCLSID rclsid, DWORD dwClsContext, LPVOID pvReserved, REFIID riid,
                         LPVOID* ppv);
/* Creates one object of class `rclsid` through its class factory. */
HRESULT CoCreateInstance(REFCLSID rclsid, LPUNKNOWN pUnkOuter, DWORD dwClsContext, REFIID riid,
                         LPVOID* ppv);
/* Unloads each loaded library whose DllCanUnloadNow returns S_OK. */
void CoFreeUnusedLibraries(void);

/* The signatures of the four entry points of an in-process server. */
typedef HRESULT(STDMETHODCALLTYPE* LPFNGETCLASSOBJECT)(REFCLSID, REFIID, LPVOID*);
typedef HRESULT(STDMETHODCALLTYPE* LPFNCANUNLOADNOW)(void);
typedef HRESULT(STDMETHODCALLTYPE* LPFNREGISTERSERVER)(void);

COM_END_C
