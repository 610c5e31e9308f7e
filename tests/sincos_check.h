#pragma once

// Checks that the sine and cosine give the expected bits, with FMA and without.
#include "sincos.h"
#include "sincos_internal.h"

#include <gtest/gtest.h>

#include <bit>
#include <cstdint>
#include <vector>

inline std::uint64_t bits(double x) { return std::bit_cast<std::uint64_t>(x); }

// sinCos and sinCosWithoutFma must give the bits of expected[i] for angles[i]; the first miss
// fails the test.
inline void expectBothPaths(const std::vector<double>& angles, const std::vector<SinCos>& expected)
{
    std::vector<double> sines(angles.size()), cosines(angles.size());
    for (const auto compute : {sinCos, sinCosWithoutFma}) {
        compute(angles.data(), angles.size(), sines.data(), cosines.data());
        for (std::size_t i = 0; i < angles.size(); ++i) {
            const char* const path = compute == sinCos ? "" : " without FMA";
            ASSERT_EQ(bits(expected[i].sine), bits(sines[i])) << std::hexfloat << angles[i] << path;
            ASSERT_EQ(bits(expected[i].cosine), bits(cosines[i]))
                << std::hexfloat << angles[i] << path;
        }
    }
}
