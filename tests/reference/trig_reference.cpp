#include "trig_reference.h"

#include <mpfr.h>

ReferenceSinCos referenceSinCos(double x)
{
    // 53 bits, so each result is rounded once, to a double (none of ours is denormal).
    mpfr_t angle, sine, cosine;
    mpfr_inits2(53, angle, sine, cosine, static_cast<mpfr_ptr>(nullptr));
    mpfr_set_d(angle, x, MPFR_RNDN);
    mpfr_sin_cos(sine, cosine, angle, MPFR_RNDN);
    const ReferenceSinCos result{mpfr_get_d(sine, MPFR_RNDN), mpfr_get_d(cosine, MPFR_RNDN)};
    mpfr_clears(angle, sine, cosine, static_cast<mpfr_ptr>(nullptr));
    return result;
}
