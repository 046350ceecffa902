#include "platform/Error.h"

#include <utility>

namespace platform {

Error::Error(std::int32_t number, std::string description)
    : std::runtime_error(description), number_(number), description_(std::move(description)) {}

Error Error::FromServer(std::int32_t nativeNumber, std::string message) {
    // Wrap-around is intended: the base is the COM facility offset, and a native number is small.
    const auto number = static_cast<std::int32_t>(static_cast<std::uint32_t>(kServerErrorBase) +
                                                  static_cast<std::uint32_t>(nativeNumber));
    return Error(number, std::move(message));
}

}  // namespace platform
