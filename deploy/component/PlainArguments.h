#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <utility>

#include "deploy/DeploymentArguments.h"

namespace brindle::component {

//! The arguments of the plain C entry point: `count` server names and one login, all UTF-8.
//! The pointers are kept, not copied, for the one call.
class PlainArguments : public DeploymentArguments {
public:
    PlainArguments(const char* const* servers, std::size_t count, const char* user,
                   const char* password);

    //! 0 to count - 1. Throws when there are more servers than a signed 16-bit index reaches,
    //! or a count without a list.
    std::pair<std::int16_t, std::int16_t> ServerBounds() const override;
    //! Throws when the server name at `index` is missing (NULL).
    std::string Server(std::int16_t index) const override;
    //! Throws when no user was given.
    std::string User() const override;
    //! Throws when no password was given.
    std::string Password() const override;

private:
    const char* const* servers_;
    std::size_t count_;
    const char* user_;
    const char* password_;
};

}  // namespace brindle::component
