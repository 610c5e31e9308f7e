// The correctly rounded sine and cosine against MPFR: every sampled angle of a table of
// counts, random angles, angles nearest a rounding midpoint, the exact path alone and its
// series, the bits of pi/2 and the table, and the fast path's error against its bound.
#include "sincos_check.h"
#include "sincos_internal.h"
#include "trig_reference.h"
#include "wide.h"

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

void expectExact(double angle)
{
    const SinCos exact = exactSinCos(angle);
    const ReferenceSinCos expected = referenceSinCos(angle);
    ASSERT_EQ(bits(expected.sine), bits(exact.sine)) << std::hexfloat << angle;
    ASSERT_EQ(bits(expected.cosine), bits(exact.cosine)) << std::hexfloat << angle;
}

// Random angles, and in every binade from 2^-1074 up its ends and a random one: those below
// 2^-27 the exact path knows without working them out.
TEST(SinCosMpfr, ExactPathAlone)
{
    std::mt19937_64 random(7);
    std::uniform_real_distribution<double> uniform(0.0, 6.28), exponent(-60.0, 2.65), within(1, 2);
    for (int n = 0; n < 20'000; ++n) {
        for (const double angle : {uniform(random), std::exp2(exponent(random))}) {
            expectExact(angle);
            if (::testing::Test::HasFatalFailure())
                return;
        }
    }
    for (int e = -1074; e <= 2; ++e) {
        const double low = std::ldexp(1.0, e), high = std::ldexp(1.0, e + 1);
        for (const double angle : {low, std::nextafter(high, 0.0), low * within(random)}) {
            expectExact(std::fmin(angle, angleLimit));
            if (::testing::Test::HasFatalFailure())
                return;
        }
    }
}

// The exact path's later rounds, which the first leaves nothing to in practice: made to run by
// loosening the rounds before them, they give MPFR's doubles too, near the zeros of the sine
// and cosine as elsewhere. Unloosened, the first round decides every one of these itself.
TEST(SinCosMpfr, ExactPathLaterRounds)
{
    std::mt19937_64 random(29);
    std::uniform_real_distribution<double> uniform(0.0, 6.28), exponent(-27.0, 2.65);
    std::vector<double> angles;
    for (const double zero : {0x1.921fb54442d18p+0, 0x1.921fb54442d18p+1, 0x1.2d97c7f3321d2p+2})
        angles.insert(angles.end(), {std::nextafter(zero, 0.0), zero, std::nextafter(zero, 7.0)});
    for (int n = 0; n < 120; ++n)
        angles.push_back(n % 2 == 0 ? uniform(random) : std::exp2(exponent(random)));
    for (std::size_t i = 0; i < angles.size(); ++i) {
        const ReferenceSinCos expected = referenceSinCos(angles[i]);
        // The third and fourth rounds, of 16 and 32 words, take milliseconds: a few angles.
        for (int loosened = 0; loosened <= (i < 6 ? 3 : i < 20 ? 2 : 1); ++loosened) {
            const ExactSinCos exact = exactSinCosRounds(angles[i], loosened);
            SCOPED_TRACE(::testing::Message()
                         << std::hexfloat << angles[i] << ", " << loosened << " loosened");
            ASSERT_EQ(loosened + 1, exact.rounds);
            ASSERT_EQ(bits(expected.sine), bits(exact.value.sine));
            ASSERT_EQ(bits(expected.cosine), bits(exact.value.cosine));
        }
    }
}

// Past its last round, of maxExactWords, an angle still undecided ends the program with a
// message, not a loop without end.
TEST(SinCosMpfrDeathTest, UndecidedPastTheLastRoundEndsLoudly)
{
    EXPECT_DEATH(exactSinCosRounds(1.0, 4), "sinCos: 0x1p\\+0 undecided at 32 words");
}

// Results below 2^-969, where the rounding test has no half gap to take (its exponent field
// wraps), down to subnormals, and up past it to 2^-960: in each binade its ends and a random
// double, both paths.
TEST(SinCosMpfr, TinyResults)
{
    std::mt19937_64 random(1074);
    std::uniform_real_distribution<double> within(1.0, 2.0);
    std::vector<double> angles;
    for (int e = -1074; e <= -960; ++e) {
        const double low = std::ldexp(1.0, e), high = std::ldexp(1.0, e + 1);
        angles.push_back(low);
        angles.push_back(std::nextafter(high, 0.0));
        angles.push_back(std::fmax(low, std::nextafter(low * within(random), 0.0)));
    }
    expectCorrectlyRounded(angles);
}

