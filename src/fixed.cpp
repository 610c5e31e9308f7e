#include "fixed.h"

#include <algorithm>
#include <array>
#include <bit>
#include <charconv>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <string_view>
#include <utility>

namespace {

using u64 = std::uint64_t;

// The fields of an IEEE double: 52 fraction bits under an 11-bit biased exponent.
constexpr int fractionBits = 52;
constexpr int exponentMask = 0x7FF;
constexpr int exponentBias = 1023;

// Below 2^43 a value has under 10^16 thousandths (2^43 x 1000 < 10^16 < 2^44 x 1000), so its
// 17th significant digit lies below the thousandths and the fast path's argument holds.
constexpr int fastLimit = 43;

constexpr u64 pow10(int n)
{
    u64 p = 1;
    while (n-- > 0)
        p *= 10;
    return p;
}

constexpr std::array<u64, 20> powersOf10 = [] {
    std::array<u64, 20> p{};
    for (int i = 0; i < 20; ++i)
        p[i] = pow10(i);
    return p;
}();

// n / 10^k for k < 20, with one constant divisor per k, which the compiler multiplies by: a
// division by a variable costs several times as much.
template <std::size_t... K>
constexpr u64 divideByPowerOf10(u64 n, std::size_t k, std::index_sequence<K...>)
{
    u64 quotient = n;
    (void)((k == K && (quotient = n / powersOf10[K], true)) || ...);
    return quotient;
}

constexpr u64 divideByPowerOf10(u64 n, int k)
{
    return divideByPowerOf10(n, std::size_t(k), std::make_index_sequence<powersOf10.size()>{});
}

// Digits of n, at least one: a log2 estimate, corrected once.
constexpr int decimalDigits(u64 n)
{
    n |= 1;
    const int estimate = int((std::bit_width(n) * 1233) >> 12);  // 1233 / 4096 ~ log10(2)
    return estimate + (n >= powersOf10[std::size_t(estimate)]);
}

// The tie rule of both roundings: half a unit or more raises the kept digits.
constexpr bool roundsUp(u64 dropped, u64 half) { return dropped >= half; }

// digits x 10^exponent, 17 significant digits.
struct Significand {
    u64 digits;
    int exponent;
};

// A magnitude in thousandths: `count` followed by `zeros` zeros.
struct Thousandths {
    u64 count;
    int zeros;
};

// A decimal cut after its 18th significant digit: digits x 10^exponent.
struct Leading {
    u64 digits;
    int exponent;
};

// The exact decimal expansion of magnitude >= 2^43, cut after 18 significant digits. Below
// 2^64 the integer part fits in 64 bits and the fraction has at most 9 bits, which 9
// decimals hold exactly (10^9 / 2^9 = 1953125); from 2^64 up the value is a whole number of
// up to 309 digits, which to_chars, unlike printf, promises to print exactly everywhere.
Leading leadingDigits(double magnitude)
{
    const u64 bits = std::bit_cast<u64>(magnitude);
    const int binaryExponent = int(bits >> fractionBits) - exponentBias;
    if (binaryExponent < 64) {
        const u64 m = (bits & ((u64{1} << fractionBits) - 1)) | u64{1} << fractionBits;
        const int fraction = std::max(fractionBits - binaryExponent, 0);
        const u64 whole =
            binaryExponent >= fractionBits ? m << (binaryExponent - fractionBits) : m >> fraction;
        const u64 billionths = ((m & ((u64{1} << fraction) - 1)) << (9 - fraction)) * 1953125;
        const int digits = decimalDigits(whole);  // 13 or more
        if (digits >= 18)
            return {divideByPowerOf10(whole, digits - 18), digits - 18};
        const int decimals = 18 - digits;
        return {whole * powersOf10[std::size_t(decimals)] +
                    divideByPowerOf10(billionths, 9 - decimals),
                -decimals};
    }
    char text[maxFixedLength];
    const auto printed =
        std::to_chars(text, text + sizeof text, magnitude, std::chars_format::fixed, 0);
    u64 digits = 0;
    for (int i = 0; i < 18; ++i)
        digits = digits * 10 + u64(text[i] - '0');
    return {digits, int(printed.ptr - text) - 18};
}

// First rounding: the 18th digit decides.
Significand roundToSignificant(Leading cut)
{
    Significand s{cut.digits / 10 + roundsUp(cut.digits % 10, 5), cut.exponent + 1};
    if (s.digits == powersOf10[17]) {
        s.digits /= 10;
        ++s.exponent;
    }
    return s;
}

// Second rounding; digits past the 17th count as zeros.
Thousandths roundToThousandths(Significand s)
{
    const int dropped = -3 - s.exponent;
    if (dropped <= 0)
        return {s.digits, -dropped};
    if (dropped > 17)
        return {0, 0};
    const u64 unit = powersOf10[std::size_t(dropped)];
    const u64 kept = divideByPowerOf10(s.digits, dropped);
    return {kept + roundsUp(s.digits - kept * unit, unit / 2), 0};
}

// How far below a thousandths midpoint the 17-digit rounding still reaches, in units of
// 2^-64 thousandths, indexed by the number of digits of the whole thousandths (none for 0).
constexpr auto firstRoundingReach = [] {
    std::array<u64, 17> reach{};
    for (int n = 0; n < 17; ++n)
        reach[std::size_t(n)] = (u64{1} << 63) / pow10(17 - n);
    return reach;
}();

// The reach for the most digits the whole thousandths can have at a shift (below 2^(63-shift)).
constexpr auto firstRoundingReachBound = [] {
    std::array<u64, 65> bound{};
    for (int shift = 10; shift <= 64; ++shift) {
        const u64 largest = shift == 64 ? 0 : (u64{1} << (63 - shift)) - 1;
        const int digits = largest == 0 ? 0 : decimalDigits(largest);
        bound[std::size_t(shift)] = firstRoundingReach[std::size_t(digits)];
    }
    return bound;
}();

// Both roundings of m x 2^-shift < 2^43 (shift >= 10) in 64-bit arithmetic: the first can
// only carry a value up to the midpoint when it lies within half a 17-digit unit below it.
u64 fastThousandths(u64 m, int shift)
{
    u64 scaled = m * 1000;
    if (shift > 64) {  // below a quarter of a thousandth
        scaled = 0;
        shift = 64;
    }
    const u64 whole = scaled >> 1 >> (shift - 1);
    const u64 fraction = scaled << (64 - shift);
    constexpr u64 half = u64{1} << 63;
    bool up = roundsUp(fraction, half);
    // Counting the digits is slow, and only needed this close below the midpoint.
    if (!up && fraction >= half - firstRoundingReachBound[std::size_t(shift)]) {
        const int digits = whole == 0 ? 0 : decimalDigits(whole);
        up = roundsUp(fraction, half - firstRoundingReach[std::size_t(digits)]);
    }
    return whole + up;
}

constexpr auto digitPairs = [] {
    std::array<char, 200> pairs{};
    for (std::size_t i = 0; i < 100; ++i) {
        pairs[2 * i] = char('0' + i / 10);
        pairs[2 * i + 1] = char('0' + i % 10);
    }
    return pairs;
}();

// ".ddd" for each count of thousandths below 1000, so the decimals go down in one store.
constexpr auto decimalTexts = [] {
    std::array<std::array<char, 4>, 1000> texts{};
    for (std::size_t i = 0; i < 1000; ++i)
        texts[i] = {'.', char('0' + i / 100), char('0' + i / 10 % 10), char('0' + i % 10)};
    return texts;
}();

// Sign and integer below 1000, right-aligned in four characters: "  12", "-999".
constexpr auto integerTexts = [] {
    std::array<std::array<std::array<char, 4>, 1000>, 2> texts{};
    for (std::size_t negative = 0; negative < 2; ++negative) {
        for (std::size_t i = 0; i < 1000; ++i) {
            auto& text = texts[negative][i];
            std::size_t p = 4;
            std::size_t n = i;
            do
                text[--p] = char('0' + n % 10);
            while ((n /= 10) != 0);
            if (negative)
                text[--p] = '-';
            while (p > 0)
                text[--p] = ' ';
        }
    }
    return texts;
}();

// One fixed-size fill pads any field up to this width (the file's widest is 26) with two
// vector stores; wider fields take the digit loop.
constexpr int padStore = 32;

static_assert(std::endian::native == std::endian::little, "writeOneWord builds text in a word");

// Below 1000 the whole text is one right-aligned 8-byte word, "  -1.250": one store, no
// branches. A field under 8 characters takes the word shifted past its leading spaces.
char* writeOneWord(char* out, bool negative, unsigned whole, unsigned decimals, int width)
{
    std::uint32_t integer, fraction;
    std::memcpy(&integer, integerTexts[negative][whole].data(), 4);
    std::memcpy(&fraction, decimalTexts[decimals].data(), 4);
    const u64 word = integer | u64{fraction} << 32;

    const int length = 5 + negative + (whole >= 10) + (whole >= 100);
    const int padded = std::max(width, length);
    const int cut = std::max(8 - padded, 0);
    const u64 shown = word >> (8 * cut);
    std::memset(out, ' ', padStore);
    std::memcpy(out + padded - 8 + cut, &shown, 8);
    return out + padded;
}

// Text of `whole`.`decimals`, in at least `width` characters.
[[gnu::noinline]] char* writeDigitLoop(char* out, bool negative, u64 whole, unsigned decimals,
                                       int width)
{
    const int padded = std::max(width, negative + decimalDigits(whole) + 4);
    std::memset(out, ' ', std::size_t(padded));
    char* const end = out + padded;
    char* p = end - 4;
    std::memcpy(p, decimalTexts[decimals].data(), 4);
    for (; whole >= 100; whole /= 100) {
        p -= 2;
        std::memcpy(p, &digitPairs[2 * (whole % 100)], 2);
    }
    if (whole >= 10) {
        p -= 2;
        std::memcpy(p, &digitPairs[2 * whole], 2);
    } else {
        *--p = char('0' + whole);
    }
    if (negative)
        p[-1] = '-';
    return end;
}

// Text of t thousandths (t < 2^53), in at least `width` characters.
char* writeThousandths(char* out, bool negative, u64 t, int width)
{
    const u64 whole = t / 1000;
    const auto decimals = unsigned(t % 1000);
    if (whole < 1000 && width <= padStore)
        return writeOneWord(out, negative, unsigned(whole), decimals, width);
    return writeDigitLoop(out, negative, whole, decimals, width);
}

char* writePadded(char* out, bool negative, std::string_view body, int width)
{
    const int pad = width - int(body.size()) - negative;
    if (pad > 0) {
        std::memset(out, ' ', std::size_t(pad));
        out += pad;
    }
    if (negative)
        *out++ = '-';
    std::memcpy(out, body.data(), body.size());
    return out + body.size();
}

// Infinity, NaN, and magnitudes from 2^43 up: exact digits, then both roundings.
[[gnu::noinline]] char* writeExact(char* out, double x, int width)
{
    const bool negative = std::signbit(x);
    if (!std::isfinite(x))
        return writePadded(out, negative, std::isinf(x) ? "inf" : "nan", width);

    const Thousandths t = roundToThousandths(roundToSignificant(leadingDigits(std::fabs(x))));
    // Up to about 2^54 the thousandths fit in 64 bits, zeros and all.
    if (t.zeros < 20 && t.count <= ~u64{0} / powersOf10[std::size_t(t.zeros)]) {
        const u64 count = t.count * powersOf10[std::size_t(t.zeros)];
        return writeDigitLoop(out, negative, count / 1000, unsigned(count % 1000), width);
    }
    char text[maxFixedLength];
    const int count = int(std::to_chars(text, text + sizeof text, t.count).ptr - text);
    std::memset(text + count, '0', std::size_t(t.zeros));
    const int integer = count + t.zeros - 3;  // 13 digits or more from 2^43 up
    std::memmove(text + integer + 1, text + integer, 3);
    text[integer] = '.';
    return writePadded(out, negative, {text, std::size_t(integer + 4)}, width);
}

}  // namespace

char* writeFixed(char* out, double x, int width)
{
    const u64 bits = std::bit_cast<u64>(x);
    const int biased = int(bits >> fractionBits & exponentMask);
    if (biased >= exponentBias + fastLimit)
        return writeExact(out, x, width);

    // Denormals and zeros come out as 0 whatever their significand: their shift is over 64.
    const u64 m = (bits & ((u64{1} << fractionBits) - 1)) | u64{1} << fractionBits;
    const bool negative = (bits >> 63) & ((bits << 1) != 0);  // not for either zero
    // x = m x 2^(biased - bias - fractionBits)
    return writeThousandths(out, negative, fastThousandths(m, exponentBias + fractionBits - biased),
                            width);
}
