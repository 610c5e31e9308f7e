#pragma once

#include <cstddef>
#include <cstdint>

// Longest unpadded text of writeFixed: sign, 309 integer digits, point, three decimals.
inline constexpr std::size_t maxFixedLength = 1 + 309 + 1 + 3;

// writeFixed pads a field up to this width with one fixed-size fill; a wider one takes a loop.
inline constexpr int fastFieldWidth = 32;

// writeFixedWords gives the texts of values below this magnitude: a sign and three integer
// digits fill half of a word.
inline constexpr int fixedWordsLimit = 1000;

// Writes x with three decimals, right-aligned in at least `width` characters, rounded as
// the data file requires: the exact value to 17 significant digits, then that to three
// decimals, both halves away from zero. No '+'; '-' only for a non-zero negative value;
// infinity and NaN as "inf" and "nan" with their sign. `out` must have room for
// max(width, maxFixedLength) bytes; returns the end of the text.
char* writeFixed(char* out, double x, int width);

// For each of `count` values below fixedWordsLimit: words[i] gets the text right-aligned
// behind spaces in 8 bytes (in memory order), as writeFixed(out, x, 8) writes it, and
// lengths[i] its length. Most values at once, in a vectorized loop; for the rest (larger
// values, those that round up to the limit, and those within 2^-32 thousandths of a rounding
// midpoint) lengths[i] is 0, and writeFixed gives their text.
void writeFixedWords(const double* values, std::size_t count, std::uint64_t* words, int* lengths);
