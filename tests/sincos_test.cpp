// The correctly rounded sine and cosine without a reference library, so that the Windows
// build checks them too: known hard cases, and the paths agreeing with each other.
#include "sincos_check.h"
#include "sincos_internal.h"

#include <gtest/gtest.h>

#include <bit>
#include <cmath>
#include <cstdint>
#include <random>
#include <vector>

namespace {

struct HardCase {
    double angle;
    std::uint64_t sine;  // the bits MPFR gives, rounded to nearest
    std::uint64_t cosine;
};

// How each was found: "search", the sampled angle nearest a midpoint between doubles among
// every count from 1 to 20000 and 10^6 +- 200 (MPFR at 400 bits); "glibc", where glibc 2.36's
// sin or cos is 1 ulp off (a sampled angle of 1000 or 65536 points, or of the search);
// "near zero", the doubles nearest pi/2, pi and 3pi/2; "near 1 - 2^-54", doubles about
// 2^-26.5, whose cosine lies within 2^-52 ulp of the midpoint below 1; "wrong side", among
// 2.2 x 10^8 uniform angles, those whose estimate rounds the wrong way (its hi is not the
// exact path's result) by more than 1/16 of the error bound, so that a rounding test with
// any less than the whole bound would pass them through wrong.
const HardCase hardCases[] = {
    {0x1.51fae6bc9e021p+2, 0xbfeaf7419c62b396, 0x3fe13aa8d00d4f26},   // search: sin 2^-32.4 ulp
    {0x1.62440d651b4a7p+0, 0x3fef714458c102d7, 0x3fc7ca356ad77f58},   // search: cos 2^-30.0 ulp
    {0x1.0402261f7dc6ep+2, 0xbfe97ab80c1ef1b1, 0xbfe35c1b86129a99},   // search, glibc: sin 2^-29.6
    {0x1.76fa2126eef11p+2, 0xbfda570d3ca7a744, 0x3fed2a08f07cd9c0},   // search: cos 2^-29.0 ulp
    {0x1.0b6fa416fa418p+2, 0xbfeb8cbe93aff121, 0xbfe04773d32f7b1f},   // search, glibc: cos 2^-28.2
    {0x1.725e2dfdcd9d7p+0, 0x3fefc10d9ce72015, 0x3fbfacb20a23c23c},   // search, glibc: sin 2^-27.7
    {0x1.12e9ccb7d4174p+0, 0x3fec213bae82662d, 0x3fde8288610d10fe},   // glibc: 171 of 1000
    {0x1.a46887a8d64d8p+1, 0xbfc238eb4a3f6cdb, 0xbfefac8fc89d2b82},   // glibc: 523 of 1000
    {0x1.b27f5c28f5c29p-4, 0x3fbb1aede9635f75, 0x3fefd1f3ce2f59b7},   // glibc: 1107 of 65536
    {0x1.4f6428f5c28f6p-3, 0x3fc4de4e4913777b, 0x3fef9264f8a4fc16},   // glibc: 1709 of 65536
    {0x1.921fb54442d18p+0, 0x3ff0000000000000, 0x3c91a62633145c07},   // near zero: pi/2
    {0x1.921fb54442d18p+1, 0x3ca1a62633145c07, 0xbff0000000000000},   // near zero: pi
    {0x1.2d97c7f3321d2p+2, 0xbff0000000000000, 0xbcaa79394c9e8a0a},   // near zero: 3pi/2
    {0x1.6a09e667f3bccp-27, 0x3e46a09e667f3bcc, 0x3ff0000000000000},  // near 1 - 2^-54: 2^-53
    {0x1.6a09e667f3bcdp-27, 0x3e46a09e667f3bcd, 0x3fefffffffffffff},  // near 1 - 2^-54: 2^-54
    {0x1.6a09e667f3bcep-27, 0x3e46a09e667f3bce, 0x3fefffffffffffff},  // near 1 - 2^-54: 2^-52
    {0x1.91eb851eb851ep+2, 0xbf6a180fe0f105a7, 0x3feffff55c68488e},   // the last angle below 6.28
    {0x1.1cccf2ec4006p+2, 0xbfeee7a1d990476d, 0xbfd099ad6aaf39a0},    // wrong side: sin
    {0x1.f7b414f47447ep+0, 0x3fed838433348bbc, 0xbfd8bbd5f073428e},   // wrong side: sin
    {0x1.0ac3268036466p+2, 0xbfeb607ac095a38f, 0xbfe09178a9630d9b},   // wrong side: sin
    {0x1.86cda07f978b6p+2, 0xbfc685fbf541a5db, 0x3fef802d59cc06f2},   // wrong side: sin
    {0x1.f76b6dfecdb86p-1, 0x3feaa230a80f046d, 0x3fe1bd0d2ba4c302},   // wrong side: sin
    {0x1.b80876844ac35p+1, 0xbfd2adc03d6ed191, 0xbfee9b5775351b87},   // wrong side: cos
    {0x1.d18bb6f5d2582p+1, 0xbfde6de3d2419979, 0xbfec26d2279fa906},   // wrong side: cos
    {0x1p-30, 0x3e10000000000000, 0x3ff0000000000000},                // tiny: sin x = x
    {0.0, 0x0000000000000000, 0x3ff0000000000000},
};

TEST(SinCos, HardCases)
{
    std::vector<double> angles;
    std::vector<SinCos> expected;
    for (const HardCase& c : hardCases) {
        angles.push_back(c.angle);
        expected.push_back({std::bit_cast<double>(c.sine), std::bit_cast<double>(c.cosine)});
        const SinCos exact = exactSinCos(c.angle);
        EXPECT_EQ(c.sine, bits(exact.sine)) << std::hexfloat << c.angle << " exact path";
        EXPECT_EQ(c.cosine, bits(exact.cosine)) << std::hexfloat << c.angle << " exact path";
        // Its second round, made to run, alike.
        const ExactSinCos second = exactSinCosRounds(c.angle, 1);
        EXPECT_EQ(c.sine, bits(second.value.sine)) << std::hexfloat << c.angle << " second round";
        EXPECT_EQ(c.cosine, bits(second.value.cosine))
            << std::hexfloat << c.angle << " second round";
        EXPECT_NE(1, second.rounds) << std::hexfloat << c.angle << " decided by a loosened round";
    }
    expectBothPaths(angles, expected);
}

// Outside the proved range, from a negative angle to the double past the full turn and the
// infinities, both are NaN, on both paths and in the exact path alone.
TEST(SinCos, OutsideTheRangeIsNaN)
{
    const double outside[] = {-1.0, -0x1p-1074, -0x1p-30, std::nextafter(angleLimit, 7.0),
                              20.0, 1e300,      INFINITY, -INFINITY,
                              NAN};
    for (const double angle : outside) {
        const SinCos exact = exactSinCos(angle);
        EXPECT_TRUE(std::isnan(exact.sine) && std::isnan(exact.cosine)) << std::hexfloat << angle;
        for (auto path : {sinCos, sinCosWithoutFma}) {
            double sine = 0, cosine = 0;
            path(&angle, 1, &sine, &cosine);
            EXPECT_TRUE(std::isnan(sine) && std::isnan(cosine)) << std::hexfloat << angle;
        }
    }
    // Among the writer's angles in a block, each outside one alone is NaN.
    std::vector<double> block(130, 1.0);
    block[3] = -1.0;
    block[64] = NAN;
    block[129] = 20.0;
    std::vector<double> sines(block.size()), cosines(block.size());
    sinCos(block.data(), block.size(), sines.data(), cosines.data());
    const SinCos one = exactSinCos(1.0);
    for (std::size_t i = 0; i < block.size(); ++i) {
        const bool out = i == 3 || i == 64 || i == 129;
        EXPECT_EQ(out, std::isnan(sines[i])) << i;
        if (!out) {
            EXPECT_EQ(bits(one.sine), bits(sines[i])) << i;
        }
    }
    // Negative zero is in range: sin(-0) = -0.
    const double negativeZero = -0.0;
    double sine = 1, cosine = 0;
    sinCos(&negativeZero, 1, &sine, &cosine);
    EXPECT_EQ(bits(-0.0), bits(sine));
    EXPECT_EQ(1.0, cosine);
}

// An angle whose estimate rounds the wrong way, at every place of a call of every length
// around the block of 64 that the fast path works in, among easy angles: each block must
// send it to the exact path wherever it stands.
TEST(SinCos, UndecidedAtEveryPlaceOfABlock)
{
    const double hard = 0x1.1cccf2ec4006p+2, easy = 1.0;
    const SinCos right = exactSinCos(hard), plain = exactSinCos(easy);
    ASSERT_NE(bits(right.sine), bits(estimateSinCos(hard).sineHi)) << "no longer a hard case";
    for (const std::size_t length : {1, 2, 63, 64, 65, 127, 128, 129, 130}) {
        for (std::size_t place = 0; place < length; ++place) {
            std::vector<double> angles(length, easy);
            angles[place] = hard;
            std::vector<SinCos> expected(length, plain);
            expected[place] = right;
            SCOPED_TRACE(::testing::Message() << "place " << place << " of " << length);
            expectBothPaths(angles, expected);
            if (::testing::Test::HasFatalFailure())
                return;
        }
    }
}

// The fast path (a table and double-double arithmetic) and the exact path (fixed-point
// series) share nothing but the bits of pi; with and without FMA the products are exact.
TEST(SinCos, PathsAgree)
{
    std::mt19937_64 random(20261214);
    std::uniform_real_distribution<double> angle(0.0, 6.28);
    std::vector<double> angles(20'000);
    for (double& a : angles)
        a = angle(random);
    std::vector<SinCos> exact;
    for (const double a : angles)
        exact.push_back(exactSinCos(a));
    expectBothPaths(angles, exact);
}

}  // namespace
