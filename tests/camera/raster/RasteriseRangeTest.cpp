/*
 * Checks what rasterise draws when depth is measured as the distance from the eye, next to the
 * same scenes measured along z. A table test states which points win and which are visible; each
 * winner's pixel comes from the camera's own project, and the depths must match bit for bit. The
 * plain loop of ReferenceRaster.h is then held to the same table, except where its squares leave
 * the range of a double. A second test takes that loop as the expected result for large clouds and
 * varies threads, tolerance and measure. Cameras travel as an AnyCamera variant, so the tests
 * reach them through std::visit.
 */
#include <gtest/gtest.h>
#include <orbitview/camera/Camera.h>
#include <orbitview/camera/interop/Pinhole.h>
#include <orbitview/camera/lens/Lenses.h>
#include <orbitview/camera/raster/Rasterise.h>

#include <cmath>
#include <cstddef>
#include <cstdint>
#include <limits>
#include <memory>
#include <numbers>
#include <ostream>
#include <string>
#include <variant>
#include <vector>

#include "ReferenceRaster.h"
#include "support/Bits.h"
#include "support/Numbers.h"
#include "support/Random.h"

namespace orbitview {
namespace {

using testing::bitsOf;

using orbitview::testing::inf;
using orbitview::testing::nan;
using orbitview::testing::pi;
// With this rotation and a zero translation, as in the two small lens cameras, the table's points
// are already in camera coordinates: z > 0 is in front and z < 0 behind.
constexpr Matrix3 identity{{1, 0, 0, 0, 1, 0, 0, 0, 1}};

// A fisheye that sees up to about 148 degrees off its axis (k1 = -0.05), its axis at the
// centre of a 16 x 16 image: points past 90 degrees land towards the edges.
FisheyeCamera wideFisheye() {
    // For an angle a in radians the radius in pixels is 4 * a * (1 - 0.05 * a^2). It peaks at a =
    // sqrt(1 / 0.15) = 2.58, the 148 degrees, at about 6.9 pixels, so the whole valid circle fits
    // in the 8 pixels between centre and edge.
    return FisheyeCamera(Pinhole{{4.0, 4.0, 7.5, 7.5, 0.0}, identity, Vec3(0, 0, 0)},
                         Fisheye(FisheyeCoefficients{.k1 = -0.05}), 16, 16);
}

// The whole sphere in 8 x 4 pixels of 45 degrees, the centre of pixel (4, 2) straight ahead:
// pixel (floor(longitude / 45 + 4.5), floor(latitude / 45 + 2.5)), so every axis falls in a
// pixel's centre.
EquirectangularCamera panorama() {
    // For example (-2, 0, -2) has longitude -135, so floor(-3 + 4.5) puts it in column 1, and (1,
    // 0, -1) at 135 lands in column 7. (0, -1, 0) is up: floor(-2 + 2.5) gives row 0.
    return EquirectangularCamera(
        Pinhole{{8.0 / (2.0 * pi), 4.0 / pi, 4.0, 2.0, 0.0}, identity, Vec3(0, 0, 0)},
        Equirectangular(), 8, 4);
}

// The eye at z = 1 above the image plane z = 0, one world unit per pixel.
Camera smallUnitCamera() {
    // The point (0.625, 0, 0.125) lies 0.875 in front of the eye and projects to x = 0.625 / 0.875
    // = 0.71, so it shares a pixel with the origin. The table's two cases where z and range
    // disagree for this camera need that shared pixel.
    return Camera(Vec3(0, 0, 1), Vec3(0, 0, 0), Vec3(1, 0, 0), Vec3(0, 1, 0), 4, 3);
}

// There is no eye to measure from, so the range measure keeps the projection's own depth. The
// table expects that to be 1 for points at z = 0, -3 and 5 alike, which leaves the index to
// decide.
Camera parallelCamera() {
    return Camera(Vec3(0, 0, 0), Vec3(1, 0, 0), Vec3(0, 1, 0), Vec3(0, 0, 1), 4, 3,
                  parallelProjection);
}

// The table and the loops carry this tag instead of a camera; cameraOf and largerCamera turn it
// into a small or a large camera inside the running test.
enum class Kind { wideFisheye, panorama, unitCamera, parallelCamera };

AnyCamera cameraOf(Kind kind) {
    switch (kind) {
        case Kind::wideFisheye:
            return wideFisheye();
        case Kind::panorama:
            return panorama();
        case Kind::unitCamera:
            return smallUnitCamera();
        case Kind::parallelCamera:
            return parallelCamera();
    }
    // Reached only by a value outside the enumerators; without it the function could run off its
    // end with no result.
    return smallUnitCamera();
}

// Camera keeps its size in data members and the lens cameras behind methods. The if constexpr
// drops the branch that would not compile for the type being visited. A concrete camera can be
// passed too, since it converts to the variant.
std::int32_t widthOf(const AnyCamera& camera) {
    return std::visit(
        [](const auto& c) {
            if constexpr (std::is_same_v<std::decay_t<decltype(c)>, Camera>)
                return c.width;
            else
                return c.width();
        },
        camera);
}
std::int32_t heightOf(const AnyCamera& camera) {
    return std::visit(
        [](const auto& c) {
            if constexpr (std::is_same_v<std::decay_t<decltype(c)>, Camera>)
                return c.height;
            else
                return c.height();
        },
        camera);
}

// Names no pixel: the test projects points[index] to find it, so the table says who wins and the
// camera says where.
struct Winner {
    std::int64_t index;  // the point that wins the pixel it projects to
    double depth;        // what the depth image holds there, exactly
};

struct RangeCase {
    const char* name;
    Kind kind;
    RasterDepth measure;
    std::vector<Vec3> points;
    std::vector<Winner> winners;  // every other pixel is empty
    // One flag per point, in the order of points. A visible point need not be a winner: when two
    // points tie at range 5 in one pixel, both are flagged and the index image names the lower
    // one.
    std::vector<bool> visible;
    // The plain loop squares the offsets, which over- and underflow at the extremes.
    bool plainLoopAgrees = true;
};

// Must stay above rangeCases, which reads it while being initialised; within one source file such
// objects are initialised in the order they are written.
const double root2 = std::sqrt(2.0);

// The scenes make the two measures disagree or a tie exact. (0, 0, 3) and (0.2, 0, 2.999) share a
// pixel: z picks the second at 2.999, but its range is sqrt(0.04 + 8.994) = 3.0057, so range picks
// the first at 3. (4, 0, -3) and (3, 0, -4) both have range exactly 5, at 127 and 143 degrees off
// the axis, inside the fisheye's limit, so the index decides. (1, 0, -4) is at 166 degrees and
// must not draw. The one case the plain loop skips squares 2^-1000 to zero and 3 * 2^1000 to
// infinity.
const RangeCase rangeCases[] = {
    {"fisheye, range: points beside and behind the camera's plane draw, beyond the valid "
     "angle not",
     Kind::wideFisheye,
     RasterDepth::range,
     {{0, 0, 2}, {0, -2, 0}, {0, 12, -5}, {-8, 0, -6}, {1, 0, -4}},
     {{0, 2}, {1, 2}, {2, 13}, {3, 10}},
     {true, true, true, true, false}},
    {"fisheye, z: the same points, only the one in front draws",
     Kind::wideFisheye,
     RasterDepth::z,
     {{0, 0, 2}, {0, -2, 0}, {0, 12, -5}, {-8, 0, -6}, {1, 0, -4}},
     {{0, 2}},
     {true, false, false, false, false}},
    {"fisheye, range: equal ranges in two directions of one pixel go to the lower index",
     Kind::wideFisheye,
     RasterDepth::range,
     {{4, 0, -3}, {3, 0, -4}},
     {{0, 5}},
     {true, true}},
    {"fisheye, range: the same pair the other way round",
     Kind::wideFisheye,
     RasterDepth::range,
     {{3, 0, -4}, {4, 0, -3}},
     {{0, 5}},
     {true, true}},
    {"fisheye, range: behind the plane the nearer hides the farther, whichever comes first",
     Kind::wideFisheye,
     RasterDepth::range,
     {{8, 0, -6}, {4, 0, -3}, {12, 0, -9}},
     {{1, 5}},
     {false, true, false}},
    {"fisheye, range: NaN, infinite and the eye itself never draw",
     Kind::wideFisheye,
     RasterDepth::range,
     {{nan, 0, -1}, {0, nan, 1}, {0, 0, nan}, {inf, 0, -1}, {0, -inf, 0}, {0, 0, 0}},
     {},
     {false, false, false, false, false, false}},
    {"fisheye, z: the nearer by z wins though it is farther from the eye",
     Kind::wideFisheye,
     RasterDepth::z,
     {{0, 0, 3}, {0.2, 0, 2.999}},
     {{1, 2.999}},
     {false, true}},
    {"fisheye, range: the nearer to the eye wins though its z is larger",
     Kind::wideFisheye,
     RasterDepth::range,
     {{0, 0, 3}, {0.2, 0, 2.999}},
     {{0, 3}},
     {true, false}},
    {"panorama, range: every direction draws, ahead, beside, behind and up",
     Kind::panorama,
     RasterDepth::range,
     {{0, 0, 2}, {3, 0, 0}, {-1, 0, 0}, {1, 0, -1}, {-2, 0, -2}, {0, -1, 0}},
     {{0, 2}, {1, 3}, {2, 1}, {3, root2}, {4, 2 * root2}, {5, 1}},
     {true, true, true, true, true, true}},
    {"panorama, z: the same points, only the one in front draws",
     Kind::panorama,
     RasterDepth::z,
     {{0, 0, 2}, {3, 0, 0}, {-1, 0, 0}, {1, 0, -1}, {-2, 0, -2}, {0, -1, 0}},
     {{0, 2}},
     {true, false, false, false, false, false}},
    {"panorama, range: equal ranges behind, the lower index wins; a farther one is hidden",
     Kind::panorama,
     RasterDepth::range,
     {{8, 0, -6}, {4, 0, -3}, {3, 0, -4}},
     {{1, 5}},
     {false, true, true}},
    {"panorama, range: ranges too small and too large to square still draw, exactly",
     Kind::panorama,
     RasterDepth::range,
     {{0x1p-1000, 0, -0x1p-1000}, {-0x3p1000, 0, -0x4p1000}},
     {{0, root2 * 0x1p-1000}, {1, 0x5p1000}},
     {true, true},
     false},
    {"camera, z: the nearer by z wins though it is farther from the eye",
     Kind::unitCamera,
     RasterDepth::z,
     {{0, 0, 0}, {0.625, 0, 0.125}},
     {{1, 0.875}},
     {false, true}},
    {"camera, range: the nearer to the eye wins though its z is larger",
     Kind::unitCamera,
     RasterDepth::range,
     {{0, 0, 0}, {0.625, 0, 0.125}},
     {{0, 1}},
     {true, false}},
    {"camera, range: nothing behind the eye or on its plane draws",
     Kind::unitCamera,
     RasterDepth::range,
     {{-1, -1, 2}, {0.5, 0.5, 1}, {nan, 0.5, 0}},
     {},
     {false, false, false}},
    {"parallel camera, range: no eye, every depth 1, the lowest index wins",
     Kind::parallelCamera,
     RasterDepth::range,
     {{0.5, 0.5, 0}, {0.5, 0.5, -3}, {1.5, 0.5, 5}},
     {{0, 1}, {2, 1}},
     {true, true, true}},
};

// GoogleTest finds this by argument-dependent lookup, so it has to stay in the namespace of
// RangeCase. Failures then show the case's sentence instead of a dump of its bytes.
void PrintTo(const RangeCase& c, std::ostream* out) { *out << c.name; }

class RasteriseRange : public ::testing::TestWithParam<RangeCase> {};

TEST_P(RasteriseRange, DrawsWhatTheRuleSays) {
    const RangeCase& c = GetParam();
    const AnyCamera camera = cameraOf(c.kind);
    const std::int32_t width = widthOf(camera), height = heightOf(camera);
    const std::size_t pixels = static_cast<std::size_t>(width) * height;
    // Infinity and -1 are what an empty pixel must hold, so a pixel that no winner claims is
    // checked as well.
    std::vector<double> expectedDepth(pixels, inf);
    std::vector<std::int64_t> expectedIndex(pixels, -1);
    for (const Winner& w : c.winners) {
        const ImagePoint p = std::visit(
            [&](const auto& cam) {
                return cam.project(c.points[static_cast<std::size_t>(w.index)]);
            },
            camera);
        // Has to come before the casts below: a NaN, negative or too large coordinate fails here
        // instead of becoming a wild array index. Once x is known to be at least 0, the plain cast
        // rounds it down as floor does.
        ASSERT_TRUE(p.x >= 0 && p.x < width && p.y >= 0 && p.y < height) << "winner " << w.index;
        const std::size_t pixel =
            static_cast<std::size_t>(std::floor(p.y)) * width + static_cast<std::size_t>(p.x);
        // Catches a mistake in the table itself: a second winner in the same pixel would silently
        // overwrite the first expectation.
        ASSERT_EQ(expectedIndex[pixel], -1) << "two winners in pixel " << pixel;
        expectedIndex[pixel] = w.index;
        expectedDepth[pixel] = w.depth;
    }
    // -7 is neither a depth, a point index nor the value of an empty pixel, so a pixel that
    // rasterise leaves unwritten shows up as a mismatch.
    std::vector<double> depth(pixels, -7.0);
    std::vector<std::int64_t> index(pixels, -7);
    // A std::vector<bool> packs its elements and cannot back a span of bool, hence the plain
    // array. It starts uninitialised, so the flags may be read only after rasterise has succeeded.
    std::unique_ptr<bool[]> visible(new bool[c.points.size() + 1]);
    RasterOptions options;
    options.depth = c.measure;
    ASSERT_TRUE(std::visit(
        [&](const auto& cam) {
            return rasterise(cam, std::span<const Vec3>(c.points),
                             {depth, index, {visible.get(), c.points.size()}}, options);
        },
        camera));
    EXPECT_EQ(index, expectedIndex);
    for (std::size_t p = 0; p < pixels; ++p) {
        // Comparing bits demands the exact double, with no rounding allowance, and would also tell
        // 0.0 from -0.0.
        EXPECT_EQ(bitsOf(depth[p]), bitsOf(expectedDepth[p]))
            << "pixel " << p << ": " << depth[p] << ", expected " << expectedDepth[p];
    }
    for (std::size_t i = 0; i < c.points.size(); ++i) {
        EXPECT_EQ(visible[i], c.visible[i]) << "point " << i;
    }
    // Ties the table to the plain loop, which the thread test below relies on as its only source
    // of expected values.
    if (c.plainLoopAgrees) {
        const testing::ReferenceRaster plain = std::visit(
            [&](const auto& cam) {
                return testing::referenceRaster(cam, width, height, c.points, 0.0, c.measure);
            },
            camera);
        EXPECT_EQ(plain.index, expectedIndex);
        EXPECT_EQ(plain.depth, expectedDepth);
    }
}

INSTANTIATE_TEST_SUITE_P(Table, RasteriseRange, ::testing::ValuesIn(rangeCases),
                         [](const ::testing::TestParamInfo<RangeCase>& info) {
                             // GoogleTest allows only letters, digits and underscores in these
                             // names, so the case's sentence cannot serve; the number is its
                             // position in rangeCases.
                             return "case" + std::to_string(info.index);
                         });

// Points all around the eye, at ranges on a grid of quarters so that many tie, a few NaN and
// infinite, the second half a copy of the first: equal ranges in different threads' parts.
std::vector<Vec3> cloudAround(std::size_t half, std::uint64_t seed) {
    testing::Random random(seed);
    std::vector<Vec3> points;
    for (std::size_t i = 0; i < half; ++i) {
        Vec3 p = random.vec3(-4.0, 4.0);
        // Scales the vector to a length of 0.25 to 3.75 in steps of a quarter: a draw of 9.6 is
        // floored to 9 and gives 2.25. The length is measured from the world's origin.
        p = p * (std::floor(random.uniform(1.0, 16.0)) / 4.0 / p.length());
        if (i % 101 == 0) p.x = nan;
        if (i % 103 == 0) p.y = inf;
        points.push_back(p);
    }
    points.insert(points.end(), points.begin(), points.end());
    return points;
}

// Draws the points with rasterise and with the plain loop under the same tolerance and measure,
// and reports the first pixel or flag that differs. The lens type stays a template parameter, so
// the check on points behind can be chosen by type.
template <class AnyCameraType>
::testing::AssertionResult sameAsReference(const AnyCameraType& camera,
                                           const std::vector<Vec3>& points,
                                           const RasterOptions& options, bool manyBehind = true) {
    const int width = widthOf(camera), height = heightOf(camera);
    const std::size_t pixels = static_cast<std::size_t>(width) * height;
    std::vector<double> depth(pixels, -7.0);
    std::vector<std::int64_t> index(pixels, -7);
    std::unique_ptr<bool[]> visible(new bool[points.size()]);
    if (!rasterise(camera, std::span<const Vec3>(points),
                   {depth, index, {visible.get(), points.size()}}, options)) {
        return ::testing::AssertionFailure() << "rasterise refused";
    }
    const testing::ReferenceRaster expected = testing::referenceRaster(
        camera, width, height, points, options.relativeTolerance, options.depth);
    std::size_t drawnBehind = 0;
    for (std::size_t p = 0; p < pixels; ++p) {
        if (bitsOf(depth[p]) != bitsOf(expected.depth[p]) || index[p] != expected.index[p]) {
            return ::testing::AssertionFailure()
                   << "pixel " << p << ": depth " << depth[p] << " index " << index[p]
                   << ", expected " << expected.depth[p] << " index " << expected.index[p];
        }
        if (index[p] >= 0 && points[static_cast<std::size_t>(index[p])].z < 0) ++drawnBehind;
    }
    for (std::size_t i = 0; i < points.size(); ++i) {
        if (visible[i] != expected.visible[i]) {
            return ::testing::AssertionFailure() << "point " << i << " visible " << visible[i];
        }
    }
    // Camera keeps only points in front of its eye, so the count below applies to the lens cameras
    // alone.
    const bool lensSeesBehind = !std::is_same_v<AnyCameraType, Camera>;
    // Guards against an empty success: if hardly any winner had a negative z, the comparison would
    // say little about drawing behind the lens. For the 80 x 60 fisheye at least 600 of the 4800
    // pixels must have such a winner.
    if (manyBehind && options.depth == RasterDepth::range && lensSeesBehind &&
        drawnBehind < pixels / 8) {
        return ::testing::AssertionFailure() << "only " << drawnBehind << " pixels behind";
    }
    return ::testing::AssertionSuccess();
}

// Larger images for the thread test. Unlike the small lens cameras these are shifted from the
// origin, so camera coordinates differ from world coordinates and the translation takes part in
// each range.
AnyCamera largerCamera(Kind kind) {
    switch (kind) {
        case Kind::wideFisheye:
            return FisheyeCamera(
                Pinhole{{20.0, 20.0, 39.5, 29.5, 0.0}, identity, Vec3(0.1, -0.2, 0.3)},
                Fisheye(FisheyeCoefficients{.k1 = -0.05}), 80, 60);
        case Kind::panorama:
            return EquirectangularCamera(Pinhole{{64.0 / (2.0 * pi), 32.0 / pi, 31.5, 15.5, 0.0},
                                                 identity,
                                                 Vec3(0.1, -0.2, 0.3)},
                                         Equirectangular(), 64, 32);
        case Kind::unitCamera: {
            Camera camera(Vec3(0.3, 0.2, 0.5), Vec3(0, 0, 0), Vec3(0, 1, 0));
            camera.setFieldOfViewFlipped(80, 60, 100.0);
            return camera;
        }
        case Kind::parallelCamera:
            return parallelCamera();
    }
    return smallUnitCamera();
}

// Several threads draw the same bits as one and as the plain loop, with the tie lists and
// with the second pass a tolerance or a long run of ties takes.
TEST(RasteriseRangeThreads, MatchesThePlainLoopWithAnyNumberOfThreads) {
    const std::vector<Vec3> points = cloudAround(100000, 31);
    // One point 150000 times gives a single pixel one long tie. With the lens cameras' shift its z
    // is -1 + 0.3 = -0.7, behind them but about 139 degrees off the axis, still within the
    // fisheye's limit.
    const std::vector<Vec3> repeated(150000, Vec3(0.5, 0.25, -1.0));
    for (const Kind kind : {Kind::wideFisheye, Kind::panorama, Kind::unitCamera}) {
        const AnyCamera camera = largerCamera(kind);
        for (const std::int32_t threads : {1, 2, 3}) {
            for (const double tolerance : {0.0, 0.05}) {
                SCOPED_TRACE(::testing::Message()
                             << "camera " << static_cast<int>(kind) << " threads " << threads
                             << " tolerance " << tolerance);
                RasterOptions options{threads, tolerance, RasterDepth::range};
                std::visit(
                    [&](const auto& c) {
                        EXPECT_TRUE(sameAsReference(c, points, options));
                        options.depth = RasterDepth::z;
                        EXPECT_TRUE(sameAsReference(c, points, options));
                        // Needed after the z run: under z the repeated point lies behind the lens
                        // cameras and would not draw, leaving no tie to test. The last argument is
                        // false because one point can fill only one pixel.
                        options.depth = RasterDepth::range;
                        EXPECT_TRUE(sameAsReference(c, repeated, options, false));
                    },
                    camera);
            }
        }
    }
}

}  // namespace
}  // namespace orbitview
