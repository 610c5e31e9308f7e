#pragma once

#include "sincos.h"

#include <cstdint>

// The run's answers; a field whose answer cannot be read keeps its initial value.
struct TorusParameters {
    std::int32_t tubeSegments = 24;
    std::int32_t ringSegments = 24;
    double ringRadius = 5.0;

    // The spine's circle: the tube, of radius 1, then reaches out to the ring radius.
    double spineRadius() const { return ringRadius - 1.0; }
};

// The circle constant both circles are sampled with: 3.14, so a "full" turn is 6.28 radians.
inline constexpr double pi = 3.14;
// The writer's angles, i x (2 pi / n) for i < n, stay below a full turn: the sine and cosine's
// proved range ends there.
static_assert(2.0 * pi == angleLimit);
