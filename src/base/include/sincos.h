#pragma once

#include <cstddef>

// The end of the angles whose sines and cosines are proved: a full turn of the program's
// circle, 2 x 3.14.
inline constexpr double angleLimit = 6.28;

// Sines and cosines of angles 0 <= angle <= angleLimit, each correctly rounded: the double
// nearest the exact value, the same bits on every platform; of any other angle (a negative
// one, a larger one, an infinity, a NaN) both are NaN. Any of the arrays may alias none other.
void sinCos(const double* angles, std::size_t count, double* sines, double* cosines);
