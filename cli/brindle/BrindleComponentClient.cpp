/*
 * Runs a deployment through a COM class that lives in a shared library, and records that library
 * in the class registry. ProcessThroughComponent enters COM, creates the object, packs servers,
 * user and password into variant arrays and makes one call. CreateComponent registers the library
 * itself when the ProgID is unknown, through the same CallLibraryEntry that RegisterComponent
 * uses. Failed COM calls travel as platform::Error, which RunPlainThroughComponent turns into the
 * result text.
 */
#include "cli/brindle/BrindleComponentClient.h"

#include <dlfcn.h>
#include <unistd.h>

#include <cstring>
#include <filesystem>
#include <ostream>
#include <string>
#include <vector>

#include "deploy/DeploymentArguments.h"
#include "deploy/DeploymentRun.h"
#include "deploy/component/BrindleInterfaces.h"
#include "platform/Error.h"
#include "platform/ExitStatus.h"
#include "platform/SecretText.h"
#include "platform/Unicode.h"
#include "platform/com/ComPtr.h"
#include "platform/com/UniqueBstr.h"
#include "platform/com/UniqueSafeArray.h"
#include "platform/com/UniqueVariant.h"

namespace brindle::cli {

namespace {

using platform::Error;
using platform::com::ComPtr;
using platform::com::UniqueBstr;
using platform::com::UniqueSafeArray;
using platform::com::UniqueVariant;

// An HRESULT is signed; the cast to unsigned gives the usual form, for example 0x80040154 for
// -2147221164.
std::string HexCode(HRESULT hr) {
    char text[16];
    std::snprintf(text, sizeof text, "0x%08X", static_cast<unsigned>(hr));
    return text;
}

// COM entered for one scope of the calling thread.
class ComScope {
public:
    // When this throws, the destructor does not run, so CoUninitialize follows only a CoInitialize
    // that succeeded, the balance COM asks for. S_FALSE, for a thread already initialised, is a
    // success and needs its CoUninitialize too.
    ComScope() {
        const HRESULT hr = CoInitialize(nullptr);
        if (FAILED(hr)) {
            throw Error(hr, "Cannot initialise COM (" + HexCode(hr) + ")");
        }
    }
    ComScope(const ComScope&) = delete;
    ComScope& operator=(const ComScope&) = delete;
    ~ComScope() { CoUninitialize(); }
};

// A BSTR whose characters are overwritten before it is freed, for the password.
class WipedBstr {
public:
    explicit WipedBstr(const std::string& text) : bstr_(UniqueBstr::FromUtf8(text)) {}
    // The body runs before bstr_ is destroyed, so the characters are zeroed while the string is
    // still allocated.
    ~WipedBstr() {
        if (bstr_.Get() != nullptr) {
            std::memset(bstr_.Get(), 0, bstr_.Length() * sizeof(OLECHAR));
        }
    }
    BSTR Get() const noexcept { return bstr_.Get(); }

private:
    UniqueBstr bstr_;
};

// A one-element variant array of the text `text` (the array takes its own copy).
UniqueVariant OneText(BSTR text) {
    UniqueSafeArray array = UniqueSafeArray::Vector(VT_BSTR, 0, 1);
    LONG index = 0;
    const HRESULT hr = SafeArrayPutElement(array.Get(), &index, text);
    if (FAILED(hr)) {
        throw Error(hr, "Cannot build the login argument (" + HexCode(hr) + ")");
    }
    return UniqueVariant(std::move(array), VT_BSTR);
}

// Overwrites the characters of every BSTR in a one-dimensional BSTR array.
void WipeTexts(const UniqueVariant& variant) {
    // The elements are read as BSTRs without a check of their type, so this must be given an array
    // like OneText's and not the server list, whose elements are variants.
    SAFEARRAY* array = variant->parray;
    if (array == nullptr || array->pvData == nullptr) {
        return;
    }
    auto* texts = static_cast<BSTR*>(array->pvData);
    for (ULONG i = 0; i < array->rgsabound[0].cElements; ++i) {
        if (texts[i] != nullptr) {
            std::memset(texts[i], 0, SysStringLen(texts[i]) * sizeof(OLECHAR));
        }
    }
}

HRESULT CallLibraryEntry(const char* name, std::string* failure) {
    const std::string path = ComponentLibraryPath();
    void* library = ::dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL);
    if (library == nullptr) {
        *failure = "Cannot load the component " + path + ": " + ::dlerror();
        return CO_E_DLLNOTFOUND;
    }
    auto entry = reinterpret_cast<LPFNREGISTERSERVER>(::dlsym(library, name));
    // A missing entry point becomes an error code so that it shares the message below; `failure`
    // is written only when something fails.
    const HRESULT hr = entry == nullptr ? CO_E_ERRORINDLL : entry();
    if (FAILED(hr)) {
        *failure = std::string(name) + " of " + path + " failed (" + HexCode(hr) + ")";
    }
    ::dlclose(library);
    return hr;
}

ComPtr<_GenerateObjects> CreateComponent() {
    const std::u16string progId = platform::Utf8ToUtf16Replacing(BRINDLE_PROGID);
    CLSID clsid{};
    HRESULT hr = CLSIDFromProgID(progId.c_str(), &clsid);
    if (hr == CO_E_CLASSSTRING) {
        // First use: register the component, then look again.
        std::string failure;
        if (FAILED(CallLibraryEntry("DllRegisterServer", &failure))) {
            throw Error(REGDB_E_CLASSNOTREG, BRINDLE_PROGID " is not registered. " + failure);
        }
        hr = CLSIDFromProgID(progId.c_str(), &clsid);
    }
    // Also catches a second failed lookup: registration is tried once and not repeated.
    if (FAILED(hr)) {
        throw Error(hr, "Cannot find the class " BRINDLE_PROGID " (" + HexCode(hr) + ")");
    }
    ComPtr<_GenerateObjects> object;
    hr = CoCreateInstance(clsid, nullptr, CLSCTX_INPROC_SERVER, IID__GenerateObjects,
                          object.PutVoid());
    if (FAILED(hr)) {
        throw Error(hr, "Cannot create " BRINDLE_PROGID " (" + HexCode(hr) +
                            "); brindle-cli --register records it anew");
    }
    return object;
}

}  // namespace

