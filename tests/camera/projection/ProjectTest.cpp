#include <gtest/gtest.h>
#include <orbitview/camera/Camera.h>

#include <bit>
#include <cmath>
#include <cstring>
#include <limits>

#include "BitEquality.h"
#include "support/Numbers.h"

namespace orbitview {
namespace {

using testing::sameBits;

using orbitview::testing::inf;

Camera lookAtCamera() { return Camera(Vec3(0, 0, 5), Vec3(0, 0, 0), Vec3(0, 2, 0)); }

// Rows (32, 0, -20, 128), (0, 32, -20, 96), (0, 0, 0, 8), (0, 0, -1, 8); the eye is at (1, 2, 8).
Camera imagePlaneCamera() {
    return Camera(Vec3(1, 2, 8), Vec3(-4, -3, 0), Vec3(0.25, 0, 0), Vec3(0, 0.25, 0), 40, 40);
}

Camera parallelCamera() {
    return Camera(Vec3(-4, -3, 1), Vec3(0.25, 0, 0), Vec3(0, 0.25, 0), Vec3(0.5, 0.25, 1), 32, 24,
                  parallelProjection);
}

struct KnownProjection {
    const char* name;
    Camera (*camera)();
    Vec3 point;
    ImagePoint expected;
};

class ProjectKnownPoints : public ::testing::TestWithParam<KnownProjection> {};

TEST_P(ProjectKnownPoints, GivesExactImagePoint) {
    const KnownProjection& c = GetParam();
    EXPECT_TRUE(sameBits(c.camera().project(c.point), c.expected));
}

INSTANTIATE_TEST_SUITE_P(
    Cameras, ProjectKnownPoints,
    ::testing::Values(
        KnownProjection{"lookAtAhead", lookAtCamera, {1, 0, -5}, {0.5, 0, 10, 0.5}},
        KnownProjection{"lookAtTarget", lookAtCamera, {0, 0, 0}, {0, 0, 5, 1}},
        // 5 / 6 divided truly; multiplying by the reciprocal of 6 would give ...333.
        KnownProjection{
            "trueDivision", lookAtCamera, {1, 0, -1}, {0.8333333333333334, 0, 6, 5.0 / 6}},
        KnownProjection{"worldOrigin", imagePlaneCamera, {0, 0, 0}, {16, 12, 8, 1}},
        KnownProjection{"beyondImagePlane", imagePlaneCamera, {1, 2, -8}, {20, 20, 16, 0.5}},
        KnownProjection{"beforeImagePlane", imagePlaneCamera, {1, 2, 4}, {20, 20, 4, 2}},
        // Behind the eye the division still runs: the mirror image, negative zOverW.
        KnownProjection{"behindEye", imagePlaneCamera, {1, 2, 12}, {20, 20, -4, -2}},
        KnownProjection{"behindEyeOffAxis", imagePlaneCamera, {2, 2, 12}, {12, 20, -4, -2}},
        // On the eye plane wh is +0: off the eye the coordinates become infinite.
        KnownProjection{"eyePlane", imagePlaneCamera, {3, 1, 8}, {inf, -inf, 0, inf}},
        KnownProjection{"parallelBehindOrigin", parallelCamera, {-4.5, -3.25, 0}, {0, 0, 1, -1}},
        KnownProjection{"parallelFarCorner", parallelCamera, {4, 3, 1}, {32, 24, 1, 0}}),
    [](const auto& info) { return std::string(info.param.name); });

// A matrix with full mantissas, and results worked out independently in IEEE
// double arithmetic with every product and sum rounded on its own, each row
// summed from column 0 to column 3: a fused multiply-add, another summation
// order or a multiplication by 1 / wh changes at least one of these bits.
TEST(Project, RoundsEveryOperationInTheDefinedOrder) {
    Camera camera = lookAtCamera();
    const double rows[16] = {
        -0x1.0e97c68a0285bp+0, -0x1.0c25d87a18d16p+1, 0x1.cfabb3128abf8p-1,  -0x1.485e7251285d0p+1,
        0x1.b8eb069095700p-3,  -0x1.9c9a88a0359b8p-1, -0x1.5374f288ab1cfp+1, 0x1.6d7b2d271b080p-5,
        -0x1.63340db7bfc2cp+1, -0x1.97ae50bed8028p-2, -0x1.4a59dd68e5776p+1, -0x1.3a55188b19768p+1,
        -0x1.3d70a3d70a3d7p-2, 0x1.0a3d70a3d70a4p-1,  -0x1.947ae147ae148p-1, 0x1.9000000000000p+2};
    for (int i = 0; i < 16; ++i) camera.worldToImage.elements[i] = rows[i];

    const struct {
        Vec3 point;
        ImagePoint expected;
    } cases[] = {
        {{0x1.04fbb5953f48cp-1, 0x1.ca743687eb186p+0, 0x1.3bd04d2bcc158p-2},
         {-0x1.f0a9fb3e720a2p-1, -0x1.3e34598648626p-2, 0x1.b1e4825286089p+2,
          -0x1.963deddece1e1p-1}},
        {{-0x1.a7325fe69c3b0p-2, 0x1.e7af6b1c4c68cp+0, -0x1.d04ca138bf348p+0},
         {-0x1.c3853f7679ee7p-1, 0x1.77d34d2d54fccp-2, 0x1.19a618ee8ea44p+3, 0x1.30116a5fb2489p-2}},
        {{0x1.6f125b110bdf4p+0, -0x1.aee15394b34dcp-1, -0x1.6c48653acace2p+0},
         {-0x1.1c71250f339c8p-1, 0x1.7af8641eedaa5p-1, 0x1.9f7d96dcc8eb5p+2,
          -0x1.7ed82ff0eb72ep-2}},
        {{-0x1.876178b6ec4cep+0, -0x1.883aae7092facp-1, 0x1.43b6a0d74bdd4p+0},
         {0x1.5a2636cbe8cc2p-2, -0x1.22592bdffa162p-1, 0x1.54e759c54c562p+2,
          -0x1.c2804c36fdbddp-3}},
        {{-0x1.46efa9f2cf122p+0, 0x1.4e3bf92474e68p-2, 0x1.1c7eaa301850cp-1},
         {-0x1.c0601a439169ap-3, -0x1.3bddd7bcc2095p-2, 0x1.981b3705a734cp+2,
          -0x1.319b4c909e08fp-4}},
    };
    for (const auto& c : cases) {
        EXPECT_TRUE(sameBits(camera.project(c.point), c.expected))
            << "point " << c.point.x << ", " << c.point.y << ", " << c.point.z;
    }
}

// Whatever NaN the arithmetic makes (0 / 0 at the eye, a NaN coordinate with a
// payload and a sign), the result holds the one positive quiet NaN.
TEST(Project, NaNResultsAreThePositiveQuietNaN) {
    const double nan = std::numeric_limits<double>::quiet_NaN();
    const double negativeNaNWithPayload = std::bit_cast<double>(0xfff4000000000123ull);
    EXPECT_TRUE(sameBits(imagePlaneCamera().project(Vec3(1, 2, 8)), {nan, nan, 0, inf}));
    EXPECT_TRUE(sameBits(imagePlaneCamera().project(Vec3(0, 0, negativeNaNWithPayload)),
                         {nan, nan, nan, nan}));
}

}  // namespace
}  // namespace orbitview
