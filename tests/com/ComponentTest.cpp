// The Brindle component through COM activation: its argument rules as result texts, its
// IDispatch surface, its plain C entry point, and many create-call-release cycles without leaks.

#include <dlfcn.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <atomic>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <functional>
#include <string>
#include <thread>
#include <type_traits>
#include <vector>

#include "deploy/component/BrindleInterfaces.h"
#include "platform/com/ComPtr.h"
#include "platform/com/Registry.h"
#include "platform/com/UniqueBstr.h"
#include "platform/com/UniqueSafeArray.h"
#include "platform/com/UniqueVariant.h"

namespace {

using platform::com::ComPtr;
using platform::com::UniqueBstr;
using platform::com::UniqueSafeArray;
using platform::com::UniqueVariant;
namespace fs = std::filesystem;

// The unreachable-server test searches the result text for this value, so it has to be a string
// that no ordinary error message would contain by chance.
constexpr const char* kPassword = "Pa55-w0rd!";
// A server that refuses at once: nothing listens on port 1 of the local host.
constexpr const char* kClosedServer = "127.0.0.1,1";

// The stream is a temporary, so the file is truncated, written and closed by the end of the
// statement. A component call that follows sees the whole text, and an empty `text` leaves an
// existing but empty file.
void WriteDescription(const char* text) {
    std::ofstream(BRINDLE_TEST_DESCRIPTION_FILE) << text;
}

// Calls one exported function of the loaded (or freshly loaded) test copy of the component.
template <typename Function, typename... Arguments>
auto CallExport(const char* name, Arguments... arguments) {
    // Each call takes its own reference on the library and gives it back after the function
    // returns. The helper therefore works whether or not a COM object already holds the library,
    // and it does not keep it loaded afterwards.
    void* library = ::dlopen(BRINDLE_TEST_COMPONENT, RTLD_NOW | RTLD_LOCAL);
    // EXPECT is used because the ASSERT macros return without a value and so cannot stand in a
    // function that returns one.
    EXPECT_NE(library, nullptr) << ::dlerror();
    auto* function = reinterpret_cast<Function*>(::dlsym(library, name));
    EXPECT_NE(function, nullptr) << name;
    // A void result cannot be stored in a variable, so functions such as `brindle_free` need a
    // branch of their own, chosen at compile time.
    if constexpr (std::is_void_v<decltype(function(arguments...))>) {
        function(arguments...);
        ::dlclose(library);
    } else {
        // The result is stored first because the function's code may be unmapped once the library
        // is closed.
        auto result = function(arguments...);
        ::dlclose(library);
        return result;
    }
}

bool IsLoaded() {
    // RTLD_NOLOAD yields a handle only if the library is already in the process, so asking does
    // not load it. A handle that is found still counts as a reference and must be closed, or the
    // question itself would keep the library loaded.
    void* library = ::dlopen(BRINDLE_TEST_COMPONENT, RTLD_NOW | RTLD_NOLOAD);
    if (library != nullptr) {
        ::dlclose(library);
    }
    return library != nullptr;
}

// A variant array of texts (or of whatever `items` hold) from index `lower`.
UniqueVariant VariantArray(LONG lower, std::vector<UniqueVariant> items) {
    UniqueSafeArray array =
        UniqueSafeArray::Vector(VT_VARIANT, lower, static_cast<ULONG>(items.size()));
    for (std::size_t i = 0; i < items.size(); ++i) {
        // Indexes count from the lower bound, not from zero: with `lower` 5 the second item goes
        // to index 6.
        LONG index = lower + static_cast<LONG>(i);
        // The element is copied into the array, so `items` still owns its variants and frees them
        // on return while the array keeps its own.
        EXPECT_EQ(SafeArrayPutElement(array.Get(), &index, items[i].Get()), S_OK);
    }
    // The variant takes over the array and its type becomes VT_ARRAY combined with the element
    // type given here.
    return UniqueVariant(std::move(array), VT_VARIANT);
}

UniqueVariant Text(const char* text) {
    return UniqueVariant(UniqueBstr::FromUtf8(text));
}

std::vector<UniqueVariant> Texts(std::initializer_list<const char*> texts) {
    std::vector<UniqueVariant> items;
    for (const char* text : texts) {
        items.push_back(Text(text));
    }
    return items;
}

// Moves the variant into the vector. A braced initializer list would copy it instead, because its
// elements are const.
std::vector<UniqueVariant> One(UniqueVariant item) {
    std::vector<UniqueVariant> items;
    items.push_back(std::move(item));
    return items;
}

// Builds the other accepted form of a text list, where the elements are BSTRs themselves and not
// variants that hold them.
UniqueVariant BstrArray(LONG lower, std::initializer_list<const char*> texts) {
    UniqueSafeArray array =
        UniqueSafeArray::Vector(VT_BSTR, lower, static_cast<ULONG>(texts.size()));
    LONG index = lower;
    for (const char* text : texts) {
        UniqueBstr bstr = UniqueBstr::FromUtf8(text);
        // For BSTR elements the call takes the BSTR itself, not its address, unlike the variant
        // case above. It stores a copy, so `bstr` can free its own text at the end of each pass.
        EXPECT_EQ(SafeArrayPutElement(array.Get(), &index, bstr.Get()), S_OK);
        ++index;
    }
    return UniqueVariant(std::move(array), VT_BSTR);
}

// Sets the type tag and the value by hand to get a 16-bit integer, which the component must name
// differently from the 32-bit one that `FromLong` gives.
UniqueVariant Short(SHORT value) {
    UniqueVariant v;
    v->vt = VT_I2;
    v->iVal = value;
    return v;
}

// The three arguments of one call: by default no servers and a one-element login. A case changes
// what it needs; `target` and `targetArray` give by-reference forms something to point at.
struct CallArguments {
    // With no servers a call succeeds without any connection, which is why the untouched defaults
    // give "Success" and suit the tests that only need a working call.
    UniqueVariant servers = VariantArray(0, {});
    UniqueVariant users = VariantArray(0, Texts({"deployer"}));
    UniqueVariant passwords = VariantArray(0, Texts({kPassword}));
    UniqueVariant target;
    // Borrowed from `target`, which stays the owner. It exists because a by-reference array needs
    // the address of a SAFEARRAY pointer that outlives the call.
    SAFEARRAY* targetArray = nullptr;
    // Makes `Call` pass a null pointer in place of `servers`, which is different from passing an
    // empty variant.
    bool nullServers = false;

