// The sine and cosine of a build whose CMAKE_CXX_FLAGS ask for unsafe arithmetic, on every
// angle the writer passes for 1 to 2000 points, against MPFR: the build must have kept its
// arithmetic IEEE. Prints the first angle that differs, and how many do.
#include "sincos.h"
#include "torus.h"
#include "trig_reference.h"

#include <cstdio>
#include <vector>

int main()
{
    long wrong = 0, all = 0;
    std::vector<double> angles, sines, cosines;
    for (int n = 1; n <= 2000; ++n) {
        angles.clear();
        const double turn = 2.0 * pi;
        for (int i = 0; i < n; ++i)
            angles.push_back(i * (turn / n));
        sines.resize(angles.size());
        cosines.resize(angles.size());
        sinCos(angles.data(), angles.size(), sines.data(), cosines.data());
        for (std::size_t i = 0; i < angles.size(); ++i, ++all) {
            const ReferenceSinCos exact = referenceSinCos(angles[i]);
            if (sines[i] == exact.sine && cosines[i] == exact.cosine)
                continue;
            if (wrong++ == 0)
                std::printf("sinCos(%a) = %a, %a; MPFR: %a, %a\n", angles[i], sines[i], cosines[i],
                            exact.sine, exact.cosine);
        }
    }
    std::printf("%ld of %ld angles wrong\n", wrong, all);
    return wrong == 0 ? 0 : 1;
}
