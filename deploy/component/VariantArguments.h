#pragma once

#include <cstdint>
#include <string>
#include <utility>

#include "deploy/DeploymentArguments.h"
#include "platform/com/oleauto.h"

namespace brindle::component {

//! The arguments of ProcessXMLObjects as the run reads them, over the caller's three variants.
//! Each variant may hold its array directly (VT_ARRAY|VT_VARIANT or VT_ARRAY|VT_BSTR), by
//! reference (VT_BYREF), or inside a VT_VARIANT|VT_BYREF variant. Nothing is read before the run
//! asks and nothing is ever written; every rule that fails throws platform::Error with a
//! description that names the argument and, for an element, its index (never its value).
class VariantArguments : public DeploymentArguments {
public:
    //! Keeps the three pointers for the call; any of them may be null.
    VariantArguments(const VARIANT* servers, const VARIANT* users, const VARIANT* passwords);

    //! Throws when Servers holds no one-dimensional array or a bound lies outside -32768..32767.
    std::pair<std::int16_t, std::int16_t> ServerBounds() const override;
    //! Throws when the element at `index` is not text.
    std::string Server(std::int16_t index) const override;
    //! Throws when Users holds no one-dimensional array, has no element 0, or it is not text.
    std::string User() const override;
    //! As User, for Passwords.
    std::string Password() const override;

private:
    const VARIANT* servers_;
    const VARIANT* users_;
    const VARIANT* passwords_;
};

}  // namespace brindle::component
