// unixODBC keeps process-wide state (its configuration cache, its loaded drivers) that it never
// frees. Were it unloaded together with this component, every load cycle would leak that state,
// so the first load of the component keeps the driver manager loaded for the process's life.
// (Its own file: sql.h and the COM headers both define ULONG and friends.)

#include <dlfcn.h>
#include <sql.h>

namespace {

__attribute__((constructor)) void KeepDriverManagerLoaded() {
    Dl_info info{};
    if (::dladdr(reinterpret_cast<void*>(&SQLAllocHandle), &info) != 0 &&
        info.dli_fname != nullptr) {
        if (void* handle = ::dlopen(info.dli_fname, RTLD_NOW | RTLD_NOLOAD | RTLD_NODELETE)) {
            ::dlclose(handle);
        }
    }
}

}  // namespace
