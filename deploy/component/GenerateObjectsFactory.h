#pragma once

#include <atomic>

#include "platform/com/combase.h"

namespace brindle::component {

//! The class factory of GenerateObjects, handed out by DllGetClassObject. Counted in
//! ServerModule while alive; LockServer adds and drops the module's client locks.
class GenerateObjectsFactory final : public IClassFactory {
public:
    //! A new factory's interface `riid`: S_OK, E_NOINTERFACE or E_OUTOFMEMORY.
    static HRESULT Create(REFIID riid, void** ppvObject) noexcept;

    HRESULT STDMETHODCALLTYPE QueryInterface(REFIID riid, void** ppvObject) override;
    ULONG STDMETHODCALLTYPE AddRef() override;
    ULONG STDMETHODCALLTYPE Release() override;
    //! A new GenerateObjects; CLASS_E_NOAGGREGATION when `pUnkOuter` is given.
    HRESULT STDMETHODCALLTYPE CreateInstance(IUnknown* pUnkOuter, REFIID riid,
                                             void** ppvObject) override;
    HRESULT STDMETHODCALLTYPE LockServer(BOOL fLock) override;

private:
    GenerateObjectsFactory() noexcept;
    ~GenerateObjectsFactory();

    std::atomic<ULONG> references_{1};
};

}  // namespace brindle::component
