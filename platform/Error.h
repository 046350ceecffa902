#pragma once

#include <cstdint>
#include <stdexcept>
#include <string>

namespace platform {

//! The one failure type of both tools: a signed 32-bit number and a description text.
//! Thrown where a fault is found and caught only by the few handlers that turn it into an outcome.
class Error : public std::runtime_error {
public:
    //! Numbers of server errors are this base plus the server's native error number, so that
    //! "number + 2147221504" shows the server's own number (18456, 2714, 262, ...).
    static constexpr std::int32_t kServerErrorBase = -2147221504;

    Error(std::int32_t number, std::string description);

    //! An error that carries a server's native error number and message.
    static Error FromServer(std::int32_t nativeNumber, std::string message);

    //! The signed 32-bit error number.
    std::int32_t Number() const noexcept { return number_; }
    //! The description text (UTF-8); also what what() returns.
    const std::string& Description() const noexcept { return description_; }

private:
    std::int32_t number_;
    std::string description_;
};

}  // namespace platform
