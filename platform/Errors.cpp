/*
 * Builds the server-style errors for unknown names, recognises a lost connection and formats
 * errors for display. The factories hand native server numbers to Error::FromServer; both
 * FormatError overloads end in ShownNumber, which takes the server base off.
 */
#include "platform/Errors.h"

namespace platform::errors {

Error UnknownDatabase(std::string_view name) {
    return Error::FromServer(kUnknownDatabaseNumber,
                             "Database '" + std::string(name) +
                                 "' does not exist. Make sure that the name is entered correctly.");
}

Error UnknownRole(std::string_view role, std::string_view database) {
    return Error::FromServer(kUnknownPrincipalNumber,
                             "Cannot grant EXECUTE to '" + std::string(role) + "': the database '" +
                                 std::string(database) + "' has no role or user of that name.");
}

bool IsConnectionLost(const std::exception& error) noexcept {
    // The pointer form of the cast gives null for another exception type instead of throwing,
    // which a noexcept function needs.
    const auto* platformError = dynamic_cast<const Error*>(&error);
    return platformError != nullptr && platformError->Number() == kConnectionLost;
}

std::int64_t ShownNumber(std::int32_t number) noexcept {
    // Widened before the subtraction, so that the difference of two 32-bit numbers cannot
    // overflow; kUserError gives 50000.
    return static_cast<std::int64_t>(number) - Error::kServerErrorBase;
}

std::string FormatError(std::int32_t number, std::string_view description) {
    return "Error # " + std::to_string(ShownNumber(number)) + " - " + std::string(description);
}

std::string FormatError(const Error& error) {
    return FormatError(error.Number(), error.Description());
}

}  // namespace platform::errors
