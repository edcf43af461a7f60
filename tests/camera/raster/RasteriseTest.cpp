/*
 * Checks the rasteriser's z measure by drawing random clouds with it and comparing depth bits,
 * winning indices and visible flags with the plain loop of ReferenceRaster.h. The clouds are built
 * to cause crowded pixels, exact ties, empty pixels and points that must not draw, and are run
 * with different thread counts, tolerances and workspaces. Two further tests cover the output
 * arrays: ones that are too short, which must be refused, and ones left out, which must not change
 * the rest.
 */
#include <gtest/gtest.h>
#include <orbitview/camera/Camera.h>
#include <orbitview/camera/interop/Pinhole.h>
#include <orbitview/camera/lens/DistortedPinhole.h>
#include <orbitview/camera/raster/Rasterise.h>

#include <cstddef>
#include <cstdint>
#include <limits>
#include <memory>
#include <vector>

#include "ReferenceRaster.h"
#include "support/Bits.h"
#include "support/Numbers.h"
#include "support/Random.h"

namespace orbitview {
namespace {

using testing::bitsOf;
using testing::Random;
using testing::ReferenceRaster;
using testing::referenceRaster;

using orbitview::testing::inf;
using orbitview::testing::nan;

// What rasterise wrote, in arrays the test owns.
struct Drawn {
    // The -7 is no valid result, so pixels left unwritten fail the comparison. The flags start
    // uninitialised and may be read only after rasterise has returned true.
    Drawn(std::size_t pixels, std::size_t points)
        : depth(pixels, -7.0), index(pixels, -7), visible(new bool[points + 1]) {}
    std::vector<double> depth;
    std::vector<std::int64_t> index;
    std::unique_ptr<bool[]> visible;
};

// Runs both rasterisers on one cloud and stops at the first difference. The plain loop is given no
// measure and so uses z; options passed here must not ask for range, or the two sides would
// measure different things.
template <class AnyCamera>
::testing::AssertionResult sameAsReference(const AnyCamera& camera, int width, int height,
                                           const std::vector<Vec3>& points,
                                           const RasterOptions& options,
                                           RasterWorkspace* workspace = nullptr) {
    const std::size_t pixels = static_cast<std::size_t>(width) * height;
    Drawn drawn(pixels, points.size());
    const RasterImages out{drawn.depth, drawn.index, {drawn.visible.get(), points.size()}};
    if (!rasterise(camera, std::span<const Vec3>(points), out, options, workspace)) {
        return ::testing::AssertionFailure() << "rasterise refused";
    }
    const ReferenceRaster expected =
        referenceRaster(camera, width, height, points, options.relativeTolerance);
    for (std::size_t p = 0; p < pixels; ++p) {
        // The bits of the depth must agree, not just its value, so a thread count that changed the
        // rounding anywhere would be caught.
        if (bitsOf(drawn.depth[p]) != bitsOf(expected.depth[p]) ||
            drawn.index[p] != expected.index[p]) {
            return ::testing::AssertionFailure()
                   << "pixel " << p << ": depth " << drawn.depth[p] << " index " << drawn.index[p]
                   << ", expected " << expected.depth[p] << " index " << expected.index[p];
        }
    }
    for (std::size_t i = 0; i < points.size(); ++i) {
        if (drawn.visible[i] != expected.visible[i]) {
            return ::testing::AssertionFailure()
                   << "point " << i << " visible " << drawn.visible[i];
        }
    }
    return ::testing::AssertionSuccess();
}

// The eye sits at z = 8 and looks at the origin, around which crowdedCloud scatters its points
// within 4 units on each axis.
Camera smallCamera(int width, int height) {
    Camera camera(Vec3(0.3, 0.2, 8), Vec3(0, 0, 0), Vec3(0, 1, 0));
    camera.setFieldOfViewFlipped(width, height, 40.0);
    return camera;
}

// A cloud of many points per pixel, some behind the camera, some outside the image, a few
// NaN and infinite, and its second half a copy of its first: equal depths in different
// threads' parts, which the lower index must win.
std::vector<Vec3> crowdedCloud(std::size_t half, std::uint64_t seed) {
    Random random(seed);
    std::vector<Vec3> points;
    for (std::size_t i = 0; i < half; ++i) {
        Vec3 p = random.vec3(-4.0, 4.0);
        if (i % 97 == 0) p.z = 20.0;  // behind the eye at z = 8
        // A point whose index is a multiple of several of these numbers gets several changes;
        // index 0 gets all three. None of the changed points may draw.
        if (i % 101 == 0) p.x = nan;
        if (i % 103 == 0) p.y = inf;
        points.push_back(p);
    }
    points.insert(points.end(), points.begin(), points.end());
    return points;
}

TEST(Rasterise, MatchesThePlainLoopWithAnyNumberOfThreads) {
    constexpr int width = 40, height = 30;
    const Camera camera = smallCamera(width, height);
    const std::vector<Vec3> points = crowdedCloud(100000, 11);
    // Shared by the three thread counts on purpose: whatever one run leaves in the workspace must
    // not show in the next. The second check of each round runs without a workspace and must give
    // the same images.
    RasterWorkspace workspace;
    for (const std::int32_t threads : {1, 2, 3}) {
        SCOPED_TRACE(threads);
        EXPECT_TRUE(sameAsReference(camera, width, height, points, {threads, 0.0}, &workspace));
        EXPECT_TRUE(sameAsReference(camera, width, height, points, {threads, 0.0}));
    }
}

TEST(Rasterise, MatchesThePlainLoopOnAVgaImage) {
    constexpr int width = 640, height = 480;
    const Camera camera = smallCamera(width, height);
    // 140000 points for 307200 pixels, so more than half of the image stays empty and must hold
    // infinity and -1, the opposite of the crowded 40 x 30 image.
    const std::vector<Vec3> points = crowdedCloud(70000, 12);
    for (const std::int32_t threads : {1, 2}) {
        SCOPED_TRACE(threads);
        EXPECT_TRUE(sameAsReference(camera, width, height, points, {threads, 0.0}));
    }
}

// Equal depths within one thread's part and across parts, as many as the lists of ties met
// while drawing hold, and far more: one point repeated, whose flags come from projecting the
// cloud again.
TEST(Rasterise, FlagsEveryPointAtItsPixelsDepth) {
    constexpr int width = 40, height = 30;
    const Camera camera = smallCamera(width, height);
    std::vector<Vec3> points = crowdedCloud(75000, 16);
    for (std::size_t k = 0; k < 300; ++k) {
        // Both lines add ties on top of the cloud's copied half. For k = 1, point 401 becomes
        // point 400 and then point 149598 becomes point 401, so three scattered indices hold one
        // position. The highest index read is 401 * 299 = 119899, inside the 150000 points.
        points[400 * k + 1] = points[400 * k];                  // within a part
        points[points.size() - 1 - 401 * k] = points[401 * k];  // across parts
    }
    // The whole cloud falls in one pixel at one depth: index 0 must win, and each of the 150000
    // points must still be flagged visible.
    const std::vector<Vec3> repeated(150000, Vec3(0.1, 0.2, 0.3));
    for (const std::int32_t threads : {1, 2, 3}) {
        SCOPED_TRACE(threads);
        EXPECT_TRUE(sameAsReference(camera, width, height, points, {threads, 0.0}));
        EXPECT_TRUE(sameAsReference(camera, width, height, repeated, {threads, 0.0}));
    }
}

TEST(Rasterise, KeepsPointsWithinTheRelativeTolerance) {
    constexpr int width = 40, height = 30;
    const Camera camera = smallCamera(width, height);
    const std::vector<Vec3> points = crowdedCloud(20000, 13);
    // A point is visible up to its pixel's depth times 1 + tolerance: with 0.2 and a nearest depth
    // of 5, points as far as 6 are kept. Depth and index images must not change with it.
    for (const double tolerance : {0.0, 0.01, 0.2}) {
        SCOPED_TRACE(tolerance);
        EXPECT_TRUE(sameAsReference(camera, width, height, points, {1, tolerance}));
    }
}

// A strong barrel distortion folds over within the image's field: points beyond its valid
// radius must not draw, though the model gives them pixels inside the image.
TEST(Rasterise, DistortedPinholeLeavesOutPointsBeyondTheValidRadius) {
    constexpr int width = 64, height = 48;
    const Pinhole pinhole{
        {30.0, 30.0, 31.5, 23.5, 0.0}, {1, 0, 0, 0, 1, 0, 0, 0, 1}, Vec3(0, 0, 0)};
    const DistortedPinhole camera(pinhole, Distortion(DistortionCoefficients{.k1 = -0.3}), width,
                                  height);
    // With k1 = -0.3 the distorted radius r * (1 - 0.3 * r^2) stops growing at r = sqrt(1 / 0.9) =
    // 1.05. Beyond that it comes back: r = 1.5 maps to 0.49, about 15 pixels from the centre of a
    // 64 pixel wide image.
    ASSERT_LT(camera.distortion().validRadius(), 1.1);
    Random random(14);
    std::vector<Vec3> points;
    std::size_t folded = 0;
    for (int i = 0; i < 150000; ++i) {
        const double z = random.uniform(1.0, 10.0);
        // Multiplying by z makes x / z and y / z spread evenly over -2.5 to 2.5 at any depth, so
        // many points fall on both sides of the valid radius.
        const Vec3 p(random.uniform(-2.5, 2.5) * z, random.uniform(-2.5, 2.5) * z, z);
        const ImagePoint image = camera.project(p);
        const bool inImage = image.x >= 0 && image.x < width && image.y >= 0 && image.y < height;
        // Counts the points that project gives a pixel inside the image although they lie beyond
        // the valid radius.
        folded += inImage && !camera.distortion().withinValidRadius({p.x / p.z, p.y / p.z});
        points.push_back(p);
    }
    // Without enough such points the comparison could pass without testing the rule at all.
    ASSERT_GT(folded, 1000u);
    for (const std::int32_t threads : {1, 2}) {
        SCOPED_TRACE(threads);
        EXPECT_TRUE(sameAsReference(camera, width, height, points, {threads, 0.0}));
    }
}

TEST(Rasterise, WritesNothingWhenAnOutputIsTooSmall) {
    const Camera camera = smallCamera(4, 3);
    // The points sit where the camera looks, so a call that started drawing before checking its
    // outputs would change the depth image.
    const std::vector<Vec3> points(5, Vec3(0, 0, 0));
    Drawn drawn(12, 5);
    const std::vector<double> untouched = drawn.depth;
    const std::span<double> depth(drawn.depth);
    const std::span<std::int64_t> index(drawn.index);
    const std::span<bool> visible(drawn.visible.get(), 5);
    // Each entry makes one output a single element too short: 11 of 12 pixels, or 4 of 5 flags.
    // The last has full images, so the flags' length must also be checked before the first write.
    const RasterImages tooSmall[] = {{depth.first(11), index, visible},
                                     {depth, index.first(11), visible},
                                     {depth, index, visible.first(4)}};
    for (const RasterImages& out : tooSmall) {
        EXPECT_FALSE(rasterise(camera, std::span<const Vec3>(points), out));
        EXPECT_EQ(drawn.depth, untouched);
    }
    // This camera is never given an image size. It must be refused even though the outputs are
    // large enough for the other camera.
    Camera unsized(Vec3(0, 0, 5), Vec3(0, 0, 0), Vec3(0, 1, 0));
    EXPECT_FALSE(rasterise(unsized, std::span<const Vec3>(points), {depth, index, visible}));
    EXPECT_EQ(drawn.depth, untouched);
}

// The index image alone, or the depth image alone: the other is kept in the workspace.
TEST(Rasterise, AnyOutputMayBeLeftOut) {
    constexpr int width = 40, height = 30;
    const Camera camera = smallCamera(width, height);
    const std::vector<Vec3> points = crowdedCloud(70000, 15);
    const ReferenceRaster expected = referenceRaster(camera, width, height, points);
    RasterWorkspace workspace;
    for (const std::int32_t threads : {1, 2}) {
        std::vector<std::int64_t> index(width * height);
        std::vector<double> depth(width * height);
        // An empty span means the output is not wanted, whereas a span that is merely short is
        // refused. The index image is drawn with the shared workspace and the depth image below
        // without one, so both ways of holding the absent image are used.
        ASSERT_TRUE(rasterise(camera, std::span<const Vec3>(points), {{}, index, {}},
                              {threads, 0.0}, &workspace));
        EXPECT_EQ(index, expected.index);
        ASSERT_TRUE(
            rasterise(camera, std::span<const Vec3>(points), {depth, {}, {}}, {threads, 0.0}));
        EXPECT_EQ(depth, expected.depth);
    }
}

}  // namespace
}  // namespace orbitview
