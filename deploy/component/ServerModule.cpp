/*
 * Counts the live objects and client locks that keep the library loaded, and writes or removes its
 * COM registration. CanUnload reads the two atomic counters that the calls above it change.
 * Register and Unregister build their keys with the same helpers, so both address the same
 * entries.
 */
#include "deploy/component/ServerModule.h"

#include <atomic>

#include "deploy/component/BrindleInterfaces.h"
#include "platform/Unicode.h"
#include "platform/com/Registry.h"

namespace brindle::component::ServerModule {

namespace {

std::atomic<long> liveObjects{0};
std::atomic<long> locks{0};

std::string GuidText(REFGUID guid) {
    OLECHAR text[CHARS_IN_GUID];
    StringFromGUID2(guid, text, CHARS_IN_GUID);
    // CHARS_IN_GUID counts the terminating null, so the view stops one character short to keep it
    // out of the key.
    return platform::Utf16ToUtf8(std::u16string_view(text, CHARS_IN_GUID - 1));
}

std::string ClassKey() {
    return "CLSID\\" + GuidText(CLSID_GenerateObjects);
}
std::string InterfaceKey() {
    return "Interface\\" + GuidText(IID__GenerateObjects);
}
std::string TypeLibKey() {
    return "TypeLib\\" + GuidText(LIBID_Brindle) + "\\" + BRINDLE_TYPELIB_VERSION;
}

}  // namespace

void ObjectCreated() noexcept {
    ++liveObjects;
}

void ObjectDestroyed() noexcept {
    --liveObjects;
}

void Lock(bool lock) noexcept {
    if (lock) {
        ++locks;
        return;
    }
    // A failed exchange reloads `current`, so the test for a positive count is repeated before
    // each try. With one lock left and two threads dropping it, one stores 0 and the other then
    // sees 0 and stops, where a plain decrement would reach -1.
    long current = locks.load();
    while (current > 0 && !locks.compare_exchange_weak(current, current - 1)) {
    }
}

bool CanUnload() noexcept {
    return liveObjects.load() == 0 && locks.load() == 0;
}

void Register(const platform::com::Registry& registry, const std::string& libraryPath) {
    registry.Update([&](platform::com::Registry::Entries& entries) {
        const std::string clsid = GuidText(CLSID_GenerateObjects);
        const std::string libid = GuidText(LIBID_Brindle);
        entries[ClassKey()] = "GenerateObjects";
        entries[ClassKey() + "\\InprocServer32"] = libraryPath;
        entries[ClassKey() + "\\InprocServer32\\ThreadingModel"] = "Apartment";
        entries[ClassKey() + "\\ProgID"] = BRINDLE_PROGID;
        entries[ClassKey() + "\\TypeLib"] = libid;
        entries[ClassKey() + "\\Version"] = BRINDLE_TYPELIB_VERSION;
        entries[BRINDLE_PROGID] = "GenerateObjects";
        entries[std::string(BRINDLE_PROGID) + "\\CLSID"] = clsid;
        entries[InterfaceKey()] = "_GenerateObjects";
        entries[InterfaceKey() + "\\TypeLib"] = libid;
        entries[InterfaceKey() + "\\TypeLib\\Version"] = BRINDLE_TYPELIB_VERSION;
        entries[TypeLibKey()] = "Brindle";
    });
}

void Unregister(const platform::com::Registry& registry) {
    // Each entry that Register writes begins with one of these four keys. An entry added there
    // under another root needs its own line here, or it stays behind.
    registry.Update([](platform::com::Registry::Entries& entries) {
        platform::com::Registry::RemoveTree(entries, ClassKey());
        platform::com::Registry::RemoveTree(entries, BRINDLE_PROGID);
        platform::com::Registry::RemoveTree(entries, InterfaceKey());
        platform::com::Registry::RemoveTree(entries, TypeLibKey());
    });
}

}  // namespace brindle::component::ServerModule
