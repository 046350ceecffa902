/*
 * Presents the raw pointers of a C call as deployment arguments. The constructor accepts anything;
 * missing values are found when they are asked for, and the getter concerned throws an Error with
 * a COM status and a readable message.
 */
#include "deploy/component/PlainArguments.h"

#include <limits>

#include "platform/Error.h"
#include "platform/com/oleauto.h"

namespace brindle::component {

using platform::Error;

PlainArguments::PlainArguments(const char* const* servers, std::size_t count, const char* user,
                               const char* password)
    : servers_(servers), count_(count), user_(user), password_(password) {}

std::pair<std::int16_t, std::int16_t> PlainArguments::ServerBounds() const {
    // Indexes start at 0 and end at 32767, the largest 16-bit value, so 32768 servers still fit.
    constexpr std::size_t kMaxCount =
        static_cast<std::size_t>(std::numeric_limits<std::int16_t>::max()) + 1;
    if (count_ > kMaxCount) {
        throw Error(DISP_E_OVERFLOW, "The server list holds " + std::to_string(count_) +
                                         " servers; at most " + std::to_string(kMaxCount) +
                                         " fit the server index range");
    }
    if (count_ > 0 && servers_ == nullptr) {
        throw Error(E_POINTER, "The server list is missing although " + std::to_string(count_) +
                                   " servers were announced");
    }
    // The upper bound is inclusive: three servers give {0, 2} and none gives {0, -1}, an empty
    // range. The count is made signed before the subtraction, as 0 - 1 in size_t would wrap
    // around.
    return {0, static_cast<std::int16_t>(static_cast<std::int64_t>(count_) - 1)};
}

std::string PlainArguments::Server(std::int16_t index) const {
    // The range tests come first, so an index outside the list is refused before it is used to
    // read an entry.
    if (index < 0 || static_cast<std::size_t>(index) >= count_ || servers_[index] == nullptr) {
        throw Error(E_POINTER, "Server " + std::to_string(index) + " of the list is missing");
    }
    return servers_[index];
}

std::string PlainArguments::User() const {
    if (user_ == nullptr) {
        throw Error(E_POINTER, "No user was given for the servers");
    }
    return user_;
}

std::string PlainArguments::Password() const {
    if (password_ == nullptr) {
        throw Error(E_POINTER, "No password was given for the servers");
    }
    return password_;
}

}  // namespace brindle::component
