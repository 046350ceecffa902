// Activation of in-process servers: ProgID -> CLSID -> library path through the registry, the
// library loaded once with dlopen, its class object from DllGetClassObject, and the library
// unloaded again once its DllCanUnloadNow agrees.

#include <dlfcn.h>

#include <map>
#include <mutex>
#include <optional>
#include <string>

#include "platform/Error.h"
#include "platform/Unicode.h"
#include "platform/com/Registry.h"
#include "platform/com/oleauto.h"

namespace {

// How often the calling thread has entered COM.
thread_local unsigned threadEntries = 0;

struct LoadedLibraries {
    // Held from loading a library until its class object is handed out, so that no other
    // thread unloads it in between; recursive, as a DllGetClassObject may itself activate.
    std::recursive_mutex mutex;
    unsigned processEntries = 0;
    std::map<std::string, void*> handles;  // by library path
};

LoadedLibraries& Libraries() {
    static LoadedLibraries libraries;
    return libraries;
}

std::string GuidText(REFGUID guid) {
    OLECHAR text[CHARS_IN_GUID];
    StringFromGUID2(guid, text, CHARS_IN_GUID);
    return platform::Utf16ToUtf8(std::u16string_view(text, CHARS_IN_GUID - 1));
}

// The library of an in-process server, loaded once and kept until it may be unloaded. The
// caller holds the mutex.
HRESULT LoadLibraryOf(REFCLSID rclsid, void** handle) {
    std::optional<std::string> path;
    try {
        path = platform::com::Registry().Value("CLSID\\" + GuidText(rclsid) + "\\InprocServer32");
    } catch (const platform::Error&) {
        return REGDB_E_READREGDB;
    }
    if (!path || path->empty()) {
        return REGDB_E_CLASSNOTREG;
    }
    LoadedLibraries& libraries = Libraries();
    auto found = libraries.handles.find(*path);
    if (found == libraries.handles.end()) {
        void* loaded = ::dlopen(path->c_str(), RTLD_NOW | RTLD_LOCAL);
        if (loaded == nullptr) {
            return CO_E_DLLNOTFOUND;
        }
        found = libraries.handles.emplace(*path, loaded).first;
    }
    *handle = found->second;
    return S_OK;
}

// Unloads every library that says it may go; the caller holds the mutex.
void FreeUnused(LoadedLibraries& libraries) {
    for (auto it = libraries.handles.begin(); it != libraries.handles.end();) {
        auto canUnload = reinterpret_cast<LPFNCANUNLOADNOW>(::dlsym(it->second, "DllCanUnloadNow"));
        if (canUnload != nullptr && canUnload() == S_OK) {
            ::dlclose(it->second);
            it = libraries.handles.erase(it);
        } else {
            ++it;
        }
    }
}

}  // namespace

extern "C" {

HRESULT CoInitializeEx(LPVOID /*pvReserved*/, DWORD /*dwCoInit*/) {
    LoadedLibraries& libraries = Libraries();
    std::lock_guard guard(libraries.mutex);
    ++libraries.processEntries;
    return threadEntries++ == 0 ? S_OK : S_FALSE;
}

HRESULT CoInitialize(LPVOID pvReserved) {
    return CoInitializeEx(pvReserved, COINIT_APARTMENTTHREADED);
}

void CoUninitialize(void) {
    if (threadEntries == 0) {
        return;
    }
    --threadEntries;
    LoadedLibraries& libraries = Libraries();
    std::lock_guard guard(libraries.mutex);
    if (--libraries.processEntries == 0) {
        FreeUnused(libraries);
    }
}

HRESULT CLSIDFromProgID(LPCOLESTR lpszProgID, LPCLSID lpclsid) {
    if (lpszProgID == nullptr || lpclsid == nullptr) {
        return E_INVALIDARG;
    }
    std::optional<std::string> clsid;
    try {
        clsid = platform::com::Registry().Value(platform::Utf16ToUtf8(lpszProgID) + "\\CLSID");
    } catch (const platform::Error&) {
        return REGDB_E_READREGDB;
    }
    if (!clsid) {
        return CO_E_CLASSSTRING;
    }
    const std::u16string text = platform::Utf8ToUtf16Replacing(*clsid);
    return CLSIDFromString(text.c_str(), lpclsid);
}

HRESULT CoGetClassObject(REFCLSID rclsid, DWORD dwClsContext, LPVOID /*pvReserved*/, REFIID riid,
                         LPVOID* ppv) {
    if (ppv == nullptr) {
        return E_POINTER;
    }
    *ppv = nullptr;
    if (threadEntries == 0) {
        return CO_E_NOTINITIALIZED;
    }
    // Only in-process servers exist here.
    if ((dwClsContext & CLSCTX_INPROC_SERVER) == 0) {
        return REGDB_E_CLASSNOTREG;
    }
    std::lock_guard guard(Libraries().mutex);
    void* handle = nullptr;
    HRESULT hr = LoadLibraryOf(rclsid, &handle);
    if (FAILED(hr)) {
        return hr;
    }
    auto getClassObject =
        reinterpret_cast<LPFNGETCLASSOBJECT>(::dlsym(handle, "DllGetClassObject"));
    if (getClassObject == nullptr) {
        return CO_E_ERRORINDLL;
    }
    return getClassObject(rclsid, riid, ppv);
}

HRESULT CoCreateInstance(REFCLSID rclsid, LPUNKNOWN pUnkOuter, DWORD dwClsContext, REFIID riid,
                         LPVOID* ppv) {
    if (ppv == nullptr) {
        return E_POINTER;
    }
    *ppv = nullptr;
    IClassFactory* factory = nullptr;
    HRESULT hr = CoGetClassObject(rclsid, dwClsContext, nullptr, IID_IClassFactory,
                                  reinterpret_cast<void**>(&factory));
    if (FAILED(hr)) {
        return hr;
    }
    hr = factory->CreateInstance(pUnkOuter, riid, ppv);
    factory->Release();
    return hr;
}

void CoFreeUnusedLibraries(void) {
    LoadedLibraries& libraries = Libraries();
    std::lock_guard guard(libraries.mutex);
    FreeUnused(libraries);
}

}  // extern "C"
