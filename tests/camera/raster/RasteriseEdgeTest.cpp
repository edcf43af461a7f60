/*
 * Checks rasterise on a 4 by 3 image where the winning point of each pixel can be worked out by
 * hand. A table of small clouds gives the expected winners and visibilities, and a parameterised
 * test compares them with the output of rasterise and the winners of the plain reference loop.
 * Another test pins down the exact projections that the table depends on, since a single rounding
 * would move a point to another pixel or break a tie. The last test has no table and compares a
 * large random cloud with the reference alone.
 */
#include <gtest/gtest.h>
#include <orbitview/camera/Camera.h>
#include <orbitview/camera/raster/Rasterise.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <limits>
#include <memory>
#include <ostream>
#include <string>
#include <vector>

#include "ReferenceRaster.h"
#include "support/Bits.h"
#include "support/Numbers.h"
#include "support/Random.h"

namespace orbitview {
namespace {

using orbitview::testing::inf;
using orbitview::testing::nan;
// Pixels are stored row by row, so the pixel at a column and row has index row * width + column:
// the point (1, 2, 0) falls in pixel 2 * 4 + 1 = 9.
constexpr int width = 4, height = 3;

// The eye at z = 1 above the image plane z = 0, one world unit per pixel: a point (x, y, 0)
// has image coordinates (x, y) and depth 1, a point (x, y, -1) has (x / 2, y / 2) and depth
// 2, exactly.
Camera unitCamera() {
    // Depth is 1 - z, and x and y are divided by it. The point (-1, -1, 2) therefore has depth -1
    // and lands on (1, 1), inside the image, so only the sign of its depth can rule it out.
    return Camera(Vec3(0, 0, 1), Vec3(0, 0, 0), Vec3(1, 0, 0), Vec3(0, 1, 0), width, height);
}

// A row needs width * height entries in index and one entry in visible for each point, because the
// test compares index as a whole and reads visible by point number.
struct EdgeCase {
    const char* name;
    std::vector<Vec3> points;
    // The winner of each pixel, row by row, and each point's visibility.
    std::vector<std::int64_t> index;
    std::vector<bool> visible;
};

constexpr std::int64_t o = -1;  // no point

// In the case of the nearer later point, (3, 1, -1) projects to (1.5, 0.5) at depth 2 and loses
// pixel 1 to the second point at depth 1, while (7, 3, -1) projects to (3.5, 1.5) and has pixel 7
// to itself.
const EdgeCase edgeCases[] = {
    {"empty cloud", {}, {o, o, o, o, o, o, o, o, o, o, o, o}, {}},
    {"a point on the top-left corner of the image falls in pixel (0, 0)",
     {{0, 0, 0}},
     {0, o, o, o, o, o, o, o, o, o, o, o},
     {true}},
    {"a point on a pixel border falls in the pixel right of and below it",
     {{1, 2, 0}},
     {o, o, o, o, o, o, o, o, o, 0, o, o},
     {true}},
    {"points on the right and bottom borders of the image are outside",
     {{4, 1, 0}, {1, 3, 0}, {4, 3, 0}},
     {o, o, o, o, o, o, o, o, o, o, o, o},
     {false, false, false}},
    {"points just inside the right and bottom borders fall in the last pixels",
     {{0x1.fffffffffffffp+1, 0x1.7ffffffffffffp+1, 0}},
     {o, o, o, o, o, o, o, o, o, o, o, 0},
     {true}},
    {"points just left of and above the image are outside",
     {{-0x1p-1074, 1, 0}, {1, -0x1p-1074, 0}},
     {o, o, o, o, o, o, o, o, o, o, o, o},
     {false, false}},
    {"a point behind the eye does not draw, though its mirror image is in the image",
     {{-1, -1, 2}},
     {o, o, o, o, o, o, o, o, o, o, o, o},
     {false}},
    {"a point on the eye's plane does not draw",
     {{0.5, 0.5, 1}},
     {o, o, o, o, o, o, o, o, o, o, o, o},
     {false}},
    {"NaN and infinite coordinates never draw",
     {{nan, 0.5, 0},
      {0.5, nan, 0},
      {0.5, 0.5, nan},
      {inf, 0.5, 0},
      {0.5, -inf, 0},
      {0.5, 0.5, -inf},
      {0.5, 0.5, inf}},
     {o, o, o, o, o, o, o, o, o, o, o, o},
     {false, false, false, false, false, false, false}},
    {"equal depths go to the lowest index, and both are visible",
     {{2.5, 1.5, 0}, {2.5, 1.5, 0}, {2.25, 1.75, 0}},
     {o, o, o, o, o, o, 0, o, o, o, o, o},
     {true, true, true}},
    {"a nearer later point wins, a farther one is hidden",
     {{3, 1, -1}, {1.5, 0.5, 0}, {7, 3, -1}},
     {o, 1, o, o, o, o, o, 2, o, o, o, o},
     {false, true, true}},
    {"a point behind the eye does not hide the point in front",
     {{1.5, 0.5, 0}, {-3, -1, 3}},
     {o, 0, o, o, o, o, o, o, o, o, o, o},
     {true, false}},
    {"depths one step of a double apart: the nearer wins whether it comes first or last",
     {{0.5, 0.5, -0x1p-52}, {0.5, 0.5, 0}, {1.5, 0.5, 0}, {1.5, 0.5, -0x1p-52}},
     {1, 2, o, o, o, o, o, o, o, o, o, o},
     {false, true, true, false}},
    {"an equal depth after a farther one: the first of the equal pair keeps the pixel",
     {{0.5, 0.5, 0}, {0.5, 0.5, -0x1p-52}, {0.5, 0.5, 0}, {0.5, 0.5, -0x1p-52}},
     {0, o, o, o, o, o, o, o, o, o, o, o},
     {true, false, true, false}},
    {"points far out towards the largest double still draw, and tie at equal depths",
     {{0.5, 0.5, -0x1p1000}, {1.5, 0.5, 0}, {2.5, 0.5, -0x1p1000}},
     {0, 1, o, o, o, o, o, o, o, o, o, o},
     {true, true, true}},
    {"points out of view between equal ones change nothing",
     {{3.5, 2.5, 0}, {nan, 0.5, 0}, {3.5, 2.5, 0}, {5, 2.5, 0}, {-3, -1, 3}, {3.5, 2.5, 0}},
     {o, o, o, o, o, o, o, o, o, o, o, 0},
     {true, false, true, false, false, true}},
};

// GoogleTest finds this overload by argument-dependent lookup and shows the sentence when a case
// fails.
void PrintTo(const EdgeCase& c, std::ostream* out) { *out << c.name; }

class RasteriseEdge : public ::testing::TestWithParam<EdgeCase> {};

TEST_P(RasteriseEdge, DrawsWhatTheRuleSays) {
    const EdgeCase& c = GetParam();
    const Camera camera = unitCamera();
    // No case expects -7 as a depth or an index, so a pixel that rasterise leaves unwritten fails
    // the comparison.
    std::vector<double> depth(width * height, -7.0);
    std::vector<std::int64_t> index(width * height, -7);
    // A plain bool array, because std::vector<bool> packs its bits and cannot supply a span of
    // bool. The extra element keeps the array non-empty for the empty cloud, and the span passed
    // on leaves it out.
    std::unique_ptr<bool[]> visible(new bool[c.points.size() + 1]);
    ASSERT_TRUE(rasterise(camera, std::span<const Vec3>(c.points),
                          {depth, index, {visible.get(), c.points.size()}}));
    EXPECT_EQ(index, c.index);
    for (std::size_t p = 0; p < depth.size(); ++p) {
        // The table holds no depths: a pixel's depth must be that of its winner as project gives
        // it, or infinity where no point fell.
        const double expected =
            c.index[p] < 0 ? inf
                           : camera.project(c.points[static_cast<std::size_t>(c.index[p])]).depth;
        EXPECT_EQ(testing::bitsOf(depth[p]), testing::bitsOf(expected)) << "pixel " << p;
    }
    // Visibility is more than winning a pixel: in the tie at pixel 6 the index names point 0 only,
    // yet all three points count as visible.
    for (std::size_t i = 0; i < c.points.size(); ++i) {
        EXPECT_EQ(visible[i], c.visible[i]) << "point " << i;
    }
    // The plain loop agrees, so the table checks the rule rather than a reading of it.
    const testing::ReferenceRaster plain =
        testing::referenceRaster(camera, width, height, c.points);
    EXPECT_EQ(plain.index, c.index);
}

// The exact image coordinates the table relies on.
TEST(RasteriseEdgeCamera, ProjectsTheTablePointsExactly) {
    const Camera camera = unitCamera();
    const ImagePoint onPlane = camera.project(Vec3(1.25, 2.5, 0));
    EXPECT_EQ(onPlane.x, 1.25);
    EXPECT_EQ(onPlane.y, 2.5);
    EXPECT_EQ(onPlane.depth, 1.0);
    const ImagePoint below = camera.project(Vec3(3, 1, -1));
    EXPECT_EQ(below.x, 1.5);
    EXPECT_EQ(below.y, 0.5);
    EXPECT_EQ(below.depth, 2.0);
    // The largest double below 4 has to come through unrounded, or the point would land on the
    // right border and be outside.
    EXPECT_EQ(camera.project(Vec3(0x1.fffffffffffffp+1, 0, 0)).x, 0x1.fffffffffffffp+1);
    // The depth is the next double after 1, the smallest gap by which one of these points can lie
    // behind another at depth 1.
    const ImagePoint oneStepFarther = camera.project(Vec3(0.5, 0.5, -0x1p-52));
    EXPECT_EQ(oneStepFarther.depth, 1.0 + 0x1p-52);
    EXPECT_LT(oneStepFarther.x, 1.0);
    // Adding 1 to 2^1000 is lost in rounding, and 2.5 / 2^1000 is a tiny positive number, so this
    // point shares pixel 0 with the table's other far point at an equal depth.
    const ImagePoint far = camera.project(Vec3(2.5, 0.5, -0x1p1000));
    EXPECT_EQ(far.depth, 0x1p1000);
    EXPECT_GE(far.x, 0.0);
    EXPECT_LT(far.x, 1.0);
}

// A cloud far larger than the image: a hundred thousand points into twelve pixels.
TEST(RasteriseEdgeCamera, CloudFarLargerThanTheImage) {
    const Camera camera = unitCamera();
    std::vector<Vec3> points;
    testing::Random random(21);
    for (int i = 0; i < 100000; ++i) {
        // Separate variables fix the order of the draws, which would be unspecified if they were
        // arguments of one call.
        const double x = random.uniform(-0.5, 4.5);
        const double y = random.uniform(-0.5, 3.5);
        const double z = random.uniform(-3.0, 0.5);
        // Rounding down to quarters turns -1.1 into -1.25, a depth of 2.25. All depths lie between
        // 0.5 and 4, so pixels get many ties.
        points.emplace_back(x, y, std::floor(z * 4) / 4);  // many equal depths
    }
    std::vector<double> depth(width * height);
    std::vector<std::int64_t> index(width * height);
    std::unique_ptr<bool[]> visible(new bool[points.size()]);
    // Both settings must match the plain loop, including which of several equally near points
    // keeps the pixel.
    for (const std::int32_t threads : {1, 2}) {
        ASSERT_TRUE(rasterise(camera, std::span<const Vec3>(points),
                              {depth, index, {visible.get(), points.size()}}, {threads, 0.0}));
        const testing::ReferenceRaster plain =
            testing::referenceRaster(camera, width, height, points);
        EXPECT_EQ(index, plain.index);
        EXPECT_EQ(depth, plain.depth);
        EXPECT_TRUE(std::equal(plain.visible.begin(), plain.visible.end(), visible.get()));
    }
}

INSTANTIATE_TEST_SUITE_P(Table, RasteriseEdge, ::testing::ValuesIn(edgeCases),
                         [](const ::testing::TestParamInfo<EdgeCase>& info) {
                             // GoogleTest allows only letters, digits and underscores in these
                             // names, so the case number stands in for the sentence.
                             return "case" + std::to_string(info.index);
                         });

}  // namespace
}  // namespace orbitview
