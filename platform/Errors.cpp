#include "platform/Errors.h"

namespace platform::errors {

std::int64_t ShownNumber(std::int32_t number) noexcept {
    return static_cast<std::int64_t>(number) - Error::kServerErrorBase;
}

std::string FormatError(std::int32_t number, std::string_view description) {
    return "Error # " + std::to_string(ShownNumber(number)) + " - " + std::string(description);
}

std::string FormatError(const Error& error) {
    return FormatError(error.Number(), error.Description());
}

}  // namespace platform::errors
