// The registry file (where it lies, what it keeps, concurrent changes) and activation failures.

#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "platform/Error.h"
#include "platform/com/ComPtr.h"
#include "platform/com/Registry.h"
#include "platform/com/oleauto.h"

namespace {

using platform::com::Registry;
namespace fs = std::filesystem;

// A fresh directory for one test, with COMLITE_REGISTRY pointing at a file in it.
class RegistryDirectory : public testing::Test {
protected:
    // The process id in the directory name keeps test processes that run at the same time apart,
    // and the test name separates the tests of one process. Nothing creates the registry file
    // here: a test starts with the variable naming a file that does not exist yet, and its first
    // Update makes it.
    void SetUp() override {
        const auto* test = testing::UnitTest::GetInstance()->current_test_info();
        // A parameterised test's name holds a '/', which would make a shared parent directory
        // that TearDown leaves behind, owned by whoever ran first.
        std::string name = test->name();
        std::replace(name.begin(), name.end(), '/', '-');
        directory_ =
            fs::temp_directory_path() / ("comlite-" + name + "-" + std::to_string(::getpid()));
        // Process ids are reused, so a run that died before TearDown may have left a directory of
        // this very name. Removing it first keeps old entries and an old lock file out of the
        // test.
        fs::remove_all(directory_);
        fs::create_directories(directory_);
        file_ = directory_ / "registry.json";
        ::setenv(Registry::kPathVariable, file_.c_str(), 1);
    }
    void TearDown() override {
        ::unsetenv(Registry::kPathVariable);
        fs::remove_all(directory_);
    }