// Tiny angles whose sine or cosine lies within 2^-100 of a midpoint between doubles. Found by
// solving x^3/6 - x^5/120 = (k + 1/2) ulp(x) for sin x, x^2/2 - x^4/24 = (k + 1/2) 2^-53 for
// cos x, for each k where the root lies in [2^-26, 2^-23), and keeping the double nearest the
// midpoint among the 17 around each root (MPFR at 500 bits); these are the closest of them.
TEST(SinCosMpfr, AnglesNearestAMidpoint)
{
    struct Near {
        double angle;
        bool sine;
    };
    const Near cases[] = {
        {0x1.8db9cb7511e9ep-25, true},   // 2^-105.6 of sin x from a midpoint
        {0x1.e3cf476542bd1p-25, true},   // 2^-104.2
        {0x1.4f747439b348bp-25, true},   // 2^-104.0
        {0x1.30c7efbee12aep-24, true},   // 2^-103.3
        {0x1.2c2fc595456a7p-25, false},  // 2^-105.6 of cos x from a midpoint
        {0x1.94c583ada5b53p-26, false},  // 2^-105.3
        {0x1.3988e1409212fp-26, false},  // 2^-104.9
        {0x1.8a85c24f7065ap-25, false},  // 2^-104.7
    };
    mpfr_t angle, value, midpoint;
    mpfr_inits2(500, angle, value, midpoint, static_cast<mpfr_ptr>(nullptr));
    std::vector<double> angles;
    for (const Near& c : cases) {
        mpfr_set_d(angle, c.angle, MPFR_RNDN);
        (c.sine ? mpfr_sin : mpfr_cos)(value, angle, MPFR_RNDN);
        // The midpoint nearest: halfway from the nearest double to its neighbour on that side.
        const double nearest = mpfr_get_d(value, MPFR_RNDN);
        mpfr_sub_d(midpoint, value, nearest, MPFR_RNDN);
        const double neighbour = std::nextafter(nearest, mpfr_sgn(midpoint) > 0 ? 2.0 : -2.0);
        mpfr_set_d(midpoint, nearest, MPFR_RNDN);
        mpfr_add_d(midpoint, midpoint, neighbour, MPFR_RNDN);
        mpfr_div_2ui(midpoint, midpoint, 1, MPFR_RNDN);
        mpfr_sub(midpoint, value, midpoint, MPFR_RNDN);
        mpfr_div(midpoint, midpoint, value, MPFR_RNDN);
        EXPECT_LT(std::fabs(mpfr_get_d(midpoint, MPFR_RNDN)), 0x1p-100)
            << std::hexfloat << c.angle << " is no longer that near a midpoint";
        angles.push_back(c.angle);
    }
    mpfr_clears(angle, value, midpoint, static_cast<mpfr_ptr>(nullptr));
    expectCorrectlyRounded(angles);
}

// The exact value of a fixed-point number, in `to` (whose precision must hold all its bits).
template <class W>
void toMpfr(const W& a, mpfr_t to)
{
    mpfr_t limb;
    mpfr_init2(limb, 64);
    mpfr_set_ui(to, 0, MPFR_RNDN);
    for (std::size_t i = 0; i < std::size(a.limb); ++i) {
        mpfr_set_ui(limb, static_cast<unsigned long>(a.limb[i]), MPFR_RNDN);
        mpfr_mul_2si(limb, limb, -64 * long(i), MPFR_RNDN);
        mpfr_add(to, to, limb, MPFR_RNDN);
    }
    mpfr_clear(limb);
}

// (ours - exact) in units of the last word of `like`, by MPFR.
template <class W>
double unitsOff(const W& ours, mpfr_t exact)
{
    mpfr_t difference;
    mpfr_init2(difference, mpfr_get_prec(exact));
    toMpfr(ours, difference);
    mpfr_sub(difference, difference, exact, MPFR_RNDN);
    mpfr_mul_2si(difference, difference, -wide::unitExponent(ours), MPFR_RNDN);
    const double off = mpfr_get_d(difference, MPFR_RNDN);
    mpfr_clear(difference);
    return off;
}

