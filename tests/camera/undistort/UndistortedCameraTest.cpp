#include <gtest/gtest.h>
#include <orbitview/camera/undistort/ImageMap.h>
#include <orbitview/camera/undistort/UndistortedCamera.h>

#include <cmath>

#include "camera/undistort/UndistortTestCameras.h"

namespace orbitview {
namespace {

class UndistortedCameraTest : public ::testing::TestWithParam<test::NamedCamera> {};

constexpr std::int32_t width = 300, height = 220;

TEST_P(UndistortedCameraTest, AllPixelsValidLeavesNoInvalidPixel) {
    const Pinhole p = undistortedPinhole(GetParam().camera, allPixelsValid, width, height);
    const ImageMap map =
        buildMap(GetParam().camera, AnyCamera(cameraFromPinhole(p, width, height)));
    std::size_t invalid = 0;
    for (const double v : map.xy) invalid += std::isnan(v) ? 1 : 0;
    EXPECT_EQ(invalid, 0u);
}

// Every point of the source image's edge (at another spacing than the camera was made from)
// that the source sees lands inside the target image.
TEST_P(UndistortedCameraTest, AllSourcePixelsKeptLosesNoEdgePoint) {
    const AnyCamera& source = GetParam().camera;
    const Pinhole p = undistortedPinhole(source, allSourcePixelsKept, width, height);
    const AnyCamera target(cameraFromPinhole(p, width, height));
    std::vector<double> edge;
    for (double t = 0; t <= 320; t += 1.0 / 7) edge.insert(edge.end(), {t, 0.0, t, 240.0});
    for (double t = 0; t <= 240; t += 1.0 / 7) edge.insert(edge.end(), {0.0, t, 320.0, t});
    std::vector<double> moved(edge.size()), back(edge.size());
    transferPoints(source, target, edge, moved, 2);
    // A point the source has no ray for is no pixel of it.
    transferPoints(source, source, edge, back, 2);
    std::size_t lost = 0, seen = 0;
    for (std::size_t i = 0; i < edge.size(); i += 2) {
        if (std::isnan(back[i])) continue;
        ++seen;
        lost += std::isnan(moved[i]) ? 1 : 0;
    }
    EXPECT_GT(seen, 0u);
    if (GetParam().name == "fisheyeWide") {
        EXPECT_GT(lost, 0u) << "sees past 90 degrees: no pinhole holds it all";
    } else {
        EXPECT_EQ(lost, 0u);
    }
}

// The blend lies between the two: its focal length between theirs.
TEST_P(UndistortedCameraTest, BlendLiesBetween) {
    const double inner = undistortedPinhole(GetParam().camera, 0.0, width, height).intrinsics.fx;
    const double half = undistortedPinhole(GetParam().camera, 0.5, width, height).intrinsics.fx;
    const double outer = undistortedPinhole(GetParam().camera, 1.0, width, height).intrinsics.fx;
    EXPECT_GE(inner, half);
    EXPECT_GE(half, outer);
}

INSTANTIATE_TEST_SUITE_P(Lenses, UndistortedCameraTest, ::testing::ValuesIn(test::sourceCameras()),
                         [](const auto& info) { return info.param.name; });

}  // namespace
}  // namespace orbitview