    CallArguments() = default;
    CallArguments(const CallArguments&) = delete;  // by-reference forms point into the object
};

// `prepare` receives fresh default arguments and changes only what the case is about; `expected`
// is compared with the whole result text, not a part of it.
struct ArgumentCase {
    const char* name;
    std::function<void(CallArguments&)> prepare;
    std::string expected;
};

// GoogleTest prints a parameter through this operator, so a failure shows the case name and not
// the raw bytes of the struct.
std::ostream& operator<<(std::ostream& out, const ArgumentCase& c) {
    return out << c.name;
}

// Registers the test copy of the component in a registry of the test's own, and creates one
// object by ProgID for each test.
class Component : public testing::Test {
protected:
    // Runs once for each suite built on this fixture, including the parameterized ones, so the
    // path is allocated and freed several times in one process. The process id in the name keeps
    // test processes that run side by side apart.
    static void SetUpTestSuite() {
        registry_ = new fs::path(fs::temp_directory_path() /
                                 ("brindle-registry-" + std::to_string(::getpid()) + ".json"));
        ::setenv(platform::com::Registry::kPathVariable, registry_->c_str(), 1);
        // The path variable must be set by now, so that registration goes to this suite's own file
        // and the lookups in `Create` find it there.
        ASSERT_EQ(CallExport<HRESULT()>("DllRegisterServer"), S_OK);
    }
    static void TearDownTestSuite() {
        // Unregistering comes before the file is deleted, since it has to find the keys that the
        // suite's setup wrote.
        EXPECT_EQ(CallExport<HRESULT()>("DllUnregisterServer"), S_OK);
        fs::remove(*registry_);
        fs::remove(registry_->string() + ".lock");
        delete registry_;
    }

    void SetUp() override {
        // A description with no objects in it is still a usable file, so each test starts from a
        // state in which a call can succeed.
        WriteDescription("<Objects/>\n");
        // S_OK, and not S_FALSE, also shows that COM was not still initialized on this thread, so
        // an earlier test that left out its CoUninitialize would be noticed here.
        ASSERT_EQ(CoInitialize(nullptr), S_OK);
        object_ = Create();
        ASSERT_TRUE(object_);
    }
    void TearDown() override {
        // The object must be released while COM is still initialized; left to the member's
        // destructor, the release would come after CoUninitialize.
        object_.Reset();
        CoUninitialize();
        std::remove(BRINDLE_TEST_DESCRIPTION_FILE);
    }

    // Goes the full way of a COM client, from ProgID to class identifier to object, and so depends
    // on the registration done by the suite. It is static so that worker threads can use it
    // without the fixture object. On failure the pointer comes back empty and the caller has to
    // check it.
    static ComPtr<_GenerateObjects> Create() {
        CLSID clsid{};
        EXPECT_EQ(CLSIDFromProgID(u"Brindle.GenerateObjects", &clsid), S_OK);
        ComPtr<_GenerateObjects> object;
        EXPECT_EQ(CoCreateInstance(clsid, nullptr, CLSCTX_INPROC_SERVER, IID__GenerateObjects,
                                   object.PutVoid()),
                  S_OK);
        return object;
    }

