#pragma once

#include <cstdint>
#include <string>

// How both tools' messages write a count: 2000 is "2,000".
namespace platform {

//! `count` with a comma between groups of three digits: 2000 is "2,000", 999 is "999".
inline std::string GroupedDigits(std::uint64_t count) {
    std::string digits = std::to_string(count);
    for (std::size_t at = digits.size(); at > 3; at -= 3) {
        digits.insert(at - 3, ",");
    }
    return digits;
}

}  // namespace platform
