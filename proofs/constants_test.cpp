// The proof's scripts against the code and MPFR: every constant in them is the code's own, and
// what they take as given about the table, the step and the angles holds.
#include "sincos_internal.h"

#include <gtest/gtest.h>
#include <mpfr.h>

#include <bit>
#include <cmath>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <regex>
#include <string>

namespace {

std::filesystem::path scripts;

std::string script(const std::string& name)
{
    std::ifstream in(scripts / name, std::ios::binary);
    EXPECT_TRUE(in) << "no " << (scripts / name);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// The number after `prefix` in the text, as the script writes it (%a or 0x1p-60 and the like).
double number(const std::string& text, const std::string& prefix)
{
    const std::size_t at = text.find(prefix);
    EXPECT_NE(at, std::string::npos) << "no \"" << prefix << "\"";
    return at == std::string::npos ? NAN : std::strtod(text.c_str() + at + prefix.size(), nullptr);
}

double constant(const std::string& text, const std::string& name)
{
    return number(text, "\n" + name + " = ");
}

std::uint64_t bits(double x) { return std::bit_cast<std::uint64_t>(x); }

// |exact - hi - lo| for the exact value sin or cos of k pi/1024, by MPFR at 400 bits.
double tableError(int k, bool cosine, double hi, double lo)
{
    mpfr_t x;
    mpfr_init2(x, 400);
    mpfr_const_pi(x, MPFR_RNDN);
    mpfr_mul_si(x, x, k, MPFR_RNDN);
    mpfr_div_ui(x, x, 1024, MPFR_RNDN);
    (cosine ? mpfr_cos : mpfr_sin)(x, x, MPFR_RNDN);
    mpfr_sub_d(x, x, hi, MPFR_RNDN);
    mpfr_sub_d(x, x, lo, MPFR_RNDN);
    // The size first, then rounded up: a negative value rounded up would shrink towards zero.
    mpfr_abs(x, x, MPFR_RNDN);
    const double error = mpfr_get_d(x, MPFR_RNDU);
    mpfr_clear(x);
    return error;
}

// Each script's table entries are the code's: the sine at index k on S = T[k], C = T[512 - k];
// the cosine at index m on C = T[m], S = T[512 - m]; index 0 near a zero of the value.
TEST(ProofScripts, TableEntriesAreTheCodes)
{
    for (int k = 1; k <= 512; ++k) {
        const TableSine own = tableSine(k), other = tableSine(512 - k);
        const std::string sine = script("sine-" + std::to_string(k) + ".g");
        const std::string cosine = script("cosine-" + std::to_string(k) + ".g");
        for (const auto& [text, s, c] : {std::tuple{sine, own, other}, {cosine, other, own}}) {
            ASSERT_EQ(bits(s.hi), bits(constant(text, "Sh"))) << "index " << k;
            ASSERT_EQ(bits(s.lo), bits(constant(text, "Sl"))) << "index " << k;
            ASSERT_EQ(bits(c.hi), bits(constant(text, "Ch"))) << "index " << k;
            ASSERT_EQ(bits(c.lo), bits(constant(text, "Cl"))) << "index " << k;
        }
    }
    const TableSine one = tableSine(512);
    for (const std::string name : {"sine-0-binade-30.g", "sine-0-below-binade-60.g"}) {
        const std::string text = script(name);
        EXPECT_EQ(0.0, constant(text, "Sh")) << name;
        EXPECT_EQ(bits(one.hi), bits(constant(text, "Ch"))) << name;
        EXPECT_EQ(bits(one.lo), bits(constant(text, "Cl"))) << name;
    }
    const std::string nearZero = script("cosine-0-binade-30.g");
    EXPECT_EQ(0.0, constant(nearZero, "Ch"));
    EXPECT_EQ(bits(one.hi), bits(constant(nearZero, "Sh")));
}

// What the scripts take as the table's error, |S - Sh - Sl| <= eS and |C - Ch - Cl| <= eC,
// holds for every entry.
TEST(ProofScripts, TableWithinWhatTheScriptsAssume)
{
    for (int k = 0; k <= 512; ++k) {
        const std::string name = k == 0 ? "sine-0-binade-30.g" : "sine-" + std::to_string(k) + ".g";
        const std::string text = script(name);
        EXPECT_LE(tableError(k, false, constant(text, "Sh"), constant(text, "Sl")),
                  number(text, "|eS| <= "))
            << name;
        EXPECT_LE(tableError(k, true, constant(text, "Ch"), constant(text, "Cl")),
                  number(text, "|eC| <= "))
            << name;
    }
}

// The step's three parts, the same in every script, within what they take as their error.
TEST(ProofScripts, StepWithinWhatTheScriptsAssume)
{
    const std::string choice = script("choice.g");
    for (const std::string name : {"reduction.g", "reduction-binade-40.g"}) {
        const std::string text = script(name);
        for (const std::string part : {"H", "M", "L"})
            EXPECT_EQ(bits(constant(choice, part)), bits(constant(text, part))) << name << part;
        EXPECT_EQ(number(choice, "|dstep| <= "), number(text, "|dstep| <= ")) << name;
    }
    mpfr_t step;
    mpfr_init2(step, 400);
    mpfr_const_pi(step, MPFR_RNDN);
    mpfr_div_ui(step, step, 1024, MPFR_RNDN);
    for (const std::string part : {"H", "M", "L"})
        mpfr_sub_d(step, step, constant(choice, part), MPFR_RNDN);
    mpfr_abs(step, step, MPFR_RNDN);
    const double error = mpfr_get_d(step, MPFR_RNDU);
    mpfr_clear(step);
    RecordProperty("stepErrorLog2", std::to_string(std::log2(error)));
    EXPECT_LE(error, number(choice, "|dstep| <= "));
}

// No angle lies nearer pi/2, pi or 3pi/2 than the lowest binade of the near-zero scripts: below
// it only j = 0 reaches, the script for which starts at angle 0.
TEST(ProofScripts, NoAngleNearerAZeroThanTheLowestBinade)
{
    const double lowest = number(script("sine-0-below-binade-60.g"), "r in [0x1p-1074, ");
    EXPECT_EQ(lowest, number(script("sine-0-binade-60.g"), "r in ["));
    EXPECT_EQ(lowest, number(script("cosine-0-binade-60.g"), "r in ["));
    mpfr_t zero, distance;
    mpfr_inits2(400, zero, distance, static_cast<mpfr_ptr>(nullptr));
    for (const int quarters : {1, 2, 3}) {
        mpfr_const_pi(zero, MPFR_RNDN);
        mpfr_mul_ui(zero, zero, quarters, MPFR_RNDN);
        mpfr_div_ui(zero, zero, 2, MPFR_RNDN);
        const double below = mpfr_get_d(zero, MPFR_RNDD), above = mpfr_get_d(zero, MPFR_RNDU);
        for (const double angle : {below, above}) {
            mpfr_sub_d(distance, zero, angle, MPFR_RNDN);
            mpfr_abs(distance, distance, MPFR_RNDN);
            const double d = mpfr_get_d(distance, MPFR_RNDD);
            EXPECT_GT(d, lowest) << std::hexfloat << angle;
            RecordProperty("distanceLog2", std::to_string(std::log2(d)));
        }
    }
    mpfr_clears(zero, distance, static_cast<mpfr_ptr>(nullptr));
}

// The polynomials' coefficients in the scripts, Gappa's and Sollya's, are the code's; the bound
// they must reach is the code's.
TEST(ProofScripts, CoefficientsAndClaimAreTheCodes)
{
    using Taylor = SinCosEstimate;
    const std::pair<const char*, double> coefficients[] = {{"s3", Taylor::s3}, {"s5", Taylor::s5},
                                                           {"s7", Taylor::s7}, {"c2", Taylor::c2},
                                                           {"c4", Taylor::c4}, {"c6", Taylor::c6}};
    for (const std::string name :
         {"sine-1.g", "cosine-300.g", "sine-0-below-binade-60.g", "polynomials.sollya"}) {
        const std::string text = script(name);
        for (const auto& [coefficient, value] : coefficients)
            EXPECT_EQ(bits(value), bits(constant(text, coefficient))) << name << ' ' << coefficient;
    }
    char claim[64];
    std::snprintf(claim, sizeof claim, "(Vc - V) / V in [%a, %a]", -SinCosEstimate::relativeError,
                  SinCosEstimate::relativeError);
    EXPECT_NE(script("sine-1.g").find(claim), std::string::npos) << "no \"" << claim << "\"";
}

}  // namespace

int main(int argc, char** argv)
{
    ::testing::InitGoogleTest(&argc, argv);
    if (argc != 2) {
        std::fprintf(stderr, "usage: %s SCRIPTS_DIR\n", argv[0]);
        return 2;
    }
    scripts = argv[1];
    return RUN_ALL_TESTS();
}
