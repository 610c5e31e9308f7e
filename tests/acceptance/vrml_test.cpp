// The generator's file, made into a scene by torus2wrl and loaded by a real VRML97
// implementation (Coin3D): its Extrusion must sweep the torus that was asked for.
#include <Inventor/SbBox3f.h>
#include <Inventor/SbViewportRegion.h>
#include <Inventor/SoDB.h>
#include <Inventor/SoInput.h>
#include <Inventor/VRMLnodes/SoVRMLExtrusion.h>
#include <Inventor/actions/SoCallbackAction.h>
#include <Inventor/actions/SoGetBoundingBoxAction.h>
#include <Inventor/nodes/SoSeparator.h>

#include "support.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <string>

namespace {

struct Torus {
    const char* name;
    int tube;
    int ring;
    const char* radius;
};

void PrintTo(const Torus& t, std::ostream* os)
{
    *os << t.tube << ", " << t.ring << ", " << t.radius;
}

class Scene : public InFreshFolder, public ::testing::WithParamInterface<Torus> {
protected:
    static void SetUpTestSuite() { SoDB::init(); }
    static void TearDownTestSuite() { SoDB::finish(); }
};

TEST_P(Scene, ExtrusionSweepsTheAskedTorus)
{
    const Torus torus = GetParam();
    const std::string command = "cd '" + dir.string() + "' && printf '%s\\n%s\\n%s\\n' " +
                                std::to_string(torus.tube) + " " + std::to_string(torus.ring) +
                                " " + torus.radius +
                                " | '" TORUSDATA "' >/dev/null && '" TORUS2WRL "'";
    ASSERT_EQ(0, std::system(command.c_str())) << command;

    SoInput input;
    ASSERT_TRUE(input.openFile((dir / "torus.wrl").c_str()));
    SoSeparator* root = SoDB::readAll(&input);
    ASSERT_NE(nullptr, root);
    root->ref();

    // Counts what the Extrusion really generates (the count action only estimates).
    int triangles = 0;
    SoCallbackAction generate;
    generate.addTriangleCallback(
        SoVRMLExtrusion::getClassTypeId(),
        [](void* counter, SoCallbackAction*, const SoPrimitiveVertex*, const SoPrimitiveVertex*,
           const SoPrimitiveVertex*) { ++*static_cast<int*>(counter); },
        &triangles);
    generate.apply(root);
    EXPECT_EQ(2 * torus.tube * torus.ring, triangles);

    SoGetBoundingBoxAction bounds(SbViewportRegion(640, 480));
    bounds.apply(root);
    float xmin, ymin, zmin, xmax, ymax, zmax;
    bounds.getBoundingBox().getBounds(xmin, ymin, zmin, xmax, ymax, zmax);
    const double radius = std::atof(torus.radius);
    // The outer edge lies at the radius where the ring starts (x), about it elsewhere (the
    // circle constant is 3.14 and the ring a polygon), and one unit either side of its plane.
    EXPECT_NEAR(radius, xmax, 0.003);
    EXPECT_GT(xmin, -radius - 0.01);
    EXPECT_LT(ymax, radius + 0.01);
    EXPECT_GT(ymin, -radius - 0.01);
    EXPECT_NEAR(1.0, zmax, 0.003);
    EXPECT_NEAR(-1.0, zmin, 0.003);
    root->unref();
}

INSTANTIATE_TEST_SUITE_P(AnswerSets, Scene,
                         ::testing::Values(Torus{"Defaults", 24, 24, "5"},
                                           Torus{"WorkedExample", 4, 4, "2"},
                                           Torus{"ManyPoints", 200, 300, "7"},
                                           Torus{"RadiusBelowTwo", 24, 24, "1.5"}),
                         [](const auto& info) { return std::string(info.param.name); });

}  // namespace
