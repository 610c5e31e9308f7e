// The end-to-end fixtures, rendered anew from the file's layout rules with independent parts:
// MPFR's correctly rounded sines and cosines and the slow exact number format. A fixture that
// passes here holds the right bytes, whatever made it.
#include "extrusion_file.h"
#include "fixed_reference.h"
#include "support.h"
#include "trig_reference.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <cstdio>
#include <limits>
#include <string>

namespace {

const std::string crossSectionLabel = "crossSection\x82\xCC\x83\x66\x81\x5B\x83\x5E\x81\x40\x81\x40"
                                      "x       z\r\n";
const std::string spineLabel = "spine\x82\xCC\x83\x66\x81\x5B\x83\x5E           "
                               "x       y       z\r\n";

std::string render(std::int32_t tube, std::int32_t ring, double ringRadius)
{
    const double spineRadius = ringRadius - 1.0;
    std::string file = crossSectionLabel;
    for (std::int32_t i = 0; i < tube; ++i) {
        const auto [sine, cosine] = referenceSinCos(i * (2.0 * 3.14 / tube));
        file += referenceFixed(cosine, 26) + "  " + referenceFixed(sine, 6) + ",  \r\n";
    }
    file += referenceFixed(1.0, 26) + "  " + referenceFixed(0.0, 6) + "  \r\n\r\n";
    file += spineLabel;
    for (std::int32_t i = 0; i < ring; ++i) {
        const auto [sine, cosine] = referenceSinCos(i * (2.0 * 3.14 / ring));
        file += referenceFixed(cosine * spineRadius, 26) + "  " +
                referenceFixed(sine * spineRadius, 6) + "  " + referenceFixed(0.0, 6) + ",  \r\n";
    }
    file += referenceFixed(spineRadius, 26) + "  " + referenceFixed(0.0, 6) + "  " +
            referenceFixed(0.0, 6) + "  \r\n";
    return file;
}

// A NaN's sign is the CPU's choice (0 x inf is -nan on x86, nan elsewhere); either is right.
std::string anyNanSign(std::string text)
{
    for (std::size_t at; (at = text.find("-nan")) != std::string::npos;)
        text[at] = ' ';
    return text;
}

struct Fixture {
    const char* file;
    std::int32_t tube;
    std::int32_t ring;
    double ringRadius;
};

// The answers each fixture's test gives, as the reader must take them.
TEST(Fixtures, MatchAnIndependentRendering)
{
    const Fixture fixtures[] = {
        {"worked-example.txt", 4, 4, 2.0},
        {"defaults.txt", 24, 24, 5.0},
        {"no-points.txt", 0, -2147483647 - 1, 2.0},
        {"split-answer.txt", 4, 24, 0.5},
        {"one-point-and-tie.txt", 1, 4, 2.0625},
        {"infinite-radius.txt", 4, 4, std::numeric_limits<double>::infinity()},
        {"wide-spine.txt", 4, 4, 12.0},
        {"tube-skipped.txt", 24, 7, 3.0},
        {"radius-1e12.txt", 6, 6, 1e12},
        {"radius-1e15.txt", 9, 9, 1e15},
    };
    for (const Fixture& f : fixtures)
        EXPECT_EQ(anyNanSign(render(f.tube, f.ring, f.ringRadius)),
                  anyNanSign(slurp(std::string(E2E_DIR "/") + f.file)))
            << f.file;
}

// Files large enough to be made by two threads in many chunks, at radii whose numbers take
// each path of the formatter: short texts, long ones, and from 2^43 up.
TEST(Fixtures, LargeFilesMatchTheRendering)
{
    struct Torus {
        std::int32_t tube;
        std::int32_t ring;
        double ringRadius;
    };
    for (const Torus t : {Torus{150'000, 120'001, 5.0}, Torus{70'001, 130'000, 2e5},
                          Torus{100'000, 100'000, 1e15}}) {
        const std::string path = testing::TempDir() + "large-torusdata.txt";
        ASSERT_FALSE(writeExtrusionData({t.tube, t.ring, t.ringRadius}, path.c_str()));
        EXPECT_TRUE(anyNanSign(render(t.tube, t.ring, t.ringRadius)) == anyNanSign(slurp(path)))
            << t.tube << " " << t.ring << " " << t.ringRadius;
        std::remove(path.c_str());
    }
}

}  // namespace
