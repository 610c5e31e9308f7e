#pragma once

// The two paths of sinCos one at a time, and the table they share, for the tests.

struct SinCos {
    double sine;
    double cosine;
};

// The sine and cosine of one angle by exact fixed-point arithmetic alone: the slow path sinCos
// falls back on when its fast estimate lies too near a rounding boundary.
SinCos exactSinCos(double angle);

// The fast path's estimates, sine = sineHi + sineLo and cosine = cosineHi + cosineLo, each
// within relativeError x |value| + absoluteError of the exact value (proofs/README.md).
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
