/*
 * Pins down what each camera constructor produces, from its axes and matrix to the image
 * coordinates of single points. Three tables drive it: exact axes and matrices, exact mappings of
 * points, and degenerate input that has to come back as NaN or infinity instead of failing. The
 * inputs of the exact tables are small whole numbers and binary fractions, chosen so that results
 * can be compared without a tolerance. The last test checks that recomputing an unchanged camera
 * changes nothing.
 */
#include <climits>
#include <cmath>
#include <functional>
#include <string>

#include "CameraTestSupport.h"

namespace orbitview::test {
namespace {

// make is called inside the test, so the camera is built there and not while the cases are being
// listed. name becomes part of the test's name, so it has to be unique within its table and hold
// only letters, digits and underscores.
struct ConstructorCase {
    std::string name;
    std::function<Camera()> make;
    Vec3 u, v, w;
    Rows rows;
    int width, height;
    bool perspective;
};

class Constructors : public ::testing::TestWithParam<ConstructorCase> {};

TEST_P(Constructors, GiveTheExactAxesAndMatrix) {
    const ConstructorCase& c = GetParam();
    const Camera camera = c.make();
    const Vec3* actual[] = {&camera.u, &camera.v, &camera.w};
    const Vec3* expected[] = {&c.u, &c.v, &c.w};
    for (int i = 0; i < 3; ++i) {
        EXPECT_TRUE(sameValue(actual[i]->x, expected[i]->x) &&
                    sameValue(actual[i]->y, expected[i]->y) &&
                    sameValue(actual[i]->z, expected[i]->z))
            << "axis " << i;
    }
    const Rows rows = rowsOf(camera.worldToImage);
    for (int r = 0; r < 4; ++r) {
        for (int col = 0; col < 4; ++col) {
            EXPECT_TRUE(sameValue(rows[r][col], c.rows[r][col]))
                << "(" << r << ", " << col << ") is " << rows[r][col];
        }
    }
    EXPECT_EQ(camera.width, c.width);
    EXPECT_EQ(camera.height, c.height);
    EXPECT_EQ(camera.perspective, c.perspective);
}

Camera lookAtCamera(Vec3 up) { return Camera(Vec3(0, 0, 5), Vec3(0, 0, 0), up); }
// The image plane runs 40 * 0.25 = 10 units each way from (-4, -3, 0), so its centre, pixel (20,
// 20), is the world point (1, 2, 0). The eyes used in the tables lie on the line through that
// centre along z.
Camera imagePlaneCamera(Vec3 eye) {
    return Camera(eye, Vec3(-4, -3, 0), Vec3(0.25, 0, 0), Vec3(0, 0.25, 0), 40, 40);
}
// A parallel camera takes a viewing direction in place of an eye, and w keeps that direction as
// given, without normalizing it.
Camera parallelCamera() {
    return Camera(Vec3(-4, -3, 1), Vec3(0.25, 0, 0), Vec3(0, 0.25, 0), Vec3(0.5, 0.25, 1), 32, 24,
                  parallelProjection);
}

// Rows give xh, yh, zh and wh, and image coordinates are xh / wh and yh / wh. With the eye at z =
// 5, wh = 5 - z is the distance ahead of the eye: it is 5 at the target, 0 at the eye and negative
// behind it. Until a field of view is set, a look-at camera has unit pixel steps and a width and
// height of -1.
const Rows lookAtRows = {{{5, 0, 0, 0}, {0, 5, 0, 0}, {0, 0, 0, 5}, {0, 0, -1, 5}}};

INSTANTIATE_TEST_SUITE_P(
    Camera, Constructors,
    ::testing::Values(
        ConstructorCase{"LookAt", [] { return lookAtCamera(Vec3(0, 2, 0)); }, Vec3(1, 0, 0),
                        Vec3(0, 1, 0), Vec3(0, 0, 1), lookAtRows, -1, -1, true},
        ConstructorCase{"LookAtSlantedUp", [] { return lookAtCamera(Vec3(0, 1, 1)); },
                        Vec3(1, 0, 0), Vec3(0, 1, 0), Vec3(0, 0, 1), lookAtRows, -1, -1, true},
        ConstructorCase{"ImagePlane", [] { return imagePlaneCamera(Vec3(1, 2, 8)); },
                        Vec3(0.25, 0, 0), Vec3(0, 0.25, 0), Vec3(0, 0, 1),
                        Rows{{{32, 0, -20, 128}, {0, 32, -20, 96}, {0, 0, 0, 8}, {0, 0, -1, 8}}},
                        40, 40, true},
        ConstructorCase{"EyeInImagePlane", [] { return imagePlaneCamera(Vec3(1, 2, 0)); },
                        Vec3(0.25, 0, 0), Vec3(0, 0.25, 0), Vec3(0, 0, 1),
                        Rows{{{0, 0, -20, 0}, {0, 0, -20, 0}, {0, 0, 0, 0}, {0, 0, -1, 0}}}, 40, 40,
                        true},
        ConstructorCase{
            "Parallel", parallelCamera, Vec3(0.25, 0, 0), Vec3(0, 0.25, 0), Vec3(0.5, 0.25, 1),
            Rows{{{4, 0, -2, 18}, {0, 4, -1, 13}, {0, 0, 1, -1}, {0, 0, 0, 1}}}, 32, 24, false}),
    [](const auto& info) { return info.param.name; });

// Only the part of up perpendicular to the viewing axis counts, and its length does not matter.
// The table above compares values; this holds the two cameras to the same bits.
TEST(Camera, SlantedUpGivesTheSameCameraBitForBit) {
    expectSameBits(lookAtCamera(Vec3(0, 1, 1)), lookAtCamera(Vec3(0, 2, 0)));
}

TEST(Camera, ParallelConstructorPutsTheEyeAtTheOrigin) {
    const Camera camera = parallelCamera();
    expectSameBits(camera.eye, Vec3(-4, -3, 1), "eye");
    expectSameBits(camera.origin, Vec3(-4, -3, 1), "origin");
}

// The listed points map to exactly these image coordinates; wh is checked where it says
// which side of the eye the point is on.
struct MappingCase {
    std::string name;
    std::function<Camera()> make;
    Vec3 point;
    ImagePoint expected;
};

class Mappings : public ::testing::TestWithParam<MappingCase> {};

TEST_P(Mappings, GiveTheExactImageCoordinates) {
    const MappingCase& c = GetParam();
    const ImagePoint p = imageOf(c.make(), c.point);
    EXPECT_TRUE(sameValue(p.x, c.expected.x)) << "x " << p.x;
    EXPECT_TRUE(sameValue(p.y, c.expected.y)) << "y " << p.y;
    EXPECT_TRUE(sameValue(p.depthRatio, c.expected.depthRatio)) << "zh / wh " << p.depthRatio;
    EXPECT_TRUE(sameValue(p.wh, c.expected.wh)) << "wh " << p.wh;
}

Camera lookAt() { return lookAtCamera(Vec3(0, 2, 0)); }
Camera imagePlane() { return imagePlaneCamera(Vec3(1, 2, 8)); }
Camera eyeInPlane() { return imagePlaneCamera(Vec3(1, 2, 0)); }

// For the world origin and the eye at (1, 2, 8), the matrix gives xh = 128, yh = 96 and wh = 8,
// hence (16, 12). A point behind the eye still maps to a pixel, and only the negative wh tells it
// apart. With the eye in the image plane, xh and yh are both 20 times wh, so points with nonzero
// wh land on (20, 20). In the parallel camera wh stays 1, and moving a point along the direction
// leaves its pixel unchanged: (-4.5, -3.25, 0) is the origin minus the direction, so it maps to
// (0, 0).
INSTANTIATE_TEST_SUITE_P(
    Camera, Mappings,
    ::testing::Values(
        MappingCase{"LookAtBeyondImagePlane", lookAt, Vec3(1, 0, -5), {0.5, 0, 0.5, 10}},
        MappingCase{"LookAtPoint", lookAt, Vec3(0, 0, 0), {0, 0, 1, 5}},
        MappingCase{"LookAtBehindEye", lookAt, Vec3(0, 0, 10), {0, 0, -1, -5}},
        MappingCase{"WorldOrigin", imagePlane, Vec3(0, 0, 0), {16, 12, 1, 8}},
        MappingCase{"AheadOfEye", imagePlane, Vec3(1, 2, -8), {20, 20, 0.5, 16}},
        MappingCase{"BetweenEyeAndPlane", imagePlane, Vec3(1, 2, 4), {20, 20, 2, 4}},
        MappingCase{"BehindEye", imagePlane, Vec3(1, 2, 12), {20, 20, -2, -4}},
        MappingCase{"EyeInPlaneFront", eyeInPlane, Vec3(3, -7, -2), {20, 20, 0, 2}},
        MappingCase{"EyeInPlaneBehind", eyeInPlane, Vec3(-9, 5, 6), {20, 20, 0, -6}},
        MappingCase{"ParallelBehindOrigin", parallelCamera, Vec3(-4.5, -3.25, 0), {0, 0, -1, 1}},
        MappingCase{"ParallelFarCorner", parallelCamera, Vec3(4, 3, 1), {32, 24, 0, 1}}),
    [](const auto& info) { return info.param.name; });

// Degenerate input returns normally and leaves non-finite values in the camera.
enum class Content { Finite, AllNaN, NonFinite };

bool allNaN(const Vec3& a) { return std::isnan(a.x) && std::isnan(a.y) && std::isnan(a.z); }

// AllNaN is tested first because such a row is non-finite as well. NonFinite therefore means at
// least one NaN or infinity in a row that is not entirely NaN.
Content contentOf(const Row& row) {
    bool all = true, any = false;
    for (double e : row) {
        all = all && std::isnan(e);
        any = any || !std::isfinite(e);
    }
    return all ? Content::AllNaN : any ? Content::NonFinite : Content::Finite;
}

// uvNaN is true only when all six components of u and v are NaN; false says merely that at least
// one of them is not. wNaN works the same way for the three components of w.
struct DegenerateCase {
    std::string name;
    std::function<Camera()> make;
    bool uvNaN, wNaN;
    std::array<Content, 4> rows;
};

class Degenerate : public ::testing::TestWithParam<DegenerateCase> {};

TEST_P(Degenerate, LeavesNonFiniteValues) {
    const DegenerateCase& c = GetParam();
    const Camera camera = c.make();
    EXPECT_EQ(allNaN(camera.u) && allNaN(camera.v), c.uvNaN);
    EXPECT_EQ(allNaN(camera.w), c.wNaN);
    const Rows rows = rowsOf(camera.worldToImage);
    for (int r = 0; r < 4; ++r) EXPECT_EQ(contentOf(rows[r]), c.rows[r]) << "row " << r;
}

using C = Content;
// The expected rows show how far a failure spreads. With the eye at the target, the viewing axis
// is 0 / 0 and takes u, v and w with it. A zero up, or one along the axis, spoils u and v but not
// w, which comes from eye and target alone, so rows 2 and 3 stay finite. Parallel pixel steps do
// the reverse: u and v are kept as given, while their zero cross product makes w NaN.
INSTANTIATE_TEST_SUITE_P(
    Camera, Degenerate,
    ::testing::Values(
        // Row 2 of a central camera keeps its three written zeros; only (2, 3) is NaN.
        DegenerateCase{"EyeAtLookAt",
                       [] { return Camera(Vec3(1, 2, 3), Vec3(1, 2, 3), Vec3(0, 1, 0)); },
                       true,
                       true,
                       {C::AllNaN, C::AllNaN, C::NonFinite, C::AllNaN}},
        DegenerateCase{"ZeroUp",
                       [] { return lookAtCamera(Vec3(0, 0, 0)); },
                       true,
                       false,
                       {C::AllNaN, C::AllNaN, C::Finite, C::Finite}},
        DegenerateCase{"UpAlongViewingAxis",
                       [] { return lookAtCamera(Vec3(0, 0, -3)); },
                       true,
                       false,
                       {C::AllNaN, C::AllNaN, C::Finite, C::Finite}},
        DegenerateCase{
            "ParallelPixelSteps",
            [] { return Camera(Vec3(0, 0, 5), Vec3(0, 0, 0), Vec3(1, 1, 0), Vec3(2, 2, 0), 4, 4); },
            false,
            true,
            {C::AllNaN, C::AllNaN, C::NonFinite, C::AllNaN}},
        DegenerateCase{"DirectionInImagePlane",
                       [] {
                           // The direction (1, 1, 0) equals u + v, so it never leaves the image
                           // plane and solving for the pixel divides by zero. Row 3 is the
                           // constant (0, 0, 0, 1) of a parallel camera and stays finite.
                           return Camera(Vec3(0, 0, 0), Vec3(1, 0, 0), Vec3(0, 1, 0), Vec3(1, 1, 0),
                                         4, 4, parallelProjection);
                       },
                       false,
                       false,
                       {C::NonFinite, C::NonFinite, C::NonFinite, C::Finite}}),
    [](const auto& info) { return info.param.name; });

// setFieldOfView has to leave the matrix already matching the axes and origin. If it did not, or
// if recompute altered its own inputs, the bits would differ from the copy taken before.
TEST(Camera, RecomputeOnAnUnchangedCameraWritesTheSameMatrix) {
    Camera camera(Vec3(0.3, -1.7, 9.1), Vec3(0.2, 0.1, -0.4), Vec3(0.1, 1, 0.2));
    camera.setFieldOfView(641, 479, 37.5);
    const Camera before = camera;
    camera.recompute();
    expectSameBits(camera, before);
}

}  // namespace
}  // namespace orbitview::test
