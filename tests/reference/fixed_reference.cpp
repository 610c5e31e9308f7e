#include "fixed_reference.h"

#include <algorithm>
#include <cmath>
#include <cstdio>

namespace {

// Keeps digits[0, keep), raised by one in the last kept place when digits[keep] is 5 or more.
void roundAt(std::string& digits, std::size_t keep)
{
    if (keep >= digits.size())
        return;
    const bool up = digits[keep] >= '5';
    std::fill(digits.begin() + std::ptrdiff_t(keep), digits.end(), '0');
    for (std::size_t i = keep; up && i-- > 0;) {
        if (digits[i] != '9') {
            ++digits[i];
            break;
        }
        digits[i] = '0';
    }
}

}  // namespace

std::string referenceFixed(double x)
{
    if (std::isnan(x))
        return std::signbit(x) ? "-nan" : "nan";
    if (std::isinf(x))
        return x < 0 ? "-inf" : "inf";

    // With as many decimals as the value has binary fraction digits, printf is exact.
    int exponent = 0;
    std::frexp(x, &exponent);
    const int decimals = std::max(53 - exponent, 1);
    std::string text(std::size_t(decimals) + 320, '\0');
    text.resize(
        std::size_t(std::snprintf(text.data(), text.size(), "%.*f", decimals, std::fabs(x))));

    // A leading zero takes the carry of a value like 999.9995.
    const std::size_t point = text.find('.');
    std::string digits = text.erase(point, 1).insert(0, 1, '0');
    const std::size_t integerDigits = point + 1;
    digits.resize(std::max(digits.size(), integerDigits + 4), '0');

    const std::size_t first = digits.find_first_not_of('0');
    if (first != std::string::npos)
        roundAt(digits, first + 17);
    roundAt(digits, integerDigits + 3);

    std::string integer = digits.substr(0, integerDigits);
    integer.erase(0, std::min(integer.find_first_not_of('0'), integer.size() - 1));
    const bool negative = x < 0;
    return (negative ? "-" : "") + integer + "." + digits.substr(integerDigits, 3);
}

std::string referenceFixed(double x, int width)
{
    const std::string text = referenceFixed(x);
    return std::string(std::size_t(std::max(width - int(text.size()), 0)), ' ') + text;
}
