/*
 * Makes GenerateObjects instances for COM clients, which obtain this factory first and then call
 * CreateInstance on it. The factory's own lifetime and the locks taken through LockServer are
 * reported to ServerModule, which DllCanUnloadNow consults.
 */
#include "deploy/component/GenerateObjectsFactory.h"

#include <new>

#include "deploy/component/GenerateObjects.h"
#include "deploy/component/ServerModule.h"

namespace brindle::component {

GenerateObjectsFactory::GenerateObjectsFactory() noexcept {
    ServerModule::ObjectCreated();
}

GenerateObjectsFactory::~GenerateObjectsFactory() {
    ServerModule::ObjectDestroyed();
}

HRESULT GenerateObjectsFactory::Create(REFIID riid, void** ppvObject) noexcept {
    if (ppvObject == nullptr) {
        return E_POINTER;
    }
    *ppvObject = nullptr;
    auto* factory = new (std::nothrow) GenerateObjectsFactory();
    if (factory == nullptr) {
        return E_OUTOFMEMORY;
    }
    // On success the caller's reference remains after the Release below; on E_NOINTERFACE that
    // Release destroys the factory.
    const HRESULT hr = factory->QueryInterface(riid, ppvObject);
    factory->Release();
    return hr;
}

HRESULT GenerateObjectsFactory::QueryInterface(REFIID riid, void** ppvObject) {
    if (ppvObject == nullptr) {
        return E_POINTER;
    }
    if (IsEqualIID(riid, IID_IUnknown) || IsEqualIID(riid, IID_IClassFactory)) {
        *ppvObject = static_cast<IClassFactory*>(this);
        AddRef();
        return S_OK;
    }
    *ppvObject = nullptr;
    return E_NOINTERFACE;
}

ULONG GenerateObjectsFactory::AddRef() {
    return ++references_;
}

ULONG GenerateObjectsFactory::Release() {
    // The result is held in a local because the object may no longer exist when it is returned.
    const ULONG left = --references_;
    if (left == 0) {
        delete this;
    }
    return left;
}

HRESULT GenerateObjectsFactory::CreateInstance(IUnknown* pUnkOuter, REFIID riid, void** ppvObject) {
    if (ppvObject == nullptr) {
        return E_POINTER;
    }
    *ppvObject = nullptr;
    // Aggregation needs an inner object that forwards IUnknown calls to the outer one, while
    // GenerateObjects answers them itself.
    if (pUnkOuter != nullptr) {
        return CLASS_E_NOAGGREGATION;
    }
    return GenerateObjects::Create(riid, ppvObject);
}

HRESULT GenerateObjectsFactory::LockServer(BOOL fLock) {
    // Compared with FALSE because any nonzero BOOL asks for a lock, not just TRUE.
    ServerModule::Lock(fLock != FALSE);
    return S_OK;
}

}  // namespace brindle::component