// The fixed-point pi/2 is cut within a unit below the exact value, with four fraction words
// (every step of both paths rests on it) and with more, for the exact path's later rounds, at
// most a unit below or a hair above.
TEST(SinCosMpfr, HalfPiToTheLastBit)
{
    mpfr_t exact;
    mpfr_init2(exact, 4200);
    mpfr_const_pi(exact, MPFR_RNDN);
    mpfr_div_2ui(exact, exact, 1, MPFR_RNDN);
    const double off = unitsOff(wide::halfPi, exact);
    EXPECT_LE(off, 0.0);
    EXPECT_GT(off, -1.0);
    for (const std::size_t words : {8, 16, 32, 64}) {
        const double wider = unitsOff(wide::halfPiAs(wide::wider(words)), exact);
        EXPECT_LT(wider, 0x1p-50) << words << " words";
        EXPECT_GT(wider, -1.0) << words << " words";
    }
    mpfr_clear(exact);
}

// Each entry of the table: hi the double nearest sin(k pi/1024), lo the double nearest the
// rest.
TEST(SinCosMpfr, TableToTheLastBit)
{
    mpfr_t angle, sine;
    mpfr_inits2(400, angle, sine, static_cast<mpfr_ptr>(nullptr));
    for (int k = 0; k <= 512; ++k) {
        mpfr_const_pi(angle, MPFR_RNDN);
        mpfr_mul_si(angle, angle, k, MPFR_RNDN);
        mpfr_div_ui(angle, angle, 1024, MPFR_RNDN);
        mpfr_sin(sine, angle, MPFR_RNDN);
        const double hi = mpfr_get_d(sine, MPFR_RNDN);
        mpfr_sub_d(sine, sine, hi, MPFR_RNDN);
        const double lo = mpfr_get_d(sine, MPFR_RNDN);
        const TableSine entry = tableSine(k);
        ASSERT_EQ(bits(hi), bits(entry.hi)) << "k = " << k;
        // Where the rest is zero (1 at k = 512) lo holds the table's own error, 2^-238 at most.
        if (lo == 0.0)
            ASSERT_LT(std::fabs(entry.lo), 0x1p-238) << "k = " << k;
        else
            ASSERT_EQ(bits(lo), bits(entry.lo)) << "k = " << k;
    }
    mpfr_clears(angle, sine, static_cast<mpfr_ptr>(nullptr));
}

// The directed steps every enclosure rests on: the cut product and quotient at most the exact
// one, the ones cut up at least it, for words of edge and random bits, by MPFR exactly.
template <class W>
void expectDirected(const W& a, const W& b, std::uint64_t d)
{
    const int precision = 2 * 64 * int(std::size(a.limb)) + 64;
    mpfr_t x, y, exact, ours;
    mpfr_inits2(precision, x, y, exact, ours, static_cast<mpfr_ptr>(nullptr));
    toMpfr(a, x);
    toMpfr(b, y);
    mpfr_mul(exact, x, y, MPFR_RNDN);  // exact at this precision
    toMpfr(wide::multiply(a, b), ours);
    EXPECT_LE(mpfr_cmp(ours, exact), 0);
    toMpfr(wide::multiplyUp(a, b), ours);
    EXPECT_GE(mpfr_cmp(ours, exact), 0);
    mpfr_div_ui(exact, x, d, MPFR_RNDD);  // below the exact quotient, by less than any unit
    toMpfr(wide::divide(a, d), ours);
    EXPECT_LE(mpfr_cmp(ours, exact), 0);
    mpfr_div_ui(exact, x, d, MPFR_RNDU);
    toMpfr(wide::divideUp(a, d), ours);
    EXPECT_GE(mpfr_cmp(ours, exact), 0);
    mpfr_clears(x, y, exact, ours, static_cast<mpfr_ptr>(nullptr));
}

