#pragma once

// Fixed-point numbers wide enough to decide the rounding of a sine or cosine: an integer word
// over 64-bit fraction words, four of them for the sine table and the exact path's first round,
// as many as a later round asks for. Everything is constexpr, so the table is computed by the
// compiler from Machin's formula for pi.

#include <array>
#include <bit>
#include <cstdint>
#include <type_traits>
#include <vector>

namespace wide {

using u64 = std::uint64_t;
__extension__ typedef unsigned __int128 u128;  // GCC and Clang, also for MinGW

// limb[0] + limb[1] 2^-64 + limb[2] 2^-128 + ..., modulo 2^64; a negative value is held in
// two's complement. N words in all, the integer word and the fraction words.
template <std::size_t N>
struct Fixed {
    u64 limb[N]{};
};

// Four fraction words: the table, the step and the exact path's first round.
using Wide = Fixed<5>;

// The same with any number of words, chosen when it is made: the exact path's later rounds.
struct Wider {
    std::vector<u64> limb;
};

// A Wider of `words` fraction words, zero.
inline Wider wider(std::size_t words) { return {std::vector<u64>(words + 1)}; }

// Zero as wide as `like`, twice as wide (a product before it is cut), one word wider (a guard
// word).
template <std::size_t N>
constexpr Fixed<N> zeroLike(const Fixed<N>&)
{
    return {};
}
inline Wider zeroLike(const Wider& like) { return wider(like.limb.size() - 1); }
template <std::size_t N>
constexpr Fixed<2 * N> twiceAsWide(const Fixed<N>&)
{
    return {};
}
inline Wider twiceAsWide(const Wider& like) { return wider(2 * like.limb.size() - 1); }
template <std::size_t N>
constexpr Fixed<N + 1> wordWider(const Fixed<N>&)
{
    return {};
}
inline Wider wordWider(const Wider& like) { return wider(like.limb.size()); }

// `count` units (the lowest word's lowest bit) in a number as wide as `like`.
template <class W>
constexpr W units(const W& like, u64 count)
{
    W a = zeroLike(like);
    a.limb[std::size(a.limb) - 1] = count;
    return a;
}

template <class W>
constexpr W one(const W& like)
{
    W a = zeroLike(like);
    a.limb[0] = 1;
    return a;
}

// The weight of a unit, as a power of two.
template <class W>
constexpr int unitExponent(const W& a)
{
    return -64 * int(std::size(a.limb) - 1);
}

template <class W>
constexpr bool isZero(const W& a)
{
    for (const u64 limb : a.limb)
        if (limb != 0)
            return false;
    return true;
}

template <class W>
constexpr bool isNegative(const W& a)
{
    return a.limb[0] >> 63 != 0;
}

template <class W>
constexpr W add(W a, const W& b)
{
    u64 carry = 0;
    for (std::size_t i = std::size(a.limb); i-- > 0;) {
        const u128 sum = u128{a.limb[i]} + b.limb[i] + carry;
        a.limb[i] = u64(sum);
        carry = u64(sum >> 64);
    }
    return a;
}

template <class W>
constexpr W negate(W a)
{
    u64 carry = 1;  // ~a + 1
    for (std::size_t i = std::size(a.limb); i-- > 0;) {
        a.limb[i] = ~a.limb[i] + carry;
        carry &= a.limb[i] == 0;
    }
    return a;
}

template <class W>
constexpr W subtract(const W& a, const W& b)
{
    return add(a, negate(b));
}

// a x b for non-negative a and b, cut after the last fraction word: less than a unit below.
template <class W>
constexpr W multiply(const W& a, const W& b)
{
    const std::size_t n = std::size(a.limb);
    // p[k + 1] holds the word of weight 2^(-64 k); p[0] is what passes the integer word.
    auto p = twiceAsWide(a);
    for (std::size_t i = n; i-- > 0;) {
        u64 carry = 0;
        for (std::size_t j = n; j-- > 0;) {
            const u128 t = u128{a.limb[i]} * b.limb[j] + p.limb[i + j + 1] + carry;
            p.limb[i + j + 1] = u64(t);
            carry = u64(t >> 64);
        }
        p.limb[i] = carry;
    }
    W product = zeroLike(a);
    for (std::size_t k = 0; k < n; ++k)
        product.limb[k] = p.limb[k + 1];
    return product;
}

// a x k for non-negative a, exact while it fits.
template <class W>
constexpr W multiply(W a, u64 k)
{
    u64 carry = 0;
    for (std::size_t i = std::size(a.limb); i-- > 0;) {
        const u128 t = u128{a.limb[i]} * k + carry;
        a.limb[i] = u64(t);
        carry = u64(t >> 64);
    }
    return a;
}

// a / d for non-negative a, cut: less than a unit below.
template <class W>
constexpr W divide(W a, u64 d)
{
    u64 remainder = 0;
    for (u64& limb : a.limb) {
        const u128 current = u128{remainder} << 64 | limb;
        limb = u64(current / d);
        remainder = u64(current % d);
    }
    return a;
}

// Above the exact product and quotient: the cut ones, less than a unit below, and a unit. With
// multiply and divide, the two ends of every enclosure below.
template <class W>
constexpr W multiplyUp(const W& a, const W& b)
{
    return add(multiply(a, b), units(a, 1));
}

template <class W>
constexpr W divideUp(const W& a, u64 d)
{
    return add(divide(a, d), units(a, 1));
}

// A value known to lie in [low, high].
template <class W>
struct Bounds {
    W low;
    W high;
};

// x >= 0 exactly, as wide as `like`, for x < 2^11 whose lowest bit weighs at least a unit
// (2^-203 <= x with four words).
template <class W>
constexpr W fromDouble(double x, const W& like)
{
    const u64 bits = std::bit_cast<u64>(x);
    const u64 m = (bits & ((u64{1} << 52) - 1)) | u64{1} << 52;
    const int position = int(bits >> 52) - 1075 - unitExponent(like);  // of m's lowest bit
    W w = zeroLike(like);
    const std::size_t limb = std::size(w.limb) - 1 - std::size_t(position / 64);
    const int offset = position % 64;
    w.limb[limb] = m << offset;
    if (offset > 11)
        w.limb[limb - 1] = m >> (64 - offset);
    return w;
}

constexpr Wide fromDouble(double x) { return fromDouble(x, Wide{}); }

// The position of a's highest set bit, counted from the unit's bit 0, for a > 0.
template <class W>
constexpr int highestBit(const W& a)
{
    std::size_t i = 0;
    while (a.limb[i] == 0)
        ++i;
    return 64 * int(std::size(a.limb) - 1 - i) + 63 - std::countl_zero(a.limb[i]);
}

// Bits [from, from + count) of a, 0 <= from, count < 64.
template <class W>
constexpr u64 bits(const W& a, int from, int count)
{
    const std::size_t i = std::size(a.limb) - 1 - std::size_t(from / 64);
    const int offset = from % 64;
    u64 value = a.limb[i] >> offset;
    if (offset != 0 && i > 0)
        value |= a.limb[i - 1] << (64 - offset);
    return value & ((u64{1} << count) - 1);
}

// a with its bits from `from` up cleared.
template <class W>
constexpr W below(W a, int from)
{
    for (std::size_t i = 0; i < std::size(a.limb); ++i) {
        const int low = 64 * int(std::size(a.limb) - 1 - i);
        if (from <= low)
            a.limb[i] = 0;
        else if (from < low + 64)
            a.limb[i] &= (u64{1} << (from - low)) - 1;
    }
    return a;
}

// The double m x 2^(shift + unit), for 2^52 <= m <= 2^53 (2^53 carries into the exponent).
constexpr double scaled(u64 m, int shift, int unit)
{
    const auto biased = u64(shift + unit + 52 + 1023);
    return std::bit_cast<double>((biased << 52) + (m - (u64{1} << 52)));
}

// The double nearest a, 0 <= a < 2^63, a normal double (a tie, which no sine or cosine is,
// goes up).
template <class W>
constexpr double nearest(const W& a)
{
    if (isZero(a))
        return 0.0;
    const int shift = highestBit(a) - 52;  // of the lowest of the 53 bits kept
    if (shift <= 0)                        // 53 bits or fewer: exact
        return scaled(bits(a, 0, 53 + shift) << -shift, shift, unitExponent(a));
    W half = zeroLike(a);
    half.limb[std::size(half.limb) - 1 - std::size_t((shift - 1) / 64)] = u64{1}
                                                                          << ((shift - 1) % 64);
    const W past = subtract(below(a, shift), half);  // the cut-off bits less half a step
    return scaled(bits(a, shift, 53) + !isNegative(past), shift, unitExponent(a));
}

// a cut to its `count` highest bits, as a double (exact), for a > 0.
template <class W>
constexpr double truncated(const W& a, int count)
{
    const int shift = highestBit(a) - 52;
    const W kept = subtract(a, below(a, shift + 53 - count));
    return nearest(kept);
}

// arctan(1/m) for an integer m >= 5 by its series, 1/m - 1/(3 m^3) + ...: each power of 1/m is
// cut, under 1.05 units off, each term under 2 units, and the rest past the last is below one.
template <class W>
constexpr W arctanOfInverse(u64 m, const W& like)
{
    W power = divide(one(like), m);
    W sum = power;
    for (u64 k = 1; !isZero(power); ++k) {
        power = divide(power, m * m);
        const W term = divide(power, 2 * k + 1);
        sum = k % 2 == 1 ? subtract(sum, term) : add(sum, term);
    }
    return sum;
}

// pi/2 = 8 arctan(1/5) - 2 arctan(1/239) (Machin's formula) as wide as `like`: worked out
// with a guard word, where its error (under 2 units a term of the series, and under 4 times
// as many terms as bits) stays far below a unit of `like`, then cut: at most a unit below
// pi/2, or a hair above it.
template <class W>
constexpr W machinHalfPi(const W& like)
{
    const auto guarded = wordWider(like);
    const auto value = subtract(multiply(arctanOfInverse(5, guarded), 8),
                                multiply(arctanOfInverse(239, guarded), 2));
    W cut = zeroLike(like);
    for (std::size_t i = 0; i < std::size(cut.limb); ++i)
        cut.limb[i] = value.limb[i];
    return cut;
}

inline constexpr Wide halfPi = machinHalfPi(Wide{});

// What follows the last term of an alternating series whose terms shrink lies between 0 and
// the next term (Leibniz), so within the last term's upper bound: both ends widen by it.
template <class W>
constexpr Bounds<W> widened(const Bounds<W>& sum, const W& last)
{
    return {subtract(sum.low, last), add(sum.high, last)};
}

// arctan(1/m) = 1/m - 1/(3 m^3) + ... for an integer m >= 5, enclosed: each power of 1/m and
// each term cut down for the lower end and up for the higher, a subtracted term's higher
// bound taken from the lower end and its lower from the higher.
template <class W>
constexpr Bounds<W> arctanOfInverseBounds(u64 m, const W& like)
{
    Bounds<W> power{divide(one(like), m), divideUp(one(like), m)};
    Bounds<W> sum = power;
    for (u64 k = 1; !isZero(power.low); ++k) {
        power = {divide(power.low, m * m), divideUp(power.high, m * m)};
        const Bounds<W> term{divide(power.low, 2 * k + 1), divideUp(power.high, 2 * k + 1)};
        sum = k % 2 == 1 ? Bounds<W>{subtract(sum.low, term.high), subtract(sum.high, term.low)}
                         : Bounds<W>{add(sum.low, term.low), add(sum.high, term.high)};
    }
    return widened(sum, power.high);
}

// pi/2 = 8 arctan(1/5) - 2 arctan(1/239), enclosed, as wide as `like`.
template <class W>
constexpr Bounds<W> halfPiBounds(const W& like)
{
    const Bounds<W> a = arctanOfInverseBounds(5, like), b = arctanOfInverseBounds(239, like);
    return {subtract(multiply(a.low, 8), multiply(b.high, 2)),
            subtract(multiply(a.high, 8), multiply(b.low, 2))};
}

inline constexpr Bounds<Wide> halfPiEnclosed = halfPiBounds(Wide{});

// halfPiBounds as wide as `like`: four words from the constant, more worked out.
template <class W>
constexpr Bounds<W> halfPiBoundsAs(const W& like)
{
    if constexpr (std::is_same_v<W, Wide>)
        return halfPiEnclosed;
    else
        return halfPiBounds(like);
}

// pi/2 as wide as `like`: four words from the constant, more worked out.
template <class W>
constexpr W halfPiAs(const W& like)
{
    if constexpr (std::is_same_v<W, Wide>)
        return halfPi;
    else
        return machinHalfPi(like);
}

// Sine and cosine of x, 0 <= x < 0.8, by their Taylor series, each within 4 terms + 1 units:
// a term is the last times x^2 / (n (n + 1)), cut twice, the factor within a unit below, so it
// gains under 2.7 units and keeps its predecessor's error shrunk by x^2 / 2 < 0.32, under 4
// units in all; the first term below a unit ends the series, the rest past it under one.
template <class W>
struct SinCosOf {
    W sine;
    W cosine;
    int terms = 0;  // added to each
};
using SinCos = SinCosOf<Wide>;

// 1 / (n (n + 1)) for n < 64, the factors from one Taylor term to the next.
inline constexpr int seriesTerms = 64;
inline constexpr std::array<Wide, seriesTerms> termFactors = [] {
    std::array<Wide, seriesTerms> factors{};
    for (u64 n = 1; n < seriesTerms; ++n)
        factors[std::size_t(n)] = divide(one(Wide{}), n * (n + 1));
    return factors;
}();

// termFactors[n] as wide as `like`: four words from the table, more worked out.
template <class W>
constexpr W termFactor(u64 n, const W& like)
{
    if constexpr (std::is_same_v<W, Wide>)
        return termFactors[std::size_t(n)];
    else
        return divide(one(like), n * (n + 1));
}

template <class W>
constexpr SinCosOf<W> sinCosSeries(const W& x)
{
    const W x2 = multiply(x, x);
    SinCosOf<W> result{x, one(x)};
    W oddTerm = x;        // x^n / n!, n odd
    W evenTerm = one(x);  // x^(n - 1) / (n - 1)!
    for (u64 n = 1; !isZero(oddTerm) || !isZero(evenTerm); n += 2) {
        evenTerm = multiply(multiply(evenTerm, x2), termFactor(n, x));
        oddTerm = multiply(multiply(oddTerm, x2), termFactor(n + 1, x));
        const bool subtracted = n % 4 == 1;  // x^2/2!, x^3/3!: the signs alternate from -
        result.cosine =
            subtracted ? subtract(result.cosine, evenTerm) : add(result.cosine, evenTerm);
        result.sine = subtracted ? subtract(result.sine, oddTerm) : add(result.sine, oddTerm);
        ++result.terms;
    }
    return result;
}

// Sine and cosine of every x in [low, high], 0 <= low <= high < 0.8, enclosed: each term of the
// Taylor series is x^n / n!, which grows with x, so taken at low with every step cut down
// and at high with every step cut up; the series alternate with terms that shrink (the
// factor x^2 / (n (n + 1)) < 0.32), so what follows the last term lies within it.
template <class W>
struct SinCosBounds {
    Bounds<W> sine;
    Bounds<W> cosine;
};

template <class W>
constexpr SinCosBounds<W> sinCosSeriesBounds(const Bounds<W>& x)
{
    const Bounds<W> x2{multiply(x.low, x.low), multiplyUp(x.high, x.high)};
    Bounds<W> odd = x, even{one(x.low), one(x.low)};  // x^n / n!, n odd; x^(n - 1) / (n - 1)!
    SinCosBounds<W> result{odd, even};
    for (u64 n = 1; !isZero(odd.low) || !isZero(even.low); n += 2) {
        even = {multiply(multiply(even.low, x2.low), divide(one(x.low), n * (n + 1))),
                multiplyUp(multiplyUp(even.high, x2.high), divideUp(one(x.low), n * (n + 1)))};
        odd = {multiply(multiply(odd.low, x2.low), divide(one(x.low), (n + 1) * (n + 2))),
               multiplyUp(multiplyUp(odd.high, x2.high), divideUp(one(x.low), (n + 1) * (n + 2)))};
        auto step = [subtracted = n % 4 == 1](Bounds<W>& sum, const Bounds<W>& term) {
            sum = subtracted ? Bounds<W>{subtract(sum.low, term.high), subtract(sum.high, term.low)}
                             : Bounds<W>{add(sum.low, term.low), add(sum.high, term.high)};
        };
        step(result.cosine, even);
        step(result.sine, odd);
    }
    return {widened(result.sine, odd.high), widened(result.cosine, even.high)};
}

}  // namespace wide