    fs::path directory_;
    fs::path file_;
};

// Sets or unsets an environment variable for one scope.
class ScopedVariable {
public:
    ScopedVariable(const char* name, const char* value) : name_(name) {
        // The value is copied into old_ before anything is set, because the pointer that getenv
        // returns may no longer be good after setenv.
        if (const char* old = std::getenv(name)) {
            old_ = old;
        }
        // Null and "" differ: null removes the variable, while "" leaves it set but empty. The
        // location cases need both.
        if (value != nullptr) {
            ::setenv(name, value, 1);
        } else {
            ::unsetenv(name);
        }
    }
    // A variable that was unset before is unset again, not left empty. Objects in one scope are
    // undone in reverse order, so each finds the environment as it was right after its own change.
    ~ScopedVariable() {
        if (old_) {
            ::setenv(name_, old_->c_str(), 1);
        } else {
            ::unsetenv(name_);
        }
    }

private:
    // Kept as a pointer, not copied, so the name must outlive the object.
    const char* name_;
    std::optional<std::string> old_;
};

// A null variable, dataHome or home stands for a variable that is not set.
struct LocationCase {
    const char* name;
    const char* variable;
    const char* dataHome;
    const char* home;
    unsigned user;
    const char* expected;
};

// Without this operator gtest would print a parameter as its raw bytes when a test fails.
std::ostream& operator<<(std::ostream& out, const LocationCase& c) {
    return out << c.name;
}

class RegistryLocation : public testing::TestWithParam<LocationCase> {};

// The user id is passed as an argument, so the path for user 0 can be tested without running as
// root. The three scoped variables put the environment back at the end of each case.
TEST_P(RegistryLocation, FollowsTheVariableThenTheDataDirectories) {
    const LocationCase& c = GetParam();
    ScopedVariable variable(Registry::kPathVariable, c.variable);
    ScopedVariable dataHome("XDG_DATA_HOME", c.dataHome);
    ScopedVariable home("HOME", c.home);
    EXPECT_EQ(Registry::DefaultPathFor(c.user), fs::path(c.expected));
}

// The cases fix the order. A non-empty variable wins for user 1000 and for user 0; next, user 0
// gets the system path whatever XDG_DATA_HOME says; then an absolute XDG_DATA_HOME counts, and
// last HOME. With XDG_DATA_HOME "data" the relative path is passed over, and /home/u gives
// /home/u/.local/share/comlite/registry.json.
INSTANTIATE_TEST_SUITE_P(
    Environments, RegistryLocation,
    testing::Values(
        LocationCase{"VariableWins", "/tmp/r.json", "/data", "/home/u", 1000, "/tmp/r.json"},
        LocationCase{"VariableWinsForRoot", "/tmp/r.json", nullptr, "/root", 0, "/tmp/r.json"},
        LocationCase{"EmptyVariableIgnored", "", "/data", "/home/u", 1000,
                     "/data/comlite/registry.json"},
        LocationCase{"RootUsesTheSystem", nullptr, "/data", "/root", 0,
                     "/var/lib/comlite/registry.json"},
        LocationCase{"DataHome", nullptr, "/data", "/home/u", 1000, "/data/comlite/registry.json"},
        LocationCase{"RelativeDataHomeIgnored", nullptr, "data", "/home/u", 1000,
                     "/home/u/.local/share/comlite/registry.json"},
        LocationCase{"HomeFallback", nullptr, nullptr, "/home/u", 1000,
                     "/home/u/.local/share/comlite/registry.json"}),
    [](const auto& info) { return info.param.name; });

// Writes through a registry built without a path and reads through one given file_, so both must
// mean the same file. The lookup in lower case must find the key written in mixed case, and an
// absent key gives nullopt, not an error.
TEST_F(RegistryDirectory, DefaultRegistryIsTheFileTheVariableNames) {
    Registry().Update([](Registry::Entries& e) { e["CLSID\\{A}\\InprocServer32"] = "/lib/a.so"; });
    EXPECT_TRUE(fs::exists(file_));
    EXPECT_EQ(Registry(file_).Value("clsid\\{a}\\inprocserver32"), "/lib/a.so");
    EXPECT_EQ(Registry(file_).Value("CLSID\\{B}\\InprocServer32"), std::nullopt);
}

TEST_F(RegistryDirectory, CreatesMissingDirectories) {
    // Neither a nor b exists, so Update has to make the whole chain of parents before it can
    // write.
    const Registry registry(directory_ / "a" / "b" / "registry.json");
    registry.Update([](Registry::Entries& e) { e["Key"] = "value"; });
    EXPECT_EQ(registry.Value("Key"), "value");
}

TEST_F(RegistryDirectory, UnreadableFileIsAnError) {
    std::ofstream(file_) << "{ not json";
    try {
        // Construction and lookup both lie inside the try, so the test holds whichever of the two
        // reads the file.
        Registry(file_).Value("Key");
        FAIL() << "no error";
    } catch (const platform::Error& e) {
        EXPECT_EQ(e.Number(), REGDB_E_READREGDB);
        // The registry can lie in several places, so the message must say which file was bad.
        EXPECT_NE(e.Description().find(file_.string()), std::string::npos);
    }
}

TEST_F(RegistryDirectory, FailedEditLeavesTheRegistryUnchanged) {
    const Registry registry(file_);
    registry.Update([](Registry::Entries& e) { e["Kept"] = "1"; });
    // The edit empties the map before it throws. If Update wrote the map back in spite of the
    // exception, "Kept" would be gone.
    EXPECT_THROW(registry.Update([](Registry::Entries& e) {
        e.clear();
        throw std::runtime_error("edit failed");
    }),
                 std::runtime_error);
    EXPECT_EQ(registry.Value("Kept"), "1");
    // No temporary file is left behind.
    std::vector<fs::path> files;
    for (const auto& entry : fs::directory_iterator(directory_)) {
        files.push_back(entry.path().filename());
    }
    // Directory iteration has no fixed order, hence the sort. The lock file stays after an update,
    // so it belongs to the expected list.
    std::sort(files.begin(), files.end());
    EXPECT_EQ(files, (std::vector<fs::path>{"registry.json", "registry.json.lock"}));
}

TEST(RegistryTree, RemovesTheKeyAndWhatLiesBelowOnly) {
    Registry::Entries entries = {{"CLSID\\{A}", "a"},         {"CLSID\\{A}\\InprocServer32", "p"},
                                 {"clsid\\{a}\\ProgID", "x"}, {"CLSID\\{A}X", "sibling"},
                                 {"CLSID\\{B}", "b"},         {"CLSID", "root"}};
    // CLSID\{A}X starts with the text of the removed key but is a sibling, so a plain prefix match
    // would delete too much. The entry below the key that is spelled in lower case must go as
    // well: three of the six entries remain.
    Registry::RemoveTree(entries, "CLSID\\{A}");
    EXPECT_EQ(entries, (Registry::Entries{
                           {"CLSID", "root"}, {"CLSID\\{A}X", "sibling"}, {"CLSID\\{B}", "b"}}));
}

// Each writer adds its own keys one update at a time; none may be lost.
void AddKeys(const fs::path& file, int writer, int count) {
    // Every writer builds its own Registry, so the writers share the path and no object.
    const Registry registry(file);
    for (int i = 0; i < count; ++i) {
        registry.Update([&](Registry::Entries& e) {
            e["Writer" + std::to_string(writer) + "\\" + std::to_string(i)] = "x";
        });
    }
}

void ExpectAllKeys(const fs::path& file, int writers, int count) {
    // The size check finds surplus entries and the lookups find lost ones; with 8 writers of 20
    // keys, 160 entries must be there.
    const Registry::Entries entries = Registry(file).Read();
    EXPECT_EQ(entries.size(), static_cast<std::size_t>(writers * count));
    for (int w = 0; w < writers; ++w) {
        for (int i = 0; i < count; ++i) {
            EXPECT_EQ(entries.count("Writer" + std::to_string(w) + "\\" + std::to_string(i)), 1u);
        }
    }
}

TEST_F(RegistryDirectory, ConcurrentThreadsLoseNoEntries) {
    constexpr int kWriters = 8;
    constexpr int kCount = 20;
    std::vector<std::thread> threads;
    for (int w = 0; w < kWriters; ++w) {
        threads.emplace_back(AddKeys, file_, w, kCount);
    }
    for (auto& thread : threads) {
        thread.join();
    }
    ExpectAllKeys(file_, kWriters, kCount);
}

TEST_F(RegistryDirectory, ConcurrentProcessesLoseNoEntries) {
    constexpr int kWriters = 4;
    constexpr int kCount = 20;
    std::vector<pid_t> children;
    for (int w = 0; w < kWriters; ++w) {
        const pid_t pid = ::fork();
        ASSERT_GE(pid, 0);
        if (pid == 0) {
            // The child must not return into gtest, nor let an exception reach it: it would then
            // run TearDown and delete the directory under the other writers. _exit also skips the
            // exit handlers and stream flushing inherited from the parent.
            try {
                AddKeys(file_, w, kCount);
            } catch (...) {
                ::_exit(1);
            }
            ::_exit(0);
        }
        children.push_back(pid);
    }
    // All children are waited for before the file is read, and an exit status of 1 tells that an
    // update threw.
    for (const pid_t pid : children) {
        int status = 0;
        ASSERT_EQ(::waitpid(pid, &status, 0), pid);
        EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
    }
    ExpectAllKeys(file_, kWriters, kCount);
}

// In text form this is {11111111-2222-3333-0404-050505050505}: the first two bytes of the last
// member make the group 0404. The tests below register it under that spelling.
const CLSID kUnregistered = {0x11111111, 0x2222, 0x3333, {4, 4, 5, 5, 5, 5, 5, 5}};

TEST_F(RegistryDirectory, InitialisationIsCountedPerThread) {
    EXPECT_EQ(CoInitialize(nullptr), S_OK);
    // S_FALSE is also a success and counts, so two calls of CoUninitialize are needed to get back
    // to zero. The class is not registered either, yet the error is CO_E_NOTINITIALIZED, so
    // initialisation is tested before the lookup.
    EXPECT_EQ(CoInitialize(nullptr), S_FALSE);
    CoUninitialize();
    CoUninitialize();
    platform::com::ComPtr<IUnknown> object;
    EXPECT_EQ(CoCreateInstance(kUnregistered, nullptr, CLSCTX_INPROC_SERVER, IID_IUnknown,
                               object.PutVoid()),
              CO_E_NOTINITIALIZED);
}

struct ActivationCase {
    const char* name;
    const char* libraryPath;  // registered for kUnregistered, or null for none
    DWORD context;
    HRESULT expected;
};

std::ostream& operator<<(std::ostream& out, const ActivationCase& c) {
    return out << c.name;
}

// Takes WithParamInterface instead of TestWithParam, because the latter derives from
// testing::Test, which RegistryDirectory already brings in.
class ActivationFailure : public RegistryDirectory,
                          public testing::WithParamInterface<ActivationCase> {};

TEST_P(ActivationFailure, ReportsWhy) {
    if (GetParam().libraryPath != nullptr) {
        Registry().Update([](Registry::Entries& e) {
            e["CLSID\\{11111111-2222-3333-0404-050505050505}\\InprocServer32"] =
                GetParam().libraryPath;
        });
    }
    ASSERT_EQ(CoInitialize(nullptr), S_OK);
    // A value other than null, never dereferenced, so that the check below proves that a failed
    // call writes null to the result.
    void* object = reinterpret_cast<void*>(1);
    EXPECT_EQ(CoCreateInstance(kUnregistered, nullptr, GetParam().context, IID_IUnknown, &object),
              GetParam().expected);
    EXPECT_EQ(object, nullptr);
    // Balances the call above. Without it the next case on this thread would get S_FALSE and stop
    // at its assertion.
    CoUninitialize();
}

// libm.so.6 can be loaded but is no COM server, which gives CO_E_ERRORINDLL, unlike a path that
// cannot be loaded. With the same registration but only local servers asked for, the in-process
// entry does not count and the class is reported as not registered.
INSTANTIATE_TEST_SUITE_P(Registrations, ActivationFailure,
                         testing::Values(ActivationCase{"NotRegistered", nullptr,
                                                        CLSCTX_INPROC_SERVER, REGDB_E_CLASSNOTREG},
                                         ActivationCase{"LibraryMissing",
                                                        "/nonexistent/libnothing.so",
                                                        CLSCTX_INPROC_SERVER, CO_E_DLLNOTFOUND},
                                         ActivationCase{"NotAServer", "libm.so.6",
                                                        CLSCTX_INPROC_SERVER, CO_E_ERRORINDLL},
                                         ActivationCase{"OnlyLocalServersAsked", "libm.so.6",
                                                        CLSCTX_LOCAL_SERVER, REGDB_E_CLASSNOTREG}),
                         [](const auto& info) { return info.param.name; });

TEST_F(RegistryDirectory, ProgIdLooksUpItsClsid) {
    Registry().Update([](Registry::Entries& e) {
        e["Some.Class\\CLSID"] = "{11111111-2222-3333-0404-050505050505}";
        e["Broken.Class\\CLSID"] = "not a guid";
    });
    CLSID clsid{};
    // The program id is looked up without regard to case. A missing entry and one whose text is no
    // GUID give the same code, CO_E_CLASSSTRING.
    ASSERT_EQ(CLSIDFromProgID(u"some.class", &clsid), S_OK);
    EXPECT_TRUE(IsEqualCLSID(clsid, kUnregistered));
    EXPECT_EQ(CLSIDFromProgID(u"Missing.Class", &clsid), CO_E_CLASSSTRING);
    EXPECT_EQ(CLSIDFromProgID(u"Broken.Class", &clsid), CO_E_CLASSSTRING);
}

}  // namespace
