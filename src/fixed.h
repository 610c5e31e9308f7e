#pragma once

#include <cstddef>

// Longest unpadded text of writeFixed: sign, 309 integer digits, point, three decimals.
inline constexpr std::size_t maxFixedLength = 1 + 309 + 1 + 3;

// Writes x with three decimals, right-aligned in at least `width` characters, rounded as
// the data file requires: the exact value to 17 significant digits, then that to three
// decimals, both halves away from zero. No '+'; '-' only for a non-zero negative value;
// infinity and NaN as "inf" and "nan" with their sign. `out` must have room for
// max(width, maxFixedLength) bytes; returns the end of the text.
char* writeFixed(char* out, double x, int width);
