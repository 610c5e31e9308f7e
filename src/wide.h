#pragma once

// Fixed-point numbers wide enough to decide the rounding of any sine or cosine the program
// needs: 64 integer bits over 256 fraction bits. Everything is constexpr, so the sine and
// cosine tables are computed by the compiler from the bits of pi.

#include <array>
#include <bit>
#include <cstdint>

namespace wide {

using u64 = std::uint64_t;
__extension__ typedef unsigned __int128 u128;  // GCC and Clang, also for MinGW

// limb[0] + limb[1] 2^-64 + ... + limb[4] 2^-256, modulo 2^64; a negative value is held in
// two's complement.
struct Wide {
    u64 limb[5]{};
};

// The weight of limb[4]'s lowest bit is one unit: 2^-256.
inline constexpr int unitExponent = -256;

// pi/2 cut after 256 fraction bits (within a unit below the exact value): hexadecimal
// digits of pi, which are Blowfish's initial constants too.
inline constexpr Wide halfPi{
    {1, 0x921FB54442D18469, 0x898CC51701B839A2, 0x52049C1114CF98E8, 0x04177D4C76273644}};

constexpr bool isZero(const Wide& a)
{
    return (a.limb[0] | a.limb[1] | a.limb[2] | a.limb[3] | a.limb[4]) == 0;
}

constexpr bool isNegative(const Wide& a) { return a.limb[0] >> 63 != 0; }

constexpr Wide add(Wide a, const Wide& b)
{
    u64 carry = 0;
    for (int i = 4; i >= 0; --i) {
        const u128 sum = u128{a.limb[i]} + b.limb[i] + carry;
        a.limb[i] = u64(sum);
        carry = u64(sum >> 64);
    }
    return a;
}

constexpr Wide negate(Wide a)
{
    for (u64& limb : a.limb)
        limb = ~limb;
    return add(a, Wide{{0, 0, 0, 0, 1}});
}

constexpr Wide subtract(const Wide& a, const Wide& b) { return add(a, negate(b)); }

// a x b for non-negative a and b, cut after 256 fraction bits: less than a unit below.
constexpr Wide multiply(const Wide& a, const Wide& b)
{
    // p[k + 1] holds the limb of weight 2^(-64 k); p[0] is what passes the integer limb.
    u64 p[10]{};
    for (int i = 4; i >= 0; --i) {
        u64 carry = 0;
        for (int j = 4; j >= 0; --j) {
            const u128 t = u128{a.limb[i]} * b.limb[j] + p[i + j + 1] + carry;
            p[i + j + 1] = u64(t);
            carry = u64(t >> 64);
        }
        p[i] = carry;
    }
    return {{p[1], p[2], p[3], p[4], p[5]}};
}

// a x k for non-negative a, exact while it fits.
constexpr Wide multiply(Wide a, u64 k)
{
    u64 carry = 0;
    for (int i = 4; i >= 0; --i) {
        const u128 t = u128{a.limb[i]} * k + carry;
        a.limb[i] = u64(t);
        carry = u64(t >> 64);
    }
    return a;
}

// a / d for non-negative a, cut: less than a unit below.
constexpr Wide divide(Wide a, u64 d)
{
    u64 remainder = 0;
    for (u64& limb : a.limb) {
        const u128 current = u128{remainder} << 64 | limb;
        limb = u64(current / d);
        remainder = u64(current % d);
    }
    return a;
}

// x >= 0 exactly, for 2^-203 <= x < 2^11: its lowest bit weighs at least a unit.
constexpr Wide fromDouble(double x)
{
    const u64 bits = std::bit_cast<u64>(x);
    const u64 m = (bits & ((u64{1} << 52) - 1)) | u64{1} << 52;
    const int position = int(bits >> 52) - 1075 - unitExponent;  // of m's lowest bit, in units
    Wide w;
    const int limb = 4 - position / 64, offset = position % 64;
    w.limb[limb] = m << offset;
    if (offset > 11)
        w.limb[limb - 1] = m >> (64 - offset);
    return w;
}

// The position of a's highest set bit, counted from the unit's bit 0, for a > 0.
constexpr int highestBit(const Wide& a)
{
    int i = 0;
    while (a.limb[i] == 0)
        ++i;
    return 64 * (4 - i) + 63 - std::countl_zero(a.limb[i]);
}

// Bits [from, from + count) of a, 0 <= from, count < 64.
constexpr u64 bits(const Wide& a, int from, int count)
{
    const int i = 4 - from / 64, offset = from % 64;
    u64 value = a.limb[i] >> offset;
    if (offset != 0 && i > 0)
        value |= a.limb[i - 1] << (64 - offset);
    return value & ((u64{1} << count) - 1);
}

// a with its bits from `from` up cleared.
constexpr Wide below(Wide a, int from)
{
    for (int i = 4; i >= 0; --i) {
        const int low = 64 * (4 - i);
        if (from <= low)
            a.limb[i] = 0;
        else if (from < low + 64)
            a.limb[i] &= (u64{1} << (from - low)) - 1;
    }
    return a;
}

// The double m x 2^(shift - 256), for 2^52 <= m <= 2^53 (2^53 carries into the exponent).
constexpr double scaled(u64 m, int shift)
{
    const auto biased = u64(shift + unitExponent + 52 + 1023);
    return std::bit_cast<double>((biased << 52) + (m - (u64{1} << 52)));
}

// The double nearest a, 0 <= a < 2^63 (a tie, which no sine or cosine is, goes up).
constexpr double nearest(const Wide& a)
{
    if (isZero(a))
        return 0.0;
    const int shift = highestBit(a) - 52;  // of the lowest of the 53 bits kept
    if (shift <= 0)                        // 53 bits or fewer: exact
        return scaled(bits(a, 0, 53 + shift) << -shift, shift);
    Wide half;
    half.limb[4 - (shift - 1) / 64] = u64{1} << ((shift - 1) % 64);
    const Wide past = subtract(below(a, shift), half);  // the cut-off bits less half a step
    return scaled(bits(a, shift, 53) + !isNegative(past), shift);
}

// a cut to its `count` highest bits, as a double (exact), for a > 0.
constexpr double truncated(const Wide& a, int count)
{
    const int shift = highestBit(a) - 52;
    const Wide kept = subtract(a, below(a, shift + 53 - count));
    return nearest(kept);
}

// Sine and cosine of x, 0 <= x < 0.8, by their Taylor series, each within 256 units: a term
// is the last times x^2 / (n (n + 1)), cut twice, the reciprocal itself within a unit, so it
// gains under 3 units and inherits its predecessor's error shrunk by x^2 / 6 < 1/9; with x's
// own error of up to 4 units that stays below 8 units a term, and 0.8^n / n! passes below a
// unit by n = 60, so under 32 terms a series.
struct SinCos {
    Wide sine;
    Wide cosine;
};

// 1 / (n (n + 1)) for n < 64, the factors from one Taylor term to the next.
inline constexpr int seriesTerms = 64;
inline constexpr std::array<Wide, seriesTerms> termFactors = [] {
    std::array<Wide, seriesTerms> factors{};
    for (u64 n = 1; n < seriesTerms; ++n)
        factors[std::size_t(n)] = divide(Wide{{1, 0, 0, 0, 0}}, n * (n + 1));
    return factors;
}();

constexpr SinCos sinCosSeries(const Wide& x)
{
    const Wide x2 = multiply(x, x);
    SinCos result{x, Wide{{1, 0, 0, 0, 0}}};
    Wide oddTerm = x;                       // x^n / n!, n odd
    Wide evenTerm = Wide{{1, 0, 0, 0, 0}};  // x^(n - 1) / (n - 1)!
    for (int n = 1; !isZero(oddTerm) || !isZero(evenTerm); n += 2) {
        evenTerm = multiply(multiply(evenTerm, x2), termFactors[n]);
        oddTerm = multiply(multiply(oddTerm, x2), termFactors[n + 1]);
        const bool subtracted = n % 4 == 1;  // x^2/2!, x^3/3!: the signs alternate from -
        result.cosine =
            subtracted ? subtract(result.cosine, evenTerm) : add(result.cosine, evenTerm);
        result.sine = subtracted ? subtract(result.sine, oddTerm) : add(result.sine, oddTerm);
    }
    return result;
}

}  // namespace wide
