#pragma once

#include <string>

namespace platform::com {
class Registry;
}

namespace brindle::component {

//! The component's module state: how many of its objects are alive and how many locks clients
//! hold through IClassFactory::LockServer. The library may be unloaded only when both are 0.
namespace ServerModule {

//! Counts one more live object (a GenerateObjects or a class factory).
void ObjectCreated() noexcept;
//! Counts one live object less.
void ObjectDestroyed() noexcept;
//! Adds (true) or drops (false) one client lock; dropping below 0 is ignored.
void Lock(bool lock) noexcept;
//! True when no object is alive and no lock is held.
bool CanUnload() noexcept;

//! Records the class (its InprocServer32 `libraryPath` with the apartment threading model), the
//! ProgID, the interface and the type library Brindle 1.0 in `registry`. Throws platform::Error.
void Register(const platform::com::Registry& registry, const std::string& libraryPath);
//! Removes exactly the keys that Register writes. Throws platform::Error.
void Unregister(const platform::com::Registry& registry);

}  // namespace ServerModule

}  // namespace brindle::component