    // Broken argument rules are reported in the result text, not in the HRESULT, so S_OK is
    // expected here even for arguments the component refuses.
    static std::string Call(_GenerateObjects* object, CallArguments& a) {
        UniqueBstr result;
        EXPECT_EQ(object->ProcessXMLObjects(a.nullServers ? nullptr : a.servers.Get(),
                                            a.users.Get(), a.passwords.Get(), result.Put()),
                  S_OK);
        // An empty result must still be an allocated BSTR. Without this check a null pointer could
        // pass for the empty text that some tests expect.
        EXPECT_NE(result.Get(), nullptr);
        return result.Utf8();
    }

    ComPtr<_GenerateObjects> object_;

private:
    static fs::path* registry_;
};

fs::path* Component::registry_ = nullptr;

// Combines the registered component and its fresh object with one `ArgumentCase` for each test.
class ArgumentRule : public Component, public testing::WithParamInterface<ArgumentCase> {};

TEST_P(ArgumentRule, GivesItsResultText) {
    CallArguments arguments;
    GetParam().prepare(arguments);
    EXPECT_EQ(Call(object_.Get(), arguments), GetParam().expected);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, ArgumentRule,
    testing::Values(
        ArgumentCase{"EmptyServers", [](CallArguments&) {}, "Success"},
        ArgumentCase{"EmptyServersAsBstrArray",
                     [](CallArguments& a) { a.servers = BstrArray(0, {}); }, "Success"},
        ArgumentCase{"EmptyServersArrayByReference",
                     [](CallArguments& a) {
                         // Builds a chain of references: `servers` points to `targetArray`, which
                         // points to the array owned by `target`. A by-reference variant does not
                         // own what it points to, so the array is freed once, through `target`.
                         a.target = VariantArray(0, {});
                         a.targetArray = a.target->parray;
                         a.servers = UniqueVariant();
                         a.servers->vt = VT_ARRAY | VT_VARIANT | VT_BYREF;
                         a.servers->pparray = &a.targetArray;
                     },
                     "Success"},
        ArgumentCase{"EmptyServersInVariantReference",
                     [](CallArguments& a) {
                         // Covers two more things besides the reference: BSTR elements and a lower
                         // bound other than zero on an empty array.
                         a.target = BstrArray(3, {});
                         a.servers = UniqueVariant();
                         a.servers->vt = VT_VARIANT | VT_BYREF;
                         a.servers->pvarVal = a.target.Get();
                     },
                     "Success"},
        ArgumentCase{"EmptyServersWithEmptyLogin",
                     [](CallArguments& a) {
                         // Neither login argument would pass its own check here, yet the call
                         // succeeds: without a server the login is not examined.
                         a.users = VariantArray(0, {});
                         a.passwords = UniqueVariant();
                     },
                     "Success"},
        ArgumentCase{"EmptyServersAtTheTopOfTheRange",
                     [](CallArguments& a) { a.servers = VariantArray(32767, {}); }, "Success"},
        ArgumentCase{"ServersMissing", [](CallArguments& a) { a.nullServers = true; },
                     "Servers is missing: an array is required"},
        ArgumentCase{"ServersNotAnArray",
                     [](CallArguments& a) { a.servers = UniqueVariant::FromLong(3); },
                     "Servers must be an array, but holds a 32-bit integer (VT_I4)"},
        ArgumentCase{"ServersEmptyVariant", [](CallArguments& a) { a.servers = UniqueVariant(); },
                     "Servers must be an array, but holds nothing (VT_EMPTY)"},
        ArgumentCase{"ServersArrayOfNumbers",
                     [](CallArguments& a) {
                         // The array has one element, but the refusal concerns the element type of
                         // the array as a whole, not the value at an index.
                         a.servers = UniqueVariant(UniqueSafeArray::Vector(VT_I4, 0, 1), VT_I4);
                     },
                     "Servers must be an array of texts or variants, but is an array of VT_I4 "
                     "elements"},
        ArgumentCase{"ServersTwoDimensional",
                     [](CallArguments& a) {
                         // Each bound is an element count followed by a lower bound, so this is a
                         // 1 by 1 array with both dimensions starting at 0.
                         SAFEARRAYBOUND bounds[2] = {{1, 0}, {1, 0}};
                         a.servers = UniqueVariant(
                             UniqueSafeArray(SafeArrayCreate(VT_VARIANT, 2, bounds)), VT_VARIANT);
                     },
                     "Servers must be a one-dimensional array, but has 2 dimensions"},
        ArgumentCase{"LowerBoundBelowTheRange",
                     [](CallArguments& a) { a.servers = VariantArray(-32769, Texts({"a"})); },
                     "The lower bound -32769 of Servers lies outside the server index range "
                     "-32768 to 32767"},
        ArgumentCase{"UpperBoundAboveTheRange",
                     [](CallArguments& a) {
                         // Two elements from 32767 end at 32767 + 1 = 32768, one past the range.
                         // The empty array with the same lower bound is accepted, because it has
                         // no element outside the range.
                         a.servers = VariantArray(32767, Texts({"a", "b"}));
                     },
                     "The upper bound 32768 of Servers lies outside the server index range "
                     "-32768 to 32767"},
        ArgumentCase{"UsersWithoutElementZero",
                     [](CallArguments& a) {
                         a.servers = VariantArray(0, Texts({kClosedServer}));
                         // The array is not empty, but its only element sits at index 1. The rule
                         // asks for index 0 itself, not for the first element wherever it lies.
                         a.users = VariantArray(1, Texts({"deployer"}));
                     },
                     "Users has no element at index 0"},
        ArgumentCase{"PasswordsWithoutElementZero",
                     [](CallArguments& a) {
                         a.servers = BstrArray(0, {kClosedServer});
                         a.passwords = BstrArray(0, {});
                     },
                     "Passwords has no element at index 0"},
        ArgumentCase{"UsersNotAnArray",
                     [](CallArguments& a) {
                         a.servers = VariantArray(0, Texts({kClosedServer}));
                         a.users = Text("deployer");
                     },
                     "Users must be an array, but holds a text (VT_BSTR)"},
        ArgumentCase{
            "ServersWalkedFromLowerBoundFive",
            [](CallArguments& a) { a.servers = VariantArray(5, One(UniqueVariant::FromLong(7))); },
            "Servers(5) must be a text, but holds a 32-bit integer (VT_I4)"},
        ArgumentCase{"ServerAtFiveReadBeforeTheLogin",
                     [](CallArguments& a) {
                         // The server at index 5 is a valid text, so the complaint moves on to
                         // Users. Together with the case before it, which fails at Servers(5),
                         // this shows that the server element is read ahead of the login.
                         a.servers = VariantArray(5, Texts({kClosedServer}));
                         a.users = VariantArray(0, {});
                     },
                     "Users has no element at index 0"},
        ArgumentCase{"NumberWhereAUserIsExpected",
                     [](CallArguments& a) {
                         a.servers = VariantArray(0, Texts({kClosedServer}));
                         // The message names the element with its index and its exact type, so
                         // VT_I2 must not be reported as the VT_I4 of the server case.
                         a.users = VariantArray(0, One(Short(12)));
                     },
                     "Users(0) must be a text, but holds a 16-bit integer (VT_I2)"},
        ArgumentCase{"NullWhereAPasswordIsExpected",
                     [](CallArguments& a) {
                         UniqueVariant null;
                         // VT_NULL is an explicit null value and has its own wording, apart from
                         // VT_EMPTY, which is reported as holding nothing.
                         null->vt = VT_NULL;
                         a.servers = VariantArray(0, Texts({kClosedServer}));
                         a.passwords = VariantArray(0, One(std::move(null)));
                     },
                     "Passwords(0) must be a text, but holds Null (VT_NULL)"}),
    [](const auto& info) { return std::string(info.param.name); });

// Registration writes exactly the class, ProgID, interface and type library keys, with the
// library's own absolute path, and unregistration takes away exactly those.
TEST(ComponentRegistration, RecordsAndRemovesExactlyItsKeys) {
    const fs::path file = fs::temp_directory_path() /
                          ("brindle-registration-" + std::to_string(::getpid()) + ".json");
    ::setenv(platform::com::Registry::kPathVariable, file.c_str(), 1);
    const platform::com::Registry registry(file);
    // The entries resemble the component's own keys on purpose: the same type library identifier
    // under version 2.0, and a ProgID with one extra letter. Removal by prefix or by identifier
    // alone would delete them and fail the last comparison.
    const platform::com::Registry::Entries unrelated = {
        {"CLSID\\{11111111-2222-3333-0404-050505050505}\\InprocServer32", "/lib/other.so"},
        {"TypeLib\\{7C303DA0-E67B-4B52-B40C-08DECEF291D4}\\2.0", "Brindle (a later version)"},
        {"Brindle.GenerateObjectsX\\CLSID", "{11111111-2222-3333-0404-050505050505}"}};
    // Replaces the whole content, so the later comparisons start from a known state.
    registry.Update([&](platform::com::Registry::Entries& e) { e = unrelated; });

    ASSERT_EQ(CallExport<HRESULT()>("DllRegisterServer"), S_OK);
    const std::string clsid = "CLSID\\{C8CAAEF4-D736-479A-BB34-7B3208DD0E18}";
    const std::string libid = "{7C303DA0-E67B-4B52-B40C-08DECEF291D4}";
    const std::string iid = "Interface\\{63CFBD48-2A72-4880-B04F-47B9BBECC617}";
    // Starting from the unrelated entries makes one comparison prove both that the new keys are
    // there and that the old ones are unchanged.
    platform::com::Registry::Entries expected = unrelated;
    expected.insert({{clsid, "GenerateObjects"},
                     {clsid + "\\InprocServer32", fs::canonical(BRINDLE_TEST_COMPONENT).string()},
                     {clsid + "\\InprocServer32\\ThreadingModel", "Apartment"},
                     {clsid + "\\ProgID", "Brindle.GenerateObjects"},
                     {clsid + "\\TypeLib", libid},
                     {clsid + "\\Version", "1.0"},
                     {"Brindle.GenerateObjects", "GenerateObjects"},
                     {"Brindle.GenerateObjects\\CLSID", "{C8CAAEF4-D736-479A-BB34-7B3208DD0E18}"},
                     {iid, "_GenerateObjects"},
                     {iid + "\\TypeLib", libid},
                     {iid + "\\TypeLib\\Version", "1.0"},
                     {"TypeLib\\" + libid + "\\1.0", "Brindle"}});
    EXPECT_EQ(registry.Read(), expected);
    // Registering again changes nothing.
    ASSERT_EQ(CallExport<HRESULT()>("DllRegisterServer"), S_OK);
    EXPECT_EQ(registry.Read(), expected);

    ASSERT_EQ(CallExport<HRESULT()>("DllUnregisterServer"), S_OK);
    // Comparing with the full starting content catches both keys left behind and keys removed in
    // excess.
    EXPECT_EQ(registry.Read(), unrelated);
    ::unsetenv(platform::com::Registry::kPathVariable);
    fs::remove(file);
    fs::remove(file.string() + ".lock");
}

TEST_F(Component, UnusableFileGivesTheEmptyTextBeforeAnyArgumentIsRead) {
    std::remove(BRINDLE_TEST_DESCRIPTION_FILE);
    CallArguments arguments;
    // A number here would normally give the text about Servers having to be an array. Getting the
    // empty text instead shows that the description file is checked first.
    arguments.servers = UniqueVariant::FromLong(1);
    EXPECT_EQ(Call(object_.Get(), arguments), "");
}

TEST_F(Component, UnreachableServerEndsTheCallWithoutThePassword) {
    CallArguments arguments;
    arguments.servers = VariantArray(0, Texts({kClosedServer, "never.contacted"}));
    const std::string result = Call(object_.Get(), arguments);
    // The result has to be an error text: "Success" would hide the failed connection, and the
    // empty text is the answer for an unusable description file.
    EXPECT_NE(result, "Success");
    EXPECT_NE(result, "");
    EXPECT_EQ(result.find(kPassword), std::string::npos) << result;
}

TEST_F(Component, ArgumentsAreNeverWritten) {
    CallArguments arguments;
    arguments.servers = VariantArray(0, Texts({kClosedServer}));
    const UniqueVariant before = arguments.servers;
    // Remembered so that the test can tell the original array from an equal copy put in its place.
    SAFEARRAY* array = arguments.servers->parray;
    Call(object_.Get(), arguments);
    ASSERT_EQ(arguments.servers->vt, VT_ARRAY | VT_VARIANT);
    EXPECT_EQ(arguments.servers->parray, array);
    LONG index = 0;
    UniqueVariant element;
    ASSERT_EQ(SafeArrayGetElement(array, &index, element.Get()), S_OK);
    // `UniqueBstr` frees the text it holds, so it is given a copy; wrapping `element->bstrVal`
    // directly would free it twice.
    EXPECT_EQ(UniqueBstr(SysAllocString(element->bstrVal)).Utf8(), kClosedServer);
    // A lock count of zero shows that each lock taken on the array while reading it was released
    // again, also on the path where the call fails.
    EXPECT_EQ(array->cLocks, 0u);
}

TEST_F(Component, NullResultPointerIsRefused) {
    CallArguments arguments;
    // With no place to put a result text, the refusal has to come as an HRESULT. This is the one
    // argument error that does not return S_OK.
    EXPECT_EQ(object_->ProcessXMLObjects(arguments.servers.Get(), arguments.users.Get(),
                                         arguments.passwords.Get(), nullptr),
              E_POINTER);
}

struct NamesCase {
    const char* name;
    std::vector<std::u16string> names;
    HRESULT expected;
    std::vector<DISPID> ids;
};

std::ostream& operator<<(std::ostream& out, const NamesCase& c) {
    return out << c.name;
}

class DispatchNames : public Component, public testing::WithParamInterface<NamesCase> {};

TEST_P(DispatchNames, MapToDispatchIdentifiers) {
    ComPtr<IDispatch> dispatch;
    ASSERT_EQ(object_.QueryInterface(IID_IDispatch, dispatch), S_OK);
    // A copy is needed because the interface takes pointers to writable characters. The strings
    // must stay in place while `pointers` refers to them.
    std::vector<std::u16string> names = GetParam().names;
    std::vector<LPOLESTR> pointers;
    for (auto& name : names) {
        pointers.push_back(name.data());
    }
    // The filler value shows up in the comparison if the call leaves an entry unwritten, also when
    // it returns an error.
    std::vector<DISPID> ids(names.size(), 12345);
    EXPECT_EQ(dispatch->GetIDsOfNames(IID_NULL, pointers.data(), static_cast<UINT>(names.size()), 0,
                                      ids.data()),
              GetParam().expected);
    EXPECT_EQ(ids, GetParam().ids);
}

// The first name is the method and the rest are its parameters, numbered by position: Servers 0,
// Users 1, Passwords 2. Names given out of order keep their own numbers, hence 0, 2, 1 in the
// second case. An unknown name gets DISPID_UNKNOWN in its own place while the names before it are
// still resolved.
INSTANTIATE_TEST_SUITE_P(
    Names, DispatchNames,
    testing::Values(
        NamesCase{"Method", {u"ProcessXMLObjects"}, S_OK, {DISPID_ProcessXMLObjects}},
        NamesCase{"AnyCase",
                  {u"PROCESSxmlObjects", u"servers", u"PASSWORDS", u"Users"},
                  S_OK,
                  {DISPID_ProcessXMLObjects, 0, 2, 1}},
        NamesCase{"UnknownMethod", {u"ProcessXMLObject"}, DISP_E_UNKNOWNNAME, {DISPID_UNKNOWN}},
        NamesCase{"UnknownParameter",
                  {u"ProcessXMLObjects", u"Servers", u"Databases"},
                  DISP_E_UNKNOWNNAME,
                  {DISPID_ProcessXMLObjects, 0, DISPID_UNKNOWN}}),
    [](const auto& info) { return std::string(info.param.name); });

// `change` alters one part of a call that would otherwise succeed, so the expected code can be put
// down to that one change.
struct InvokeCase {
    const char* name;
    std::function<void(DISPID&, const IID*&, WORD&, DISPPARAMS&)> change;
    HRESULT expected;
};

std::ostream& operator<<(std::ostream& out, const InvokeCase& c) {
    return out << c.name;
}

class DispatchInvoke : public Component, public testing::WithParamInterface<InvokeCase> {};

TEST_P(DispatchInvoke, CallsTheMethodOrRefusesTheCall) {
    ComPtr<IDispatch> dispatch;
    ASSERT_EQ(object_.QueryInterface(IID_IDispatch, dispatch), S_OK);
    CallArguments arguments;
    // Servers by reference as VT_VARIANT|VT_BYREF, Users and Passwords by value.
    VARIANTARG passed[3];
    // IDispatch takes arguments in reverse order, so the first parameter, Servers, is the last
    // element of the array.
    passed[2].vt = VT_VARIANT | VT_BYREF;
    passed[2].pvarVal = arguments.servers.Get();
    // These are plain struct copies that share their arrays with `arguments`. Only `arguments` may
    // free them, so `passed` is not cleared.
    passed[1] = *arguments.users.Get();
    passed[0] = *arguments.passwords.Get();
    DISPID named = 0;
    DISPPARAMS parameters = {passed, nullptr, 3, 0};
    DISPID member = DISPID_ProcessXMLObjects;
    const IID* iid = &IID_NULL;
    WORD flags = DISPATCH_METHOD;
    GetParam().change(member, iid, flags, parameters);
    // The cases change only the count; the pointer is filled in afterwards, because `named` is
    // local to this test and the case cannot reach it.
    if (parameters.cNamedArgs != 0) {
        parameters.rgdispidNamedArgs = &named;
    }
    UniqueVariant result;
    UINT argumentError = 99;
    EXPECT_EQ(dispatch->Invoke(member, *iid, 0, flags, &parameters, result.Get(), nullptr,
                               &argumentError),
              GetParam().expected);
    if (GetParam().expected == S_OK) {
        ASSERT_EQ(result->vt, VT_BSTR);
        EXPECT_EQ(UniqueBstr(SysAllocString(result->bstrVal)).Utf8(), "Success");
    } else {
        // A refused call must leave the result variant as it was, without a half-finished value in
        // it.
        EXPECT_EQ(result->vt, VT_EMPTY);
    }
}

INSTANTIATE_TEST_SUITE_P(
    Calls, DispatchInvoke,
    testing::Values(
        InvokeCase{"Method", [](DISPID&, const IID*&, WORD&, DISPPARAMS&) {}, S_OK},
        InvokeCase{"MethodOrPropertyGet",
                   [](DISPID&, const IID*&, WORD& f, DISPPARAMS&) {
                       // Both flags together are a valid method call, since some script languages
                       // cannot tell a call from a property read. The property flag alone is
                       // refused in the next case.
                       f = DISPATCH_METHOD | DISPATCH_PROPERTYGET;
                   },
                   S_OK},
        InvokeCase{"PropertyGetOnly",
                   [](DISPID&, const IID*&, WORD& f, DISPPARAMS&) { f = DISPATCH_PROPERTYGET; },
                   DISP_E_MEMBERNOTFOUND},
        InvokeCase{"UnknownMember", [](DISPID& m, const IID*&, WORD&, DISPPARAMS&) { m = 2; },
                   DISP_E_MEMBERNOTFOUND},
        InvokeCase{"InterfaceGiven",
                   [](DISPID&, const IID*& i, WORD&, DISPPARAMS&) { i = &IID_IDispatch; },
                   DISP_E_UNKNOWNINTERFACE},
        InvokeCase{"TooFewArguments",
                   [](DISPID&, const IID*&, WORD&, DISPPARAMS& p) { p.cArgs = 2; },
                   DISP_E_BADPARAMCOUNT},
        InvokeCase{"NamedArguments",
                   [](DISPID&, const IID*&, WORD&, DISPPARAMS& p) { p.cNamedArgs = 1; },
                   DISP_E_NONAMEDARGS},
        InvokeCase{"NullReference",
                   [](DISPID&, const IID*&, WORD&, DISPPARAMS& p) {
                       // Element 0 is Passwords. The null reference is refused although there are
                       // no servers that would need a password, so argument forms are checked
                       // before the deployment rules. Overwriting the element loses nothing,
                       // because `arguments` still owns the array.
                       p.rgvarg[0].vt = VT_VARIANT | VT_BYREF;
                       p.rgvarg[0].pvarVal = nullptr;
                   },
                   DISP_E_TYPEMISMATCH}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(Component, InvokeWithoutResultPlaceStillRuns) {
    ComPtr<IDispatch> dispatch;
    ASSERT_EQ(object_.QueryInterface(IID_IDispatch, dispatch), S_OK);
    CallArguments arguments;
    VARIANTARG passed[3] = {*arguments.passwords.Get(), *arguments.users.Get(),
                            *arguments.servers.Get()};
    DISPPARAMS parameters = {passed, nullptr, 3, 0};
    // A caller that ignores the result, the exception details and the argument index may pass null
    // for all three.
    EXPECT_EQ(dispatch->Invoke(DISPID_ProcessXMLObjects, IID_NULL, 0, DISPATCH_METHOD, &parameters,
                               nullptr, nullptr, nullptr),
              S_OK);
    // The starting value 7 proves that the call really writes the zero, which tells callers that
    // the object offers no type information.
    UINT count = 7;
    EXPECT_EQ(dispatch->GetTypeInfoCount(&count), S_OK);
    EXPECT_EQ(count, 0u);
}

struct PlainCase {
    const char* name;
    std::vector<const char*> servers;
    // Kept apart from `servers` so that a case can announce a number that does not match the list.
    std::size_t count;
    const char* user;
    const char* password;
    std::string expected;
};

std::ostream& operator<<(std::ostream& out, const PlainCase& c) {
    return out << c.name;
}

class PlainEntryPoint : public Component, public testing::WithParamInterface<PlainCase> {};

TEST_P(PlainEntryPoint, RunsTheSameDeployment) {
    const PlainCase& c = GetParam();
    // An empty list is passed as a null pointer, because `data()` of an empty vector may be null
    // or not, and the cases about a missing list need a real null.
    char* result = CallExport<char*(const char* const*, size_t, const char*, const char*)>(
        "brindle_process_xml_objects", c.servers.empty() ? nullptr : c.servers.data(), c.count,
        c.user, c.password);
    ASSERT_NE(result, nullptr);
    EXPECT_EQ(std::string(result), c.expected);
    // The text was allocated by the component, so it goes back to the component's own function to
    // be freed.
    CallExport<void(char*)>("brindle_free", result);
}

// Indexes from 0 to 32767 leave room for 32768 servers. The last case passes 40000 with no list
// and gets the text about the count, while 2 with no list gets the text about the missing list, so
// the count is checked before the pointer.
INSTANTIATE_TEST_SUITE_P(
    Calls, PlainEntryPoint,
    testing::Values(
        PlainCase{"NoServers", {}, 0, "deployer", kPassword, "Success"},
        PlainCase{"NoServersNoLogin", {}, 0, nullptr, nullptr, "Success"},
        PlainCase{
            "NoUser", {kClosedServer}, 1, nullptr, kPassword, "No user was given for the servers"},
        PlainCase{"NoPassword",
                  {kClosedServer},
                  1,
                  "deployer",
                  nullptr,
                  "No password was given for the servers"},
        PlainCase{"MissingServer",
                  {nullptr},
                  1,
                  "deployer",
                  kPassword,
                  "Server 0 of the list is missing"},
        PlainCase{"CountWithoutList",
                  {},
                  2,
                  "deployer",
                  kPassword,
                  "The server list is missing although 2 servers were announced"},
        PlainCase{"TooManyServers",
                  {},
                  40000,
                  "deployer",
                  kPassword,
                  "The server list holds 40000 servers; at most 32768 fit the server index "
                  "range"}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(Component, PlainEntryPointGivesTheEmptyTextForAnUnusableFile) {
    // An existing file without content counts as unusable, and the plain entry point answers with
    // an allocated empty text, not with null.
    WriteDescription("");
    char* result = CallExport<char*(const char* const*, size_t, const char*, const char*)>(
        "brindle_process_xml_objects", nullptr, std::size_t{0}, "deployer", kPassword);
    ASSERT_NE(result, nullptr);
    EXPECT_EQ(std::string(result), "");
    CallExport<void(char*)>("brindle_free", result);
}

// Objects share nothing: several threads, each in its own apartment with its own objects, call
// at the same time.
TEST_F(Component, ObjectsOnSeveralThreadsRunAtTheSameTime) {
    std::vector<std::thread> threads;
    // Atomic because all four threads increase it without any other lock.
    std::atomic<int> successes{0};
    for (int t = 0; t < 4; ++t) {
        threads.emplace_back([&successes] {
            // COM is initialized for each thread separately; the call in the fixture's setup
            // covers only the main thread.
            CoInitialize(nullptr);
            for (int i = 0; i < 50; ++i) {
                // Object and arguments live inside the loop body, so they are released on each
                // pass and none is left when the thread reaches CoUninitialize.
                ComPtr<_GenerateObjects> object = Create();
                CallArguments arguments;
                if (object && Call(object.Get(), arguments) == "Success") {
                    ++successes;
                }
            }
            CoUninitialize();
        });
    }
    for (auto& thread : threads) {
        thread.join();
    }
    // Four threads with 50 calls each make 200. A failed activation or any other result text
    // lowers the number.
    EXPECT_EQ(successes.load(), 200);
}

// Run in both builds; under AddressSanitizer a leak anywhere in the cycle fails at exit.
TEST_F(Component, ManyCreateCallReleaseCyclesLeaveNothingAlive) {
    // The fixture's object would keep the library loaded. Once it is gone, the library must be
    // unloadable, which gives the loop a clean starting point.
    object_.Reset();
    CoFreeUnusedLibraries();
    ASSERT_FALSE(IsLoaded());
    for (int cycle = 0; cycle < 1000; ++cycle) {
        ComPtr<_GenerateObjects> object = Create();
        ASSERT_TRUE(object);
        CallArguments arguments;
        ASSERT_EQ(Call(object.Get(), arguments), "Success");
        // The second call fails on its argument, so each cycle also runs the path that builds an
        // error text.
        arguments.servers = UniqueVariant::FromLong(cycle);
        ASSERT_NE(Call(object.Get(), arguments), "Success");
        ComPtr<IDispatch> dispatch;
        ASSERT_EQ(object.QueryInterface(IID_IDispatch, dispatch), S_OK);
        VARIANTARG passed[3] = {*arguments.passwords.Get(), *arguments.users.Get(),
                                *arguments.servers.Get()};
        DISPPARAMS parameters = {passed, nullptr, 3, 0};
        UniqueVariant result;
        // `servers` still holds a number here, so this returns S_OK with the refusal as a text:
        // through IDispatch, too, a broken argument rule is not a COM error.
        ASSERT_EQ(dispatch->Invoke(DISPID_ProcessXMLObjects, IID_NULL, 0, DISPATCH_METHOD,
                                   &parameters, result.Get(), nullptr, nullptr),
                  S_OK);
        ASSERT_EQ(result->vt, VT_BSTR);
        // True for cycles 99, 199 and so on up to 999, ten times in all. The next `Create` then
        // has to load the library again, so loading and unloading are repeated as well.
        if (cycle % 100 == 99) {
            object.Reset();
            // `dispatch` is a second reference to the same object, so the library can be unloaded
            // only after both pointers are released.
            dispatch.Reset();
            CoFreeUnusedLibraries();
            ASSERT_FALSE(IsLoaded()) << "cycle " << cycle;
        }
    }
    CoFreeUnusedLibraries();
    EXPECT_FALSE(IsLoaded());
}

}  // namespace
