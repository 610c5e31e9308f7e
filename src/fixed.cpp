#include "fixed.h"

#include <algorithm>
#include <array>
#include <bit>
#include <charconv>
#include <cstdint>
#include <cstring>
#include <string_view>

namespace {

using u64 = std::uint64_t;

constexpr u64 pow10(int n)
{
    u64 p = 1;
    while (n-- > 0)
        p *= 10;
    return p;
}

constexpr int decimalDigits(u64 n)
{
    int digits = 0;
    for (; n != 0; n /= 10)
        ++digits;
    return digits;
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

// First rounding, cut after the 18th digit. to_chars prints any double exactly when asked
// for 767 significant digits, which printf does not promise on every platform.
Significand roundToSignificant(double magnitude)
{
    char text[800];
    const auto printed = std::to_chars(text, text + sizeof text, magnitude,
                                       std::chars_format::scientific, 767);
    u64 first18 = u64(text[0] - '0');
    for (int i = 2; i < 19; ++i)
        first18 = first18 * 10 + u64(text[i] - '0');
    const char* e = std::find(text, printed.ptr, 'e') + 1;
    int exponent = 0;
    std::from_chars(e + (*e == '+'), printed.ptr, exponent);

    Significand s{first18 / 10 + roundsUp(first18 % 10, 5), exponent - 16};
    if (s.digits == pow10(17)) {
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
    const u64 unit = pow10(dropped);
    return {s.digits / unit + roundsUp(s.digits % unit, unit / 2), 0};
}

// How far below a thousandths midpoint the 17-digit rounding still reaches, in units of
// 2^-64 thousandths, indexed by the number of integer digits of the thousandths.
constexpr auto firstRoundingReach = [] {
    std::array<u64, 17> reach{};
    for (int n = 0; n < 17; ++n)
        reach[n] = (u64{1} << 63) / pow10(17 - n);
    return reach;
}();

// Both roundings of m x 2^-shift < 2^43 in 64-bit arithmetic: the first can only carry a
// value up to the midpoint when it lies within half a 17-digit unit below it.
u64 fastThousandths(u64 m, int shift)
{
    if (shift > 64)
        return 0;  // below a quarter of a thousandth
    const u64 scaled = m * 1000;
    const u64 whole = shift == 64 ? 0 : scaled >> shift;
    const u64 fraction = scaled << (64 - shift);
    return whole + roundsUp(fraction, (u64{1} << 63) - firstRoundingReach[decimalDigits(whole)]);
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

// The thousandths as "integer.ddd", at least "0.ddd".
char* writeThousandths(char* out, bool negative, Thousandths t, int width)
{
    char text[maxFixedLength];
    char digits[20];
    const auto printed = std::to_chars(digits, digits + sizeof digits, t.count);
    const int count = int(printed.ptr - digits);
    const int total = count + t.zeros;
    const int leading = std::max(4 - total, 0);
    const int integer = leading + total - 3;

    char* p = text;
    std::memset(p, '0', std::size_t(leading));
    std::memcpy(p + leading, digits, std::size_t(count));
    std::memset(p + leading + count, '0', std::size_t(t.zeros));
    std::memmove(p + integer + 1, p + integer, 3);
    p[integer] = '.';
    return writePadded(out, negative, {text, std::size_t(integer + 4)}, width);
}

}  // namespace

char* writeFixed(char* out, double x, int width)
{
    const u64 bits = std::bit_cast<u64>(x);
    const bool signBit = bits >> 63 != 0;
    const int biased = int(bits >> 52 & 0x7FF);
    const u64 fraction = bits & ((u64{1} << 52) - 1);

    if (biased == 0x7FF)
        return writePadded(out, signBit, fraction == 0 ? "inf" : "nan", width);

    Thousandths t;
    if (biased < 1023 + 43) {
        const u64 m = biased == 0 ? fraction : fraction | u64{1} << 52;
        t = {fastThousandths(m, biased == 0 ? 1074 : 1075 - biased), 0};
    } else {
        t = roundToThousandths(roundToSignificant(signBit ? -x : x));
    }
    return writeThousandths(out, signBit && (bits << 1) != 0, t, width);
}
