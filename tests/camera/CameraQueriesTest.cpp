/*
 * Checks border planes and the GL projection against values worked out by hand. Two fixed cameras
 * share a 10 by 7.5 window whose pixel step is 1/64, a power of two, so that planes come out exact
 * and can be compared without a tolerance. Tables of cases run over sides inside and outside the
 * range, points on the clip range, and sizes or depths that give non-finite output; single tests
 * cover extreme, zero and unset image sizes.
 */
#include <array>
#include <climits>
#include <cmath>
#include <cstdint>

#include "CameraTestSupport.h"

namespace orbitview::test {
namespace {

// Up to rounding, the look-at camera at (0, 0, 5) after setFieldOfView(640, 480, 90).
Camera centralCamera() {
    // 640 / 64 = 10 wide and 480 / 64 = 7.5 high, centred on the z axis; half the width, 5, equals
    // the eye's distance, which makes the 90 degrees.
    return Camera(Vec3(0, 0, 5), Vec3(-5, -3.75, 0), Vec3(1.0 / 64, 0, 0), Vec3(0, 1.0 / 64, 0),
                  640, 480);
}

Camera wideParallelCamera() {
    return Camera(Vec3(-5, -3.75, 0), Vec3(1.0 / 64, 0, 0), Vec3(0, 1.0 / 64, 0), Vec3(0, 0, 1),
                  640, 480, parallelProjection);
}

double valueAt(const Plane& plane, const Vec3& p) { return plane.normal.dot(p) + plane.d; }

bool samePlane(const Plane& a, const Plane& b) {
    return sameValue(a.normal.x, b.normal.x) && sameValue(a.normal.y, b.normal.y) &&
           sameValue(a.normal.z, b.normal.z) && sameValue(a.d, b.d);
}

struct BorderCase {
    bool parallel;
    std::int32_t side;
    Plane expected;
};

class BorderPlanes : public ::testing::TestWithParam<BorderCase> {};

TEST_P(BorderPlanes, AreTheExactRowCombinations) {
    const BorderCase& c = GetParam();
    const Camera camera = c.parallel ? wideParallelCamera() : centralCamera();
    const Plane plane = camera.borderPlane(c.side);
    EXPECT_TRUE(samePlane(plane, c.expected))
        << "normal (" << plane.normal.x << ", " << plane.normal.y << ", " << plane.normal.z
        << "), d " << plane.d;
    if (!c.parallel) {
        // Each perspective plane passes through the eye, and the world origin, in the middle of
        // the image, is inside all of them.
        EXPECT_EQ(valueAt(plane, camera.eye), 0.0);
        EXPECT_GT(valueAt(plane, Vec3(0, 0, 0)), 0.0);
    }
}

// A point (px, py, pz) has wh = 5 - pz and xh = 320 px + 320 wh = 320 px - 320 pz + 1600, which is
// side 0. Side 1 is 640 wh - xh = -320 px - 320 pz + 1600. Sides outside 0..3 are expected to give
// this left plane.
const Plane left{Vec3(320, 0, -320), 1600};
INSTANTIATE_TEST_SUITE_P(Camera, BorderPlanes,
                         ::testing::Values(BorderCase{false, 0, left},
                                           BorderCase{false, 1, {Vec3(-320, 0, -320), 1600}},
                                           BorderCase{false, 2, {Vec3(0, 320, -240), 1200}},
                                           BorderCase{false, 3, {Vec3(0, -320, -240), 1200}},
                                           BorderCase{false, 4, left}, BorderCase{false, -1, left},
                                           BorderCase{false, INT32_MIN, left},
                                           BorderCase{false, INT32_MAX, left},
                                           BorderCase{true, 0, {Vec3(64, 0, 0), 320}},
                                           BorderCase{true, 1, {Vec3(-64, 0, 0), 320}}));

// The size is negated without overflow: for INT32_MIN the offset is +2^31, which is exact
// in a double. (In the sanitizer build, an int negation here aborts the test.)
TEST(Camera, BorderPlaneOfTheMostNegativeSizeIsExact) {
    Camera camera = centralCamera();
    // The corner 0, 0 leaves the matrix rows as they were. Side 1 is then -b (5 - pz) - xh, with b
    // + 320 as its z coefficient and -5b - 1600 as its constant.
    camera.setSubWindow(INT32_MIN, INT32_MIN, 0, 0);
    const double b = 2147483648.0;
    EXPECT_TRUE(samePlane(camera.borderPlane(1), Plane{Vec3(-320, 0, b + 320), -1600 - 5 * b}));
    EXPECT_TRUE(samePlane(camera.borderPlane(3), Plane{Vec3(0, -320, b + 240), -1200 - 5 * b}));
}

// For a zero size the offset is +0.0, as the integer negation gives it: every product with it
// is then +0 and -1 * 0 - (+0) keeps the negative sign.
TEST(Camera, BorderPlaneOfAZeroSizeKeepsNegativeZeros) {
    Camera camera = centralCamera();
    camera.width = 0;
    camera.height = 0;
    for (double& e : camera.worldToImage.elements) e = 0.0;
    for (std::int32_t side : {1, 3}) {
        const Plane plane = camera.borderPlane(side);
        // samePlane takes both zeros as equal, so the sign bits are read directly. An offset of
        // -0.0 would give -0 - (-0) = +0 and fail.
        EXPECT_TRUE(std::signbit(plane.normal.x) && std::signbit(plane.normal.y) &&
                    std::signbit(plane.normal.z) && std::signbit(plane.d))
            << "side " << side;
    }
}

// Exact, except that 305/99 arrives as -200/99 + (101/99) * 5, each step rounded, two units
// in the last place below the double nearest 305/99.
TEST(Camera, GLProjectionHasTheExpectedElements) {
    std::array<double, 16> out;
    centralCamera().toGLProjection(out.data(), 1.0, 100.0);
    // Column by column: 4/3 is 640 / 480, -101/99 is -(far + near) / (far - near), and the last
    // column accounts for the eye standing at z = 5.
    const std::array<double, 16> expected = {
        1, 0, 0, 0, 0, 4.0 / 3, 0, 0, 0, 0, -101.0 / 99, -1, 0, 0, 0x1.8a57eb50295f9p+1, 5};
    for (int i = 0; i < 16; ++i) {
        EXPECT_TRUE(sameValue(out[i], expected[i])) << "index " << i << ": " << out[i];
    }
    // The hexadecimal literal above pins the rounding; this compares the same element with the
    // mathematical value.
    EXPECT_TRUE(closeTo(out[14], 305.0 / 99));
}

// The column-major matrix applied to the column (p, 1).
Row clipOf(const std::array<double, 16>& m, const Vec3& p) {
    Row clip;
    for (int r = 0; r < 4; ++r) {
        clip[r] = ((m[r] * p.x + m[4 + r] * p.y) + m[8 + r] * p.z) + m[12 + r];
    }
    return clip;
}

struct ClipCase {
    Vec3 point;
    int coordinate;  // 0 x, 1 y, 2 depth after the division by the fourth coordinate
    double expected;
};

class GLProjectionPoints : public ::testing::TestWithParam<ClipCase> {};

TEST_P(GLProjectionPoints, LandOnTheClipRange) {
    const ClipCase& c = GetParam();
    std::array<double, 16> out;
    centralCamera().toGLProjection(out.data(), 1.0, 100.0);
    const Row clip = clipOf(out, c.point);
    // The scale of 1 makes the tolerance absolute over the clip range. At z = 4, one unit from the
    // eye, the depth is (-404 + 305) / 99 = -1, divided by 1.
    EXPECT_TRUE(closeTo(clip[c.coordinate] / clip[3], c.expected, 1.0))
        << clip[c.coordinate] / clip[3];
}

INSTANTIATE_TEST_SUITE_P(Camera, GLProjectionPoints,
                         ::testing::Values(ClipCase{Vec3(0, 0, 4), 2, -1.0},
                                           ClipCase{Vec3(0, 0, -95), 2, 1.0},
                                           ClipCase{Vec3(5, 0, 0), 0, 1.0},
                                           ClipCase{Vec3(-5, -3.75, 0), 0, -1.0},
                                           ClipCase{Vec3(-5, -3.75, 0), 1, -1.0},
                                           ClipCase{Vec3(0, 0, 0), 2, 305.0 / 99 / 5}));

struct DegenerateGLCase {
    std::int32_t width, height;
    double zNear, zFar;
    int nonFiniteRow;
};

class DegenerateGLProjection : public ::testing::TestWithParam<DegenerateGLCase> {};

TEST_P(DegenerateGLProjection, WritesNonFiniteValues) {
    const DegenerateGLCase& c = GetParam();
    Camera camera = centralCamera();
    camera.setSubWindow(c.width, c.height, 0, 0);
    std::array<double, 16> out;
    // Zeros first, so that an element left unwritten cannot count as non-finite.
    out.fill(0.0);
    camera.toGLProjection(out.data(), c.zNear, c.zFar);
    bool nonFinite = false;
    // Walks one row across the four columns; a single non-finite element in it is enough.
    for (int col = 0; col < 4; ++col) nonFinite |= !std::isfinite(out[4 * col + c.nonFiniteRow]);
    EXPECT_TRUE(nonFinite);
}

INSTANTIATE_TEST_SUITE_P(Camera, DegenerateGLProjection,
                         ::testing::Values(DegenerateGLCase{0, 480, 1, 100, 0},
                                           DegenerateGLCase{640, 0, 1, 100, 1},
                                           DegenerateGLCase{640, 480, 7, 7, 2}));

// Without a field of view the width is still -1, so the plane is -(0, 0, -1, 5) minus row 0, (5,
// 0, 0, 0), which gives (-5, 0, 1, -5).
TEST(Camera, LookAtCameraUsesItsUnsetSizeAsItIs) {
    const Camera camera(Vec3(0, 0, 5), Vec3(0, 0, 0), Vec3(0, 1, 0));
    // Row 3 is (0, 0, -1, 5), so the plane "image x <= -1" is -wh - xh.
    EXPECT_TRUE(samePlane(camera.borderPlane(1), Plane{Vec3(-5, 0, 1), -5}));
}

}  // namespace
}  // namespace orbitview::test
