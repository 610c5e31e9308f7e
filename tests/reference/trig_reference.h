#pragma once

// Sine and cosine of x, each the double nearest the exact value: MPFR, rounded to nearest.
struct ReferenceSinCos {
    double sine;
    double cosine;
};
ReferenceSinCos referenceSinCos(double x);
