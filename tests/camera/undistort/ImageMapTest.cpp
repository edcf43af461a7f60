/*
 * Checks the general map between two cameras, which holds for each target pixel the source point
 * it comes from, or NaN. The parameterised tests derive a pinhole target from each source camera
 * with targetFor. Three of them compare buildMap bit for bit with other thread counts, with
 * transferPoints and with the OpenCV float maps; two more hold transferPoints to projected world
 * points and to its own inverse within 1e-9. The last test computes by hand where NaN must begin.
 */
#include <gtest/gtest.h>
#include <orbitview/camera/undistort/ImageMap.h>
#include <orbitview/camera/undistort/UndistortedCamera.h>

#include <cmath>
#include <cstring>
#include <variant>

#include "camera/undistort/UndistortTestCameras.h"

namespace orbitview {
namespace {

using test::NamedCamera;

class ImageMapTest : public ::testing::TestWithParam<NamedCamera> {};

// The target is 300 by 220 while the sources are 320 by 240, so swapping the two sizes would show.
// It holds a plain Camera, which the world-point test relies on in its std::get<Camera>.
AnyCamera targetFor(const AnyCamera& source, double alpha) {
    return AnyCamera(cameraFromPinhole(undistortedPinhole(source, alpha, 300, 220), 300, 220));
}

TEST_P(ImageMapTest, SameBitsForAnyThreadCount) {
    const AnyCamera target = targetFor(GetParam().camera, 0.5);
    const ImageMap one = buildMap(GetParam().camera, target, 1);
    for (unsigned threads : {2u, 3u, 7u}) {
        const ImageMap many = buildMap(GetParam().camera, target, threads);
        ASSERT_EQ(one.xy.size(), many.xy.size());
        // Bytes are compared because pixels without a source are NaN, and NaN is unequal to itself
        // under ==.
        EXPECT_EQ(0, std::memcmp(one.xy.data(), many.xy.data(), one.xy.size() * sizeof(double)))
            << threads << " threads";
    }
}

TEST_P(ImageMapTest, IsTransferOfPixelCentresBitForBit) {
    const AnyCamera target = targetFor(GetParam().camera, 0.5);
    const ImageMap map = buildMap(GetParam().camera, target, 2);
    std::vector<double> centres(map.xy.size());
    for (std::int32_t row = 0; row < map.height; ++row) {
        for (std::int32_t col = 0; col < map.width; ++col) {
            // Points are interleaved x, y in row order, with pixel centres at half-integers: row
            // 1, column 2 of a 300 wide map sits at index 604 and holds (2.5, 1.5).
            centres[2 * (row * map.width + col)] = col + 0.5;
            centres[2 * (row * map.width + col) + 1] = row + 0.5;
        }
    }
    std::vector<double> moved(centres.size());
    transferPoints(target, GetParam().camera, centres, moved, 1);
    EXPECT_EQ(0, std::memcmp(moved.data(), map.xy.data(), moved.size() * sizeof(double)));
}

TEST_P(ImageMapTest, OpenCVMapsStraightAreTheMapsOfTheMap) {
    const AnyCamera target = targetFor(GetParam().camera, 1.0);
    const ImageMap map = buildMap(GetParam().camera, target, 1);
    const std::size_t n = map.xy.size() / 2;
    std::vector<float> mx(n), my(n), sx(n), sy(n);
    toOpenCVMaps(map, mx, my);
    ASSERT_TRUE(buildOpenCVMaps(GetParam().camera, target, sx, sy, 3));
    EXPECT_EQ(0, std::memcmp(mx.data(), sx.data(), n * sizeof(float)));
    EXPECT_EQ(0, std::memcmp(my.data(), sy.data(), n * sizeof(float)));
    // One float short of the pixel count must be refused.
    sx.pop_back();
    EXPECT_FALSE(buildOpenCVMaps(GetParam().camera, target, sx, sy, 1));
}

// A world point seen by both cameras: its target pixel, carried to the source, is where the
// source projects it.
TEST_P(ImageMapTest, TargetPixelOfAWorldPointMapsToItsSourcePixel) {
    const AnyCamera& source = GetParam().camera;
    const AnyCamera target = targetFor(source, 1.0);
    const Pinhole p = std::visit(
        [](const auto& c) {
            if constexpr (std::is_same_v<std::decay_t<decltype(c)>, Camera>)
                return toPinhole(c);
            else
                return c.pinhole();
        },
        source);
    // The pose takes world to camera as R * X + t, so its inverse is the transposed rotation
    // applied to (cam - t).
    const Matrix3 rt = p.rotation.transposed();
    std::size_t checked = 0;
    for (int i = -6; i <= 6; ++i) {
        for (int j = -5; j <= 5; ++j) {
            const Vec3 cam(0.09 * i, 0.08 * j, 1.0);
            for (const double depth : {0.5, 3.0, 40.0}) {
                const Vec3 world = rt * (cam * depth - p.translation);
                const ImagePoint t = std::get<Camera>(target).project(world);
                const ImagePoint s =
                    std::visit([&](const auto& c) { return c.project(world); }, source);
                // A plain Camera has no inView; the points here have depths of 0.5 and more in
                // front of it, so they count as seen.
                const bool seen = std::visit(
                    [&](const auto& c) {
                        if constexpr (std::is_same_v<std::decay_t<decltype(c)>, Camera>)
                            return true;
                        else
                            return c.inView(world);
                    },
                    source);
                // Written as a negated range test so that a NaN projection is skipped too.
                if (!seen || !(s.x >= 0 && s.x <= 320 && s.y >= 0 && s.y <= 240)) continue;
                const double in[2] = {t.x, t.y};
                double out[2];
                transferPoints(target, source, in, out, 1);
                EXPECT_NEAR(out[0], s.x, 1e-9) << i << " " << j << " " << depth;
                EXPECT_NEAR(out[1], s.y, 1e-9) << i << " " << j << " " << depth;
                ++checked;
            }
        }
    }
    // Of the 13 * 11 * 3 = 429 candidates more than 100 must survive the skips, or the test would
    // pass while checking almost nothing.
    EXPECT_GT(checked, 100u);
}

// Back and forth: a source point carried into the target and back lands where it started.
TEST_P(ImageMapTest, KeypointsMoveIntoTheTargetAndBack) {
    const AnyCamera& source = GetParam().camera;
    const AnyCamera target = targetFor(source, 1.0);
    std::vector<double> keypoints;
    for (double y = 3.25; y < 240; y += 11.0)
        for (double x = 2.75; x < 320; x += 13.0) keypoints.insert(keypoints.end(), {x, y});
    std::vector<double> moved(keypoints.size()), back(keypoints.size());
    transferPoints(source, target, keypoints, moved, 2);
    transferPoints(target, source, moved, back, 2);
    std::size_t checked = 0;
    for (std::size_t i = 0; i < keypoints.size(); ++i) {
        // A point that the target cannot show comes out as NaN and has no way back.
        if (std::isnan(moved[i])) continue;
        EXPECT_NEAR(back[i], keypoints[i], 1e-9) << i;
        ++checked;
    }
    // This counts coordinates, not points: 25 by 22 points make 1100 values, so more than 366 must
    // return.
    EXPECT_GT(checked, keypoints.size() / 3);
}

INSTANTIATE_TEST_SUITE_P(Lenses, ImageMapTest, ::testing::ValuesIn(test::sourceCameras()),
                         [](const auto& info) { return info.param.name; });

// A target that sees twice as far as the source: a frame of NaN around the source image, on
// all four sides, exactly where the source pixel leaves 0..width by 0..height.
TEST(ImageMap, NaNOutsideTheSourceImageAndOpenCVLayout) {
    const Pinhole p = test::testPinhole(100.0, 49.5, 39.5);
    const AnyCamera source(cameraFromPinhole(p, 100, 80));
    Pinhole wide = p;
    // Pose and principal point stay the same and only the focal lengths change, so a column maps
    // to x = 2 * col - 49 whatever the rotation is. Columns 25 to 74 give 1 to 99 and are seen; 24
    // gives -1 and 75 gives 101.
    wide.intrinsics = {50.0, 50.0, 49.5, 39.5, 0.0};
    const ImageMap map = buildMap(source, AnyCamera(cameraFromPinhole(wide, 100, 80)), 1);
    const PinholeIntrinsics& k = p.intrinsics;
    for (std::int32_t col = 0; col < 100; ++col) {
        const double x = k.fx * ((col + 0.5 - 0.5 - 49.5) / 50.0) + k.cx + 0.5;
        // Row 40 maps to y = 41.01, well inside the source, so only x can cause a NaN here. Column
        // 50 does the same for the row loop below.
        const double got = map.xy[2 * (40 * 100 + col)];
        EXPECT_EQ(std::isnan(got), !(x >= 0.0 && x <= 100.0)) << col;
    }
    for (std::int32_t row = 0; row < 80; ++row) {
        // fy is 101 in the source, so the step is 2.02 per row: row 20 gives 0.61 and row 19 gives
        // -1.41.
        const double y = k.fy * ((row + 0.5 - 0.5 - 39.5) / 50.0) + k.cy + 0.5;
        const double got = map.xy[2 * (row * 100 + 50) + 1];
        EXPECT_EQ(std::isnan(got), !(y >= 0.0 && y <= 80.0)) << row;
    }
    const std::size_t centre = 2 * (40 * 100 + 50);
    EXPECT_NEAR(map.xy[centre], 2.0 * (50.5 - 50.0) + 50.0, 1e-9);
    std::vector<float> mx(100 * 80), my(100 * 80);
    toOpenCVMaps(map, mx, my);
    EXPECT_EQ(mx[0], openCVInvalid);
    // OpenCV puts pixel centres at integers, hence the half pixel less. It is taken off in double
    // before rounding to float, and exact equality depends on that order.
    EXPECT_EQ(mx[centre / 2], static_cast<float>(map.xy[centre] - 0.5));
    EXPECT_EQ(my[centre / 2], static_cast<float>(map.xy[centre + 1] - 0.5));
}

}  // namespace
}  // namespace orbitview
