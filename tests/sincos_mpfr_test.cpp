// The correctly rounded sine and cosine against MPFR: every sampled angle of a table of
// counts, random angles, the exact path alone, and the fast path's error against its bound.
#include "sincos.h"
#include "sincos_check.h"
#include "trig_reference.h"

#include <gtest/gtest.h>
#include <mpfr.h>

#include <bit>
#include <cmath>
#include <cstdint>
#include <random>
#include <vector>

namespace {

void expectCorrectlyRounded(const std::vector<double>& angles)
{
    std::vector<SinCos> expected;
    for (const double angle : angles) {
        const ReferenceSinCos r = referenceSinCos(angle);
        expected.push_back({r.sine, r.cosine});
    }
    expectBothPaths(angles, expected);
}

TEST(SinCosMpfr, EverySampledAngle)
{
    for (const int count : {1, 2, 3, 4, 6, 9, 24, 1000, 65536, 999'999, 1'000'003}) {
        std::vector<double> angles(std::size_t(count), 0.0);
        const double step = 2.0 * 3.14 / count;
        for (int i = 0; i < count; ++i)
            angles[std::size_t(i)] = i * step;
        SCOPED_TRACE(count);
        expectCorrectlyRounded(angles);
    }
}

TEST(SinCosMpfr, RandomAngles)
{
    std::mt19937_64 random(20261214);
    std::uniform_real_distribution<double> uniform(0.0, 6.28), exponent(-60.0, 2.65);
    std::vector<double> angles;
    for (int n = 0; n < 200'000; ++n)
        angles.push_back(uniform(random));
    for (int n = 0; n < 100'000; ++n)  // every size of angle down to 2^-60
        angles.push_back(std::exp2(exponent(random)));
    expectCorrectlyRounded(angles);
}

TEST(SinCosMpfr, ExactPathAlone)
{
    std::mt19937_64 random(7);
    std::uniform_real_distribution<double> uniform(0.0, 6.28), exponent(-60.0, 2.65);
    for (int n = 0; n < 20'000; ++n) {
        for (const double angle : {uniform(random), std::exp2(exponent(random))}) {
            const SinCos exact = exactSinCos(angle);
            const ReferenceSinCos expected = referenceSinCos(angle);
            ASSERT_EQ(bits(expected.sine), bits(exact.sine)) << std::hexfloat << angle;
            ASSERT_EQ(bits(expected.cosine), bits(exact.cosine)) << std::hexfloat << angle;
        }
    }
}

// |hi + lo - exact| in units of the stated bound, from MPFR at 300 bits.
class ErrorInBounds {
public:
    ErrorInBounds()
    {
        mpfr_inits2(300, angle_, sine_, cosine_, sum_, static_cast<mpfr_ptr>(nullptr));
    }
    ~ErrorInBounds() { mpfr_clears(angle_, sine_, cosine_, sum_, static_cast<mpfr_ptr>(nullptr)); }

    // The larger of the sine's and the cosine's error over its bound.
    double worst(double angle)
    {
        const SinCosEstimate e = estimateSinCos(angle);
        mpfr_set_d(angle_, angle, MPFR_RNDN);
        mpfr_sin_cos(sine_, cosine_, angle_, MPFR_RNDN);
        return std::max(ratio(e.sineHi, e.sineLo, sine_), ratio(e.cosineHi, e.cosineLo, cosine_));
    }

private:
    double ratio(double hi, double lo, mpfr_t exact)
    {
        mpfr_set_d(sum_, hi, MPFR_RNDN);
        mpfr_add_d(sum_, sum_, lo, MPFR_RNDN);
        mpfr_sub(sum_, sum_, exact, MPFR_RNDN);
        const double error = std::fabs(mpfr_get_d(sum_, MPFR_RNDN));
        const double bound =
            SinCosEstimate::relativeError * std::fabs(mpfr_get_d(exact, MPFR_RNDN)) +
            SinCosEstimate::absoluteError;
        return error / bound;
    }

    mpfr_t angle_, sine_, cosine_, sum_;
};

// The rounding test trusts this bound; angles all round, and where the result is near zero.
TEST(SinCosMpfr, EstimateWithinItsBound)
{
    ErrorInBounds errors;
    std::mt19937_64 random(11);
    std::uniform_real_distribution<double> uniform(0.0, 6.28);
    double worst = 0.0;
    for (int n = 0; n < 200'000; ++n)
        worst = std::max(worst, errors.worst(uniform(random)));
    for (const double quarter :
         {0x1.921fb54442d18p+0, 0x1.921fb54442d18p+1, 0x1.2d97c7f3321d2p+2}) {
        double angle = quarter;
        for (int k = 0; k < 1000; ++k)
            angle = std::nextafter(angle, 0.0);
        for (int k = 0; k < 2000; ++k, angle = std::nextafter(angle, 7.0))
            worst = std::max(worst, errors.worst(angle));
    }
    RecordProperty("worstErrorOverBound", std::to_string(worst));
    EXPECT_LT(worst, 1.0);
}

}  // namespace
