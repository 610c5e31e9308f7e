#pragma once

#include <cstdint>

// The run's answers; a field whose answer cannot be read keeps its initial value.
struct TorusParameters {
    std::int32_t tubeSegments = 24;
    std::int32_t ringSegments = 24;
    double ringRadius = 5.0;
    double spineRadius = 0.0;  // ringRadius - 1.0, set before the file is written
};

// The circle constant both circles are sampled with: 3.14, so a "full" turn is 6.28 radians.
inline constexpr double pi = 3.14;
