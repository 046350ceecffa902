// The library's exported functions: the four entry points of an in-process COM server and the
// plain C entry point. Nothing else is visible outside (see brindle.map).

#include <dlfcn.h>

#include <climits>
#include <cstdlib>
#include <cstring>
#include <new>
#include <string>

#include "deploy/DeploymentRun.h"
#include "deploy/component/BrindleInterfaces.h"
#include "deploy/component/ComponentDescriptionPath.h"
#include "deploy/component/GenerateObjectsFactory.h"
#include "deploy/component/PlainArguments.h"
#include "deploy/component/ServerModule.h"
#include "deploy/component/brindle.h"
#include "platform/Error.h"
#include "platform/com/Registry.h"

namespace {

// The absolute path of this library as loaded, so that activation finds it from anywhere.
std::string OwnPath() {
    // dladdr tells which loaded file holds an address, so asking about this very function names
    // this library and not the host program.
    Dl_info info{};
    if (::dladdr(reinterpret_cast<void*>(&OwnPath), &info) == 0 || info.dli_fname == nullptr) {
        throw platform::Error(SELFREG_E_CLASS, "Cannot find the component library's own path");
    }
    char resolved[PATH_MAX];
    // The loader may report a relative path, which would stop working from another directory;
    // realpath makes it absolute and needs a buffer of PATH_MAX bytes.
    if (::realpath(info.dli_fname, resolved) == nullptr) {
        throw platform::Error(SELFREG_E_CLASS,
                              std::string("Cannot resolve the path ") + info.dli_fname);
    }
    return resolved;
}

}  // namespace

extern "C" {

// Exceptions must not cross the C boundary, so any failure, including one thrown by OwnPath,
// becomes SELFREG_E_CLASS and its text is dropped.
__attribute__((visibility("default"))) HRESULT DllRegisterServer(void) {
    try {
        brindle::component::ServerModule::Register(platform::com::Registry(), OwnPath());
        return S_OK;
    } catch (...) {
        return SELFREG_E_CLASS;
    }
}

__attribute__((visibility("default"))) HRESULT DllUnregisterServer(void) {
    try {
        brindle::component::ServerModule::Unregister(platform::com::Registry());
        return S_OK;
    } catch (...) {
        return SELFREG_E_CLASS;
    }
}

__attribute__((visibility("default"))) HRESULT DllGetClassObject(REFCLSID rclsid, REFIID riid,
                                                                 LPVOID* ppv) {
    if (ppv == nullptr) {
        return E_POINTER;
    }
    *ppv = nullptr;
    // The library serves a single class. The output was cleared before this test, so a caller
    // asking for another class gets a null pointer along with the error.
    if (!IsEqualCLSID(rclsid, CLSID_GenerateObjects)) {
        return CLASS_E_CLASSNOTAVAILABLE;
    }
    return brindle::component::GenerateObjectsFactory::Create(riid, ppv);
}

// The answer comes from ServerModule, to which objects and factories report their creation and
// destruction and LockServer its locks. S_FALSE keeps the library loaded while its code may still
// be called.
__attribute__((visibility("default"))) HRESULT DllCanUnloadNow(void) {
    return brindle::component::ServerModule::CanUnload() ? S_OK : S_FALSE;
}

__attribute__((visibility("default"))) char* brindle_process_xml_objects(const char* const* servers,
                                                                         size_t count,
                                                                         const char* user,
                                                                         const char* password) {
    // The inner try turns failures into result text, so a failed deployment still returns a
    // string. The outer one covers what cannot be put into text, such as lack of memory, and
    // answers with null.
    try {
        std::string result;
        try {
            const brindle::component::PlainArguments arguments(servers, count, user, password);
            result =
                brindle::RunDeployment(brindle::component::ComponentDescriptionPath(), arguments);
        } catch (const platform::Error& e) {
            result = e.Description();
        } catch (const std::bad_alloc&) {
            // This handler has to stand before the one for std::exception, its base class;
            // otherwise running out of memory would be reported by building yet another string.
            throw;
        } catch (const std::exception& e) {
            result = std::string("Unexpected failure: ") + e.what();
        }
        // Allocated with malloc because brindle_free releases it with free. The extra byte is for
        // the terminating zero, so "Success" takes 8 bytes.
        auto* out = static_cast<char*>(std::malloc(result.size() + 1));
        if (out != nullptr) {
            std::memcpy(out, result.c_str(), result.size() + 1);
        }
        return out;
    } catch (...) {
        return nullptr;
    }
}

// Takes the strings returned by brindle_process_xml_objects; null is allowed, since free ignores
// it.
__attribute__((visibility("default"))) void brindle_free(char* result) {
    std::free(result);
}

}  // extern "C"