template <class W>
void expectDirectedFor(W like, std::mt19937_64& random)
{
    const std::uint64_t edges[] = {0, 1, 2, 0x8000000000000000, ~std::uint64_t{0}};
    auto number = [&](bool edge) {
        W a = wide::zeroLike(like);
        for (std::size_t i = 1; i < std::size(a.limb); ++i)
            a.limb[i] = edge ? edges[random() % std::size(edges)] : random();
        a.limb[0] = random() % 2;  // below 2, as every value the paths multiply
        return a;
    };
    for (int n = 0; n < 2000; ++n) {
        SCOPED_TRACE(n);
        expectDirected(number(n % 2 == 0), number(n % 3 == 0),
                       n % 5 == 0 ? 1 + random() % 3 : 1 + random() % 50000);
        if (::testing::Test::HasFailure())
            return;
    }
}

TEST(SinCosMpfr, DirectedSteps)
{
    std::mt19937_64 random(2027);
    expectDirectedFor(wide::Fixed<2>{}, random);
    expectDirectedFor(wide::Fixed<3>{}, random);
    expectDirectedFor(wide::Wide{}, random);
    expectDirectedFor(wide::wider(8), random);
}

// pi/2 lies within its enclosure at every width a round takes, and the enclosure is narrow:
// its ends lose a unit or so a term of the series, under 16 bits of the round's width.
TEST(SinCosMpfr, HalfPiEnclosed)
{
    mpfr_t exact;
    mpfr_init2(exact, 4200);
    mpfr_const_pi(exact, MPFR_RNDN);
    mpfr_div_2ui(exact, exact, 1, MPFR_RNDN);
    auto expectEnclosed = [&](const auto& bounds, std::size_t words) {
        const double low = unitsOff(bounds.low, exact), high = unitsOff(bounds.high, exact);
        EXPECT_LE(low, 0.0) << words << " words";
        EXPECT_GE(high, 0.0) << words << " words";
        EXPECT_LT(high - low, 0x1p16) << words << " words";
    };
    expectEnclosed(wide::halfPiEnclosed, 4);
    for (const std::size_t words : {8, 16, 32, 64})
        expectEnclosed(wide::halfPiBoundsAs(wide::wider(words)), words);
    mpfr_clear(exact);
}

// The series' enclosures of [low, high] hold the sine and cosine of both ends (MPFR), and are
// narrow: the exact path's rounds decide where they do because the ends are a few hundred units
// apart at most, beyond what the interval itself spans.
template <class W>
void expectSeriesEnclosed(const W& low, const W& high)
{
    const int precision = 64 * int(std::size(low.limb)) + 200;
    mpfr_t x, sine, cosine;
    mpfr_inits2(precision, x, sine, cosine, static_cast<mpfr_ptr>(nullptr));
    const auto series = wide::sinCosSeriesBounds(wide::Bounds<W>{low, high});
    for (const W* end : {&low, &high}) {
        toMpfr(*end, x);
        mpfr_sin_cos(sine, cosine, x, MPFR_RNDN);
        const double x0 = mpfr_get_d(x, MPFR_RNDN);
        EXPECT_LE(unitsOff(series.sine.low, sine), 0.0) << x0;
        EXPECT_GE(unitsOff(series.sine.high, sine), 0.0) << x0;
        EXPECT_LE(unitsOff(series.cosine.low, cosine), 0.0) << x0;
        EXPECT_GE(unitsOff(series.cosine.high, cosine), 0.0) << x0;
    }
    toMpfr(low, x);
    mpfr_sin_cos(sine, cosine, x, MPFR_RNDN);
    EXPECT_GT(unitsOff(series.sine.low, sine), -512.0);
    EXPECT_LT(unitsOff(series.cosine.high, cosine), 512.0);
    mpfr_clears(x, sine, cosine, static_cast<mpfr_ptr>(nullptr));
}

