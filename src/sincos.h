#pragma once

#include <cstddef>

// Sines and cosines of angles 0 <= angle < 6.28, each correctly rounded: the double nearest
// the exact value, the same bits on every platform. Any of the arrays may alias none other.
void sinCos(const double* angles, std::size_t count, double* sines, double* cosines);

// The same with every exact product formed without FMA, as on a CPU that lacks it.
void sinCosWithoutFma(const double* angles, std::size_t count, double* sines, double* cosines);

struct SinCos {
    double sine;
    double cosine;
};

// The same for one angle by exact fixed-point arithmetic alone: the slow path sinCos falls
// back on when its fast estimate lies too near a rounding boundary.
SinCos exactSinCos(double angle);

// The fast path's estimates, sine = sineHi + sineLo and cosine = cosineHi + cosineLo, each
// within relativeError x |value| + absoluteError of the exact value.
struct SinCosEstimate {
    double sineHi, sineLo;
    double cosineHi, cosineLo;
    static constexpr double relativeError = 0x1p-68;
    static constexpr double absoluteError = 0x1p-132;
};
SinCosEstimate estimateSinCos(double angle);

// sin(k pi/1024) for 0 <= k <= 512 as the fast path's table holds it: hi the double nearest
// the exact value, lo the double nearest the rest.
struct TableSine {
    double hi;
    double lo;
};
TableSine tableSine(int k);
