#pragma once

// What the tests reach of fixed.cpp besides its header: the paths a build or a CPU may not take.
#include <cstddef>
#include <cstdint>

// The exact decimal digits of x, a whole double of at least 1 (a finite one), as
// to_chars(fixed, 0) writes them: our own, for libraries without a floating to_chars. `out`
// must have room for 309 bytes; returns the end of the text.
char* writeWholeNumber(char* out, double x);

// writeFixedWords by its portable loop alone, as on a CPU without AVX2.
void writeFixedWordsPortable(const double* values, std::size_t count, std::uint64_t* words,
                             int* lengths);