TEST(SinCosMpfr, ExactSeriesEnclosed)
{
    const double arguments[] = {0x1.99999999999ap-1,  // 0.8, past any argument it gets
                                0x1.921fb54442d18p-1, 0.5, 0x1.3p-4, 0x1p-30, 0x1p-55};
    for (const double x : arguments) {
        const wide::Wide a = wide::fromDouble(x);
        expectSeriesEnclosed(a, a);
        expectSeriesEnclosed(a, wide::add(a, wide::units(a, 3)));
        for (const std::size_t words : {8, 16, 32}) {
            const wide::Wider w = wide::fromDouble(x, wide::wider(words));
            expectSeriesEnclosed(w, wide::add(w, wide::units(w, 5)));
        }
    }
    // Arguments whose every bit is in use: pi/2 - 1, and pi/2^21.
    const wide::Wide one{{1, 0, 0, 0, 0}};
    const wide::Wide full = wide::subtract(wide::halfPi, one);
    expectSeriesEnclosed(full, wide::add(full, wide::units(full, 1)));
    expectSeriesEnclosed(wide::divide(wide::halfPi, 1u << 20),
                         wide::divide(wide::halfPi, 1u << 20));
}

// The exact path's series before rounding, within their stated 4 units a term and 1 of the sine
// and cosine of their argument, across the arguments they get (up to pi/4, plus a little),
// with four fraction words and with more.
template <class W>
void expectSeriesWithinBound(const W& argument)
{
    const int precision = 64 * int(std::size(argument.limb)) + 200;
    mpfr_t x, sine, cosine;
    mpfr_inits2(precision, x, sine, cosine, static_cast<mpfr_ptr>(nullptr));
    toMpfr(argument, x);
    mpfr_sin_cos(sine, cosine, x, MPFR_RNDN);
    const auto series = wide::sinCosSeries(argument);
    const double bound = 4.0 * series.terms + 1;
    EXPECT_LE(std::fabs(unitsOff(series.sine, sine)), bound) << mpfr_get_d(x, MPFR_RNDN);
    EXPECT_LE(std::fabs(unitsOff(series.cosine, cosine)), bound) << mpfr_get_d(x, MPFR_RNDN);
    ::testing::Test::RecordProperty(
        "termsOf" + std::to_string(std::size(argument.limb) - 1) + "Words", series.terms);
    mpfr_clears(x, sine, cosine, static_cast<mpfr_ptr>(nullptr));
}

TEST(SinCosMpfr, ExactSeriesToItsBound)
{
    const double arguments[] = {0x1.99999999999ap-1,  // 0.8, past any argument it gets
                                0x1.921fb54442d18p-1, 0.5, 0x1.3p-4, 0x1p-30};
    for (const double x : arguments) {
        expectSeriesWithinBound(wide::fromDouble(x));
        for (const std::size_t words : {8, 16})
            expectSeriesWithinBound(wide::fromDouble(x, wide::wider(words)));
    }
    // Arguments whose every bit is in use: pi/2 - 1, and pi/2^21.
    const wide::Wide one{{1, 0, 0, 0, 0}};
    expectSeriesWithinBound(wide::subtract(wide::halfPi, one));
    expectSeriesWithinBound(wide::divide(wide::halfPi, 1u << 20));
    const wide::Wider halfPi16 = wide::halfPiAs(wide::wider(16));
    expectSeriesWithinBound(wide::subtract(halfPi16, wide::one(halfPi16)));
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

// The rounding test trusts this bound: angles all round, where the result is near zero, and
// where the error is largest, r half a step from j steps towards a zero of the sine or
// cosine one step away (about 0.3 of the bound there; elsewhere under 0.2).
TEST(SinCosMpfr, EstimateWithinItsBound)
{
    ErrorInBounds errors;
    std::mt19937_64 random(11);
    std::uniform_real_distribution<double> uniform(0.0, 6.28);
    double worst = 0.0;
    for (int n = 0; n < 200'000; ++n)
        worst = std::max(worst, errors.worst(uniform(random)));
    const double step = 0x1.921fb54442d18p+1 / 1024;
    std::uniform_real_distribution<double> short_(0.0, 1e-3);
    for (const int j : {1, 511, 513, 1023, 1025, 1535, 1537, 2047}) {
        const double towardsZero = j % 512 == 1 ? -0.5 : 0.5;
        for (int n = 0; n < 20'000; ++n) {
            const double r =
                towardsZero > 0 ? towardsZero - short_(random) : towardsZero + short_(random);
            worst = std::max(worst, errors.worst((j + r) * step));
        }
    }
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