// The build tree's library is the answer when the program's own path cannot be read, when it runs
// from the build tree, or when no library is installed beside it. lexically_normal works on the
// text alone and so leaves links unresolved.
std::string ComponentLibraryPath() {
    std::error_code error;
    const std::filesystem::path self = std::filesystem::read_symlink("/proc/self/exe", error);
    if (!error) {
        // The SONAME link, not the file it points to, so that the registration outlives an
        // upgrade of the library.
        const std::filesystem::path installed =
            (self.parent_path() / BRINDLE_CLI_TO_LIBRARY / BRINDLE_COMPONENT_FILE_NAME)
                .lexically_normal();
        if (self != std::filesystem::path(BRINDLE_CLI_BUILD_PATH) &&
            std::filesystem::exists(installed, error)) {
            return installed.string();
        }
    }
    return BRINDLE_COMPONENT_BUILD_PATH;
}

std::string ProcessThroughComponent(const DeploymentArguments& arguments) {
    // Declared first so that it is destroyed last: the object's reference must be released before
    // CoUninitialize.
    const ComScope com;
    ComPtr<_GenerateObjects> object = CreateComponent();

    // The component applies every argument rule itself; only the texts are needed here.
    std::vector<std::string> servers;
    try {
        const auto [lower, upper] = arguments.ServerBounds();
        // The index is wider than the bounds: with an upper bound of 32767, a 16-bit index could
        // not pass it and the loop would not end. Bounds of 0 and -1 give an empty list.
        for (std::int32_t index = lower; index <= upper; ++index) {
            servers.push_back(arguments.Server(static_cast<std::int16_t>(index)));
        }
    } catch (const Error& e) {
        return e.Description();
    }
    UniqueSafeArray serverArray =
        UniqueSafeArray::Vector(VT_VARIANT, 0, static_cast<ULONG>(servers.size()));
    for (LONG i = 0; i < static_cast<LONG>(servers.size()); ++i) {
        UniqueVariant text(UniqueBstr::FromUtf8(servers[static_cast<std::size_t>(i)]));
        // The array stores its own copy of the element, so `text` can free its string at the end
        // of each pass.
        const HRESULT hr = SafeArrayPutElement(serverArray.Get(), &i, text.Get());
        if (FAILED(hr)) {
            throw Error(hr, "Cannot build the server list (" + HexCode(hr) + ")");
        }
    }
    UniqueVariant serversArgument(std::move(serverArray), VT_VARIANT);
    const WipedBstr user(arguments.User());
    UniqueVariant usersArgument = OneText(user.Get());
    const platform::SecretText password(arguments.Password());
    const WipedBstr passwordText(password.Reveal());
    UniqueVariant passwordsArgument = OneText(passwordText.Get());

    UniqueBstr result;
    const HRESULT hr = object->ProcessXMLObjects(serversArgument.Get(), usersArgument.Get(),
                                                 passwordsArgument.Get(), result.Put());
    // The array has its own copy of the password, which the wrappers above do not reach. It is
    // wiped before the result is tested, because the throw would skip it.
    WipeTexts(passwordsArgument);
    if (FAILED(hr)) {
        throw Error(hr, "ProcessXMLObjects failed (" + HexCode(hr) + ")");
    }
    return result.Utf8();
}

std::string RunPlainThroughComponent(const std::string& file,
                                     const DeploymentArguments& arguments) {
    // No links are resolved for this comparison, so a link to the fixed file counts as another
    // file. This run is outside the try, so its exceptions reach the caller.
    if (file != DescriptionFilePath()) {
        return RunDeployment(file, arguments);
    }
    try {
        return ProcessThroughComponent(arguments);
    } catch (const Error& e) {
        return e.Description();
    }
}

int RegisterComponent(bool registering, std::ostream& out, std::ostream& err) {
    std::string failure;
    const HRESULT hr =
        CallLibraryEntry(registering ? "DllRegisterServer" : "DllUnregisterServer", &failure);
    if (FAILED(hr)) {
        err << "brindle-cli: " << failure << '\n';
        return platform::exit_status::kFailed;
    }
    out << (registering ? "Registered " : "Unregistered ") << ComponentLibraryPath() << '\n';
    return platform::exit_status::kSuccess;
}

}  // namespace brindle::cli
