#pragma once

#include <algorithm>
#include <cstddef>
#include <cstdlib>
#include <vector>

// Timings taken over several rounds against a live server, whose speed drifts: how many rounds,
// which of a pair goes first in each, and the median of each side.
namespace benchsupport {

//! The number of rounds that the environment variable `variable` asks for (at least 1), or 3.
inline int RoundsFrom(const char* variable) {
    const char* text = std::getenv(variable);
    return text ? std::max(1, std::atoi(text)) : 3;
}

//! True when the first of a pair is timed at `step` (0 or 1) of `round`: the pair takes turns in
//! the order A, B, B, A, A, ..., so that neither always comes first on a server that drifts.
inline bool FirstOfPairAt(int round, int step) {
    return (step == 0) == (round % 2 == 0);
}

inline double Median(std::vector<double> values) {
    std::sort(values.begin(), values.end());
    const std::size_t n = values.size();
    return n == 0 ? 0 : n % 2 == 1 ? values[n / 2] : (values[n / 2 - 1] + values[n / 2]) / 2;
}

}  // namespace benchsupport
