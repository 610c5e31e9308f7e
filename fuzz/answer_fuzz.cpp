// Arbitrary bytes as the three answers in turn. Each read either fails having taken at most
// white space and a sign or point, or takes exactly a number and reads it as an independent
// conversion of the same text does, taking as much of it.
#include "answer.h"

#include <algorithm>
#include <bit>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <optional>
#include <string>
#include <string_view>

namespace {

void require(bool condition, const char* what, std::string_view consumed)
{
    if (!condition) {
        std::fprintf(stderr, "%s after \"%.*s\"\n", what, int(consumed.size()), consumed.data());
        std::abort();
    }
}

bool isDigit(char c) { return c >= '0' && c <= '9'; }

std::string_view skipSpace(std::string_view s)
{
    while (!s.empty() && (s[0] == ' ' || (s[0] >= '\t' && s[0] <= '\r')))
        s.remove_prefix(1);
    return s;
}

std::size_t sign(std::string_view s) { return !s.empty() && (s[0] == '+' || s[0] == '-'); }

std::size_t digits(std::string_view s, std::size_t from)
{
    std::size_t n = 0;
    while (from + n < s.size() && isDigit(s[from + n]))
        ++n;
    return n;
}

// Reads with a fresh Input over what is left; returns the rest it leaves.
template <class Read>
std::string_view readOne(std::string_view text, Read read, std::string_view& consumed)
{
    Input in(text);
    const auto value = read(in);
    std::size_t left = 0;
    while (in.get() >= 0)
        ++left;
    consumed = text.substr(0, text.size() - left);
    read.check(value, skipSpace(consumed), text.substr(consumed.size()));
    return text.substr(consumed.size());
}

struct ReadInt {
    std::optional<std::int32_t> operator()(Input& in) const { return readInt32(in); }
    void check(std::optional<std::int32_t> value, std::string_view number,
               std::string_view rest) const
    {
        const std::size_t s = sign(number);
        const std::size_t n = digits(number, s);
        require(!(!rest.empty() && isDigit(rest[0])), "int stopped before a digit", number);
        if (!value) {
            require(n == 0 && number.size() == s, "failed int took more than a sign", number);
            return;
        }
        require(n > 0 && s + n == number.size(), "int took more than a number", number);
        // Least significant digit first: another way round to the same wrap-around.
        std::uint32_t expected = 0, power = 1;
        for (std::size_t i = number.size(); i-- > s; power *= 10)
            expected += std::uint32_t(number[i] - '0') * power;
        if (number[0] == '-')
            expected = 0u - expected;
        require(std::uint32_t(*value) == expected, "int value", number);
    }
};

struct ReadDouble {
    std::optional<double> operator()(Input& in) const { return readDouble(in); }
    // strtod takes the same number from the same text, and so the same length of it, but
    // for the forms it has and we do not (inf, nan, hexadecimal) and an exponent marker
    // without digits, which we take and it leaves.
    void check(std::optional<double> value, std::string_view number, std::string_view rest) const
    {
        const std::string text = std::string(number) + std::string(rest);
        char* end = nullptr;
        const double expected = std::strtod(text.c_str(), &end);
        const std::string_view taken(text.c_str(), std::size_t(end - text.c_str()));
        const bool libraryOnlyForm = taken.find_first_of("xXiInN") != std::string_view::npos;
        if (!value) {
            const std::size_t s = sign(number);
            require(number.size() - s <= 1 && digits(number, s) == 0, "failed double took a number",
                    number);
            require(taken.empty() || libraryOnlyForm, "failed double where strtod read one",
                    number);
            return;
        }
        if (libraryOnlyForm) {
            require(number.size() == sign(number) + 1 && number.back() == '0',
                    "hexadecimal double not read as its leading 0", number);
            return;
        }
        std::string_view extra = number.substr(std::min(taken.size(), number.size()));
        if (!extra.empty() && (extra[0] == 'e' || extra[0] == 'E'))
            extra.remove_prefix(1 + sign(extra.substr(1)));
        require(number.starts_with(taken) && extra.empty(), "double length differs from strtod",
                number);
        require(std::bit_cast<std::uint64_t>(expected) == std::bit_cast<std::uint64_t>(*value),
                "double value differs from strtod", number);
    }
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    std::string_view text(reinterpret_cast<const char*>(data), size), consumed;
    text = readOne(text, ReadInt{}, consumed);
    text = readOne(text, ReadInt{}, consumed);
    readOne(text, ReadDouble{}, consumed);
    return 0;
}
