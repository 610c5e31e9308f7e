// Arbitrary doubles and widths: the formatter must match the slow exact reference.
#include "fixed.h"
#include "fixed_reference.h"

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    double x;
    if (size < sizeof x)
        return 0;
    std::memcpy(&x, data, sizeof x);
    const int width = size > sizeof x ? data[sizeof x] % 40 : 26;

    const std::string expected = referenceFixed(x, width);
    char buffer[maxFixedLength + 64];
    const std::string got(buffer, writeFixed(buffer, x, width));
    if (got != expected) {
        std::fprintf(stderr, "%a in %d: got \"%s\", expected \"%s\"\n", x, width, got.c_str(),
                     expected.c_str());
        std::abort();
    }
    return 0;
}
