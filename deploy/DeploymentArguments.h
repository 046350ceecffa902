#pragma once

#include <cstdint>
#include <string>
#include <utility>

namespace brindle {

//! The arguments of one deployment call. The run reads them lazily, in the order it needs them,
//! so that each argument rule fails exactly where the run reaches it. Every failure is thrown as
//! platform::Error whose description becomes the call's result.
class DeploymentArguments {
public:
    virtual ~DeploymentArguments() = default;
    //! The lower and upper bound of the server list, read after the description file has loaded
    //! and before any server is contacted. Throws when the list is not a one-dimensional array or
    //! a bound lies outside the signed 16-bit range. upper < lower means an empty list.
    virtual std::pair<std::int16_t, std::int16_t> ServerBounds() const = 0;
    //! The server text at `index`, lower <= index <= upper. Throws when the element is not text.
    virtual std::string Server(std::int16_t index) const = 0;
    //! Element 0 of the users, read when the first server is reached. Throws when there is none
    //! or it is not text.
    virtual std::string User() const = 0;
    //! Element 0 of the passwords, read when the first server is reached. Throws when there is
    //! none or it is not text.
    virtual std::string Password() const = 0;
};

}  // namespace brindle
