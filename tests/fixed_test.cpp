#include "fixed.h"
#include "fixed_reference.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <bit>
#include <charconv>
#include <cmath>
#include <cstdint>
#include <limits>
#include <random>
#include <string>
#include <vector>

namespace {

std::string fixed(double x, int width = 0)
{
    char buffer[maxFixedLength + 32];
    return {buffer, writeFixed(buffer, x, width)};
}

constexpr double inf = std::numeric_limits<double>::infinity();
constexpr double nan = std::numeric_limits<double>::quiet_NaN();

TEST(Fixed, ThreeDecimals)
{
    EXPECT_EQ("0.000", fixed(0.0));
    EXPECT_EQ("1.000", fixed(1.0));
    EXPECT_EQ("3.140", fixed(3.14));
    EXPECT_EQ("-2.500", fixed(-2.5));
    EXPECT_EQ("0.966", fixed(0.96592582628906831));
    EXPECT_EQ("123456.789", fixed(123456.789));
    EXPECT_EQ("8796093022208.000", fixed(8796093022208.0));
    EXPECT_EQ("8796093022207.998", fixed(8796093022207.998046875));
}

TEST(Fixed, BinaryTiesRoundAwayFromZero)
{
    EXPECT_EQ("1.063", fixed(1.0625));
    EXPECT_EQ("-1.063", fixed(-1.0625));
    EXPECT_EQ("0.063", fixed(0.0625));
    EXPECT_EQ("1.563", fixed(1.5625));
    EXPECT_EQ("-2.063", fixed(-2.0625));
    EXPECT_EQ("1024.188", fixed(1024.1875));
}

TEST(Fixed, RoundsTheSeventeenDigitFormNotTheExactValue)
{
    EXPECT_EQ("2039.555", fixed(2039.5545));  // 2039.55449999999996...
    EXPECT_EQ("0.012", fixed(0.0115));        // 0.011499999999999999805...
    EXPECT_EQ("-0.105", fixed(-0.1045));      // -0.104499999999999995...
    EXPECT_EQ("1.000", fixed(1.0005));        // 1.00049999999999994493: 17 digits stay below
    EXPECT_EQ("9.999", fixed(9.9995));        // 9.99949999999999938893
    EXPECT_EQ("0.001", fixed(0.0005));
    // ...95.98046875: its 18 digits rounded to nearest end in 5, cut they end in 4.
    EXPECT_EQ("14336629494095.980", fixed(0x1.a14036aa29ff6p+43));
    EXPECT_EQ("-14336629494095.980", fixed(-0x1.a14036aa29ff6p+43));
}

TEST(Fixed, CarryWidensTheInteger)
{
    EXPECT_EQ("1000.000", fixed(999.9995));
    EXPECT_EQ("-1000.000", fixed(-999.9995));
    EXPECT_EQ("1.000", fixed(0.99999999999999989));
}

TEST(Fixed, SignOnlyForNonZeroNegatives)
{
    EXPECT_EQ("0.000", fixed(-0.0));
    EXPECT_EQ("-0.000", fixed(-0.0004));
    EXPECT_EQ("-0.000", fixed(-1e-300));
    EXPECT_EQ("0.000", fixed(std::numeric_limits<double>::denorm_min()));
    EXPECT_EQ("-0.000", fixed(-std::numeric_limits<double>::denorm_min()));
    EXPECT_EQ("-0.001", fixed(-0.0005));
}

TEST(Fixed, DigitsPastTheSeventeenthPrintAsZeros)
{
    EXPECT_EQ("10000000000000000.000", fixed(1e16));
    EXPECT_EQ("123456789012345680.000", fixed(123456789012345678.0));
    EXPECT_EQ("100000000000000000000.000", fixed(1e20));
    EXPECT_EQ("1180591620717411300000.000", fixed(0x1p70));
    EXPECT_EQ("-1180591620717411300000.000", fixed(-0x1p70));
    EXPECT_EQ("12345678901234.568", fixed(12345678901234.5678));
    EXPECT_EQ("17976931348623157" + std::string(292, '0') + ".000",
              fixed(std::numeric_limits<double>::max()));
}

TEST(Fixed, PadsToTheWidthAndWidensPastIt)
{
    EXPECT_EQ(std::string(21, ' ') + "1.000", fixed(1.0, 26));
    EXPECT_EQ(std::string(20, ' ') + "-1.000", fixed(-1.0, 26));
    EXPECT_EQ(" 0.000", fixed(-0.0, 6));
    EXPECT_EQ("-0.500", fixed(-0.5, 6));
    EXPECT_EQ("-10.000", fixed(-10.0, 6));
    EXPECT_EQ("100.000", fixed(100.0, 6));
    EXPECT_EQ(" 100000000000000000000.000", fixed(1e20, 26));
}

TEST(Fixed, InfinityAndNanKeepTheirSign)
{
    EXPECT_EQ("   inf", fixed(inf, 6));
    EXPECT_EQ("  -inf", fixed(-inf, 6));
    EXPECT_EQ("nan", fixed(nan));
    EXPECT_EQ("-nan", fixed(-nan));
}

// Our own digits of whole numbers, for libraries without a floating to_chars, against this
// library's to_chars: powers of two and ten, their neighbours, the largest double, and
// random doubles from 2^53 up.
TEST(Fixed, OwnWholeNumberDigitsAreToChars)
{
    const auto own = [](double x) {
        char text[400];
        return std::string(text, writeWholeNumber(text, x));
    };
    const auto library = [](double x) {
        char text[400];
        return std::string(
            text, std::to_chars(text, text + sizeof text, x, std::chars_format::fixed, 0).ptr);
    };
    EXPECT_EQ("1", own(1.0));
    EXPECT_EQ("1000000000", own(1e9));
    EXPECT_EQ("9007199254740992", own(0x1p53));
    EXPECT_EQ("18446744073709551616", own(0x1p64));
    EXPECT_EQ(
        "179769313486231570814527423731704356798070567525844996598917476803157260780028538760589558"
        "632766878171540458953514382464234321326889464182768467546703537516986049910576551282076245"
        "490090389328944075868508455133942304583236903222948165808559332123348274797826204144723168"
        "738177180919299881250404026184124858368",
        own(std::numeric_limits<double>::max()));  // Python's int(sys.float_info.max)
    std::vector<double> values;
    for (int exponent = 1; exponent <= 1023; ++exponent) {
        const double power = std::ldexp(1.0, exponent);
        values.insert(values.end(),
                      {power, std::nextafter(power, inf), std::nextafter(power, 0.0)});
    }
    for (int exponent = 0; exponent <= 308; ++exponent)
        values.push_back(std::pow(10.0, exponent));
    std::mt19937_64 random(20261214);
    std::uniform_int_distribution<std::uint64_t> fraction(0, (std::uint64_t{1} << 52) - 1);
    std::uniform_int_distribution<std::uint64_t> exponent(1023 + 53, 2046);
    for (int n = 0; n < 100'000; ++n)
        values.push_back(std::bit_cast<double>(exponent(random) << 52 | fraction(random)));
    for (const double x : values)
        ASSERT_EQ(library(std::floor(x)), own(std::floor(x))) << std::hexfloat << x;
}

// Values aimed at the hard places, each checked against the slow reference.
class FixedAgainstReference : public ::testing::Test {
protected:
    void check(double x)
    {
        for (const int width : {0, 6, 26})
            ASSERT_EQ(referenceFixed(x, width), fixed(x, width))
                << std::hexfloat << x << " in " << width;
    }
    std::mt19937_64 random{20261214};
};

TEST_F(FixedAgainstReference, AnyBitPattern)
{
    for (int n = 0; n < 300'000; ++n)
        check(std::bit_cast<double>(random()));
}

TEST_F(FixedAgainstReference, ModerateValues)
{
    std::uniform_real_distribution<double> small(-1.0, 1.0), medium(-1000.0, 1000.0);
    for (int n = 0; n < 500'000; ++n) {
        check(small(random));
        check(medium(random));
    }
}

TEST_F(FixedAgainstReference, NearThousandthsMidpoints)
{
    std::uniform_int_distribution<std::int64_t> thousandths(-10'000'000, 10'000'000);
    std::uniform_int_distribution<int> ulps(-4, 4), magnitude(0, 13);
    for (int n = 0; n < 1'000'000; ++n) {
        const double scale = std::pow(10.0, magnitude(random) - 4);
        double x = (double(thousandths(random)) + 0.5) / 1000.0 * scale;
        for (int k = ulps(random); k != 0; k += k > 0 ? -1 : 1)
            x = std::nextafter(x, k > 0 ? inf : -inf);
        check(x);
    }
}

TEST_F(FixedAgainstReference, DenormalsAndTinyNegatives)
{
    std::uniform_int_distribution<std::uint64_t> denormal(1, (std::uint64_t{1} << 52) - 1);
    std::uniform_real_distribution<double> tiny(-0.0006, 0.0);
    for (int n = 0; n < 20'000; ++n) {
        check(std::bit_cast<double>(denormal(random)));
        check(-std::bit_cast<double>(denormal(random)));
    }
    for (int n = 0; n < 200'000; ++n)
        check(tiny(random));
}

// Where the paths meet (2^43, 2^52, 2^53, 2^64) and everywhere else a binade starts.
TEST_F(FixedAgainstReference, AroundPowersOfTwo)
{
    for (int exponent = -30; exponent <= 1023; ++exponent) {
        double x = std::ldexp(1.0, exponent);
        for (int k = 0; k < 4; ++k)
            x = std::nextafter(x, 0.0);
        for (int k = 0; k < 9; ++k, x = std::nextafter(x, inf)) {
            check(x);
            check(-x);
        }
    }
}

// From 2^43 to 2^53 a value has 13 to 16 integer digits and at most 9 fraction bits: every
// fraction at each digit count where the first rounding keeps 4, 3, 2 and 1 decimals.
TEST_F(FixedAgainstReference, LargeValuesWithEveryFraction)
{
    for (const double whole : {0x1p43, 9999999999999.0, 1e13, 99999999999999.0, 1e14,
                               999999999999999.0, 1e15, 0x1p52 - 1}) {
        const int bits = 52 - std::ilogb(whole);
        for (int n = 0; n < (1 << bits); ++n)
            check(whole + std::ldexp(double(n), -bits));
    }
}

TEST_F(FixedAgainstReference, SixteenthsAndLargeValues)
{
    std::uniform_int_distribution<std::int64_t> whole(-1'000'000, 1'000'000);
    std::uniform_int_distribution<int> sixteenth(0, 15), exponent(30, 80);
    for (int n = 0; n < 100'000; ++n) {
        check(double(whole(random)) + sixteenth(random) / 16.0);
        check(std::ldexp(double(random() >> 11), exponent(random) - 53));
    }
}

}  // namespace
