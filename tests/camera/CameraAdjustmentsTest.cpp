/*
 * Checks how the field of view, flip and sub-window calls change a camera's image plane. The two
 * tables start from one look-at camera at distance 5, whose results are simple fractions. The
 * first compares the pixel steps u and v, the origin and the size; the second sends points through
 * the camera's matrix, so it also notices a matrix that no longer agrees with those fields.
 * Separate tests cover rounding order, repeated flips, and zero or negative sizes.
 */
#include <cmath>
#include <functional>
#include <string>

#include "CameraTestSupport.h"

namespace orbitview::test {
namespace {

Camera frontCamera() { return Camera(Vec3(0, 0, 5), Vec3(0, 0, 0), Vec3(0, 1, 0)); }

// 90 degrees across the width at distance 5 gives a half width of 5 * tan(45) = 5, so one pixel is
// 10 / 640 = 1/64. The 480 rows then span 7.5, which puts the origin at (-5, -3.75, 0).
Camera fieldOfView640() {
    Camera camera = frontCamera();
    camera.setFieldOfView(640, 480, 90.0);
    return camera;
}

Camera fieldOfView640Flipped() {
    Camera camera = frontCamera();
    camera.setFieldOfViewFlipped(640, 480, 90.0);
    return camera;
}

// The first pair is the new size, the second the offset in pixels. The origin moves to -5 + 320/64
// = 0 and -3.75 + 240/64 = 0, exactly the world origin.
Camera subWindow() {
    Camera camera = fieldOfView640();
    camera.setSubWindow(100, 50, 320, 240);
    return camera;
}

void expectClose(const Vec3& actual, const Vec3& expected, double scale, const char* what) {
    EXPECT_TRUE(closeTo(actual.x, expected.x, scale)) << what << ".x " << actual.x;
    EXPECT_TRUE(closeTo(actual.y, expected.y, scale)) << what << ".y " << actual.y;
    EXPECT_TRUE(closeTo(actual.z, expected.z, scale)) << what << ".z " << actual.z;
}

// The pixel size comes out of tan() and a division, so these hold up to rounding.
struct AdjustedCase {
    std::string name;
    std::function<Camera()> make;
    Vec3 u, v, origin;
    int width, height;
};

class Adjusted : public ::testing::TestWithParam<AdjustedCase> {};

TEST_P(Adjusted, HasTheExpectedImagePlane) {
    const AdjustedCase& c = GetParam();
    const Camera camera = c.make();
    expectClose(camera.u, c.u, 1.0 / 64, "u");
    expectClose(camera.v, c.v, 1.0 / 64, "v");
    expectClose(camera.origin, c.origin, 5.0, "origin");
    EXPECT_EQ(camera.width, c.width);
    EXPECT_EQ(camera.height, c.height);
}

INSTANTIATE_TEST_SUITE_P(
    Camera, Adjusted,
    ::testing::Values(AdjustedCase{"FieldOfView", fieldOfView640, Vec3(1.0 / 64, 0, 0),
                                   Vec3(0, 1.0 / 64, 0), Vec3(-5, -3.75, 0), 640, 480},
                      AdjustedCase{"FieldOfViewFlipped", fieldOfView640Flipped,
                                   Vec3(1.0 / 64, 0, 0), Vec3(0, -1.0 / 64, 0), Vec3(-5, 3.75, 0),
                                   640, 480},
                      AdjustedCase{"SubWindow", subWindow, Vec3(1.0 / 64, 0, 0),
                                   Vec3(0, 1.0 / 64, 0), Vec3(0, 0, 0), 100, 50}),
    [](const auto& info) { return info.param.name; });

struct AdjustedPointCase {
    std::string name;
    std::function<Camera()> make;
    Vec3 point;
    double x, y;
};

class AdjustedPoints : public ::testing::TestWithParam<AdjustedPointCase> {};

TEST_P(AdjustedPoints, LandOnTheExpectedPixel) {
    const AdjustedPointCase& c = GetParam();
    const ImagePoint p = imageOf(c.make(), c.point);
    EXPECT_TRUE(closeTo(p.x, c.x, 640)) << "x " << p.x;
    EXPECT_TRUE(closeTo(p.y, c.y, 480)) << "y " << p.y;
}

// Image coordinates count pixel steps from the origin, so the right edge is 640, not 639: (5 + 5)
// * 64. In the flipped camera v points down, and y = -3.75 gives (-3.75 - 3.75) * -64 = 480.
INSTANTIATE_TEST_SUITE_P(
    Camera, AdjustedPoints,
    ::testing::Values(
        AdjustedPointCase{"CentreOfView", fieldOfView640, Vec3(0, 0, 0), 320, 240},
        AdjustedPointCase{"RightEdge", fieldOfView640, Vec3(5, 0, 0), 640, 240},
        AdjustedPointCase{"FlippedTopEdge", fieldOfView640Flipped, Vec3(0, 3.75, 0), 320, 0},
        AdjustedPointCase{"FlippedBottomEdge", fieldOfView640Flipped, Vec3(0, -3.75, 0), 320, 480},
        AdjustedPointCase{"SubWindowCorner", subWindow, Vec3(0, 0, 0), 0, 0}),
    [](const auto& info) { return info.param.name; });

// The pixel size is ((tan(a) * dist) * 2) / width: a different grouping moves the last bit.
TEST(Camera, FieldOfViewRoundsInTheDefinedOrder) {
    // u and the distance have to be read before setFieldOfView, which rescales u and moves the
    // origin. The constant is pi / 360, turning the full angle in degrees into half the angle in
    // radians.
    Camera camera(Vec3(0.5, 1.25, 7.0), Vec3(0.125, -0.25, 0.0), Vec3(0, 1, 0));
    const Vec3 u = camera.u;
    const double dist = camera.eye.distance(camera.origin);
    camera.setFieldOfView(333, 211, 61.7);
    const double s = ((std::tan(0.008726646259971648 * 61.7) * dist) * 2) / 333;
    expectSameBits(camera.u, u * s, "u");
}

// Negation is exact, so v must return bit for bit; the origin is only held to a tolerance because
// moving it there and back rounds.
TEST(Camera, FlipVerticalTwiceRestoresVExactlyAndOriginUpToRounding) {
    Camera camera(Vec3(0.3, -1.7, 9.1), Vec3(0.2, 0.1, -0.4), Vec3(0.1, 1, 0.2));
    camera.setFieldOfView(641, 479, 37.5);
    const Camera before = camera;
    camera.flipVertical();
    camera.flipVertical();
    expectSameBits(camera.v, before.v, "v");
    expectClose(camera.origin, before.origin, 10.0, "origin");
}

TEST(Camera, SubWindowOfTheWholeImageKeepsTheOrigin) {
    Camera camera = fieldOfView640();
    const Vec3 origin = camera.origin;
    camera.setSubWindow(camera.width, camera.height, 0, 0);
    EXPECT_TRUE(sameValue(camera.origin.x, origin.x) && sameValue(camera.origin.y, origin.y) &&
                sameValue(camera.origin.z, origin.z));
}

bool hasNonFinite(const Camera& camera) {
    for (double e : camera.worldToImage.elements) {
        if (!std::isfinite(e)) return true;
    }
    return false;
}

// A width of 0 makes the pixel size 10 / 0, which is infinity. Only u.x is tested for infinity,
// since the zero components of u become 0 * infinity, which is NaN.
TEST(Camera, DegenerateFieldOfViewLeavesNonFiniteValues) {
    Camera zeroWidth = frontCamera();
    zeroWidth.setFieldOfView(0, 480, 90.0);
    EXPECT_TRUE(std::isinf(zeroWidth.u.x));
    EXPECT_TRUE(hasNonFinite(zeroWidth));

    // With the eye on the origin the distance is 0, so the pixel size is 0 and u collapses to the
    // zero vector.
    Camera eyeAtOrigin(Vec3(0, 0, 5), Vec3(0, 0, 5), Vec3(0.25, 0, 0), Vec3(0, 0.25, 0), 40, 40);
    eyeAtOrigin.setFieldOfView(640, 480, 90.0);
    expectSameBits(eyeAtOrigin.u, Vec3(0, 0, 0), "u");
    EXPECT_TRUE(hasNonFinite(eyeAtOrigin));
}

// The sign carries through the division: 10 / -640 = -1/64 scales both u and v, even though the
// height is positive. setSubWindow stores negative sizes as given.
TEST(Camera, NegativeFieldOfViewWidthReversesThePixelSteps) {
    Camera camera = frontCamera();
    camera.setFieldOfView(-640, 480, 90.0);
    EXPECT_LT(camera.u.x, 0.0);
    EXPECT_LT(camera.v.y, 0.0);
    camera.setSubWindow(-3, -4, 1, 1);
    EXPECT_EQ(camera.width, -3);
    EXPECT_EQ(camera.height, -4);
}

}  // namespace
}  // namespace orbitview::test
