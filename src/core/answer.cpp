#include "answer.h"

#include <algorithm>
#include <charconv>
#include <cstdlib>
#include <limits>

#ifndef TORUSDATA_FLOAT_FROM_CHARS
#error "TORUSDATA_FLOAT_FROM_CHARS comes from the build: 1 where from_chars gives a double"
#endif

Input::Input(Source source, void* context) : source_(source), context_(context) {}

Input::Input(std::string_view text)
    : start_(reinterpret_cast<const unsigned char*>(text.data())), pos_(start_),
      end_(pos_ + text.size())
{
}

bool Input::refill()
{
    const std::size_t n = ended_ || !source_ ? 0 : source_(context_, buffer_, sizeof buffer_);
    if (n == 0) {
        ended_ = true;
        return false;
    }
    base_ = consumed();
    ++fills_;
    start_ = pos_ = buffer_;
    end_ = buffer_ + n;
    return true;
}

namespace {

bool isDigit(int c) { return c >= '0' && c <= '9'; }

// Empty texts are views without a pointer: before the first fill there is no buffer.
std::string_view text(const unsigned char* begin, const unsigned char* end)
{
    return begin == end
               ? std::string_view()
               : std::string_view(reinterpret_cast<const char*>(begin), std::size_t(end - begin));
}

}  // namespace

std::string_view Input::since(std::uint64_t mark) const
{
    const auto back = std::min<std::uint64_t>(consumed() - mark, std::uint64_t(pos_ - start_));
    return text(pos_ - back, pos_);
}

std::string_view Input::nextWord() const
{
    const unsigned char* end = pos_;
    while (end != end_ && !isAnswerSpace(*end))
        ++end;
    return text(pos_, end);
}

namespace {

int skipSpace(Input& in)
{
    int c;
    do
        c = in.get();
    while (isAnswerSpace(c));
    return c;
}

// Enough digits to tell any decimal from every midpoint between doubles (those have at
// most 768 significant digits); later digits only matter as being zero or not.
constexpr int keptDigits = 800;

// Past this an exponent means infinity or zero whatever the digits.
constexpr long long exponentLimit = 1'000'000'000;

// Doubles lie between 4.9 x 10^-324 and 1.8 x 10^308: beyond 10^-400 and 10^400 a value is
// zero or infinity whatever its digits, and the exponent stays small for the library.
constexpr long long decimalRange = 400;

// The nearest double to digits x 10^exponent, digits without leading zeros.
double nearestDouble(const char* digits, int count, long long exponent)
{
    const long long magnitude = count + exponent;  // 10^(magnitude - 1) <= value < 10^magnitude
    if (count == 0 || magnitude < -decimalRange)
        return 0.0;
    if (magnitude > decimalRange)
        return std::numeric_limits<double>::infinity();
    char text[keptDigits + 32];  // the digits, a sticky digit, 'e', the exponent, a NUL
    char* end = std::copy_n(digits, count, text);
    *end++ = 'e';
    end = std::to_chars(end, text + sizeof text, exponent).ptr;
#if TORUSDATA_FLOAT_FROM_CHARS
    double value = 0.0;
    if (std::from_chars(text, end, value).ec == std::errc::result_out_of_range)
        value = magnitude > 0 ? std::numeric_limits<double>::infinity() : 0.0;
    return value;
#else
    // A library without a floating from_chars (WebAssembly's libc++): strtod rounds as
    // correctly in musl (wasi-libc) and glibc, and the text has no point for a locale to move.
    *end = '\0';
    return std::strtod(text, nullptr);
#endif
}

}  // namespace

std::optional<std::int32_t> readInt32(Input& in)
{
    int c = skipSpace(in);
    const bool negative = c == '-';
    if (c == '+' || c == '-')
        c = in.get();
    if (!isDigit(c)) {
        in.unget(c);
        return std::nullopt;
    }
    std::uint32_t value = 0;
    for (; isDigit(c); c = in.get())
        value = value * 10 + std::uint32_t(c - '0');
    in.unget(c);
    return static_cast<std::int32_t>(negative ? 0u - value : value);
}

std::optional<double> readDouble(Input& in)
{
    int c = skipSpace(in);
    const bool negative = c == '-';
    if (c == '+' || c == '-')
        c = in.get();

    char digits[keptDigits + 1];
    int count = 0;
    long long exponent = 0;
    bool sawDigit = false, sawPoint = false, inexact = false;
    for (;; c = in.get()) {
        if (c == '.' && !sawPoint) {
            sawPoint = true;
            continue;
        }
        if (!isDigit(c))
            break;
        sawDigit = true;
        if (count == 0 && c == '0') {
            exponent -= sawPoint;
        } else if (count < keptDigits) {
            digits[count++] = char(c);
            exponent -= sawPoint;
        } else {
            exponent += !sawPoint;
            inexact |= c != '0';
        }
    }
    if (!sawDigit) {
        in.unget(c);
        return std::nullopt;
    }
    if (inexact) {
        // Stands for the dropped non-zero tail: the value stays between the same midpoints.
        digits[count++] = '1';
        --exponent;
    }

    if (c == 'e' || c == 'E') {
        c = in.get();
        const bool negativeExponent = c == '-';
        if (c == '+' || c == '-')
            c = in.get();
        long long e = 0;
        for (; isDigit(c); c = in.get())
            e = std::min(e * 10 + (c - '0'), exponentLimit);
        exponent += negativeExponent ? -e : e;
    }
    in.unget(c);

    const double value = nearestDouble(digits, count, exponent);
    return negative ? -value : value;
}
