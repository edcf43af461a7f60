#include <gtest/gtest.h>
#include <orbitview/camera/undistort/ImageMap.h>
#include <orbitview/camera/undistort/Remap.h>
#include <orbitview/camera/undistort/UndistortedCamera.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <string>
#include <utility>
#include <variant>
#include <vector>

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

// The fisheye of a real model's camera, and a strong one whose edge is compressed most.
FisheyeCamera realFisheye() {
    return FisheyeCamera(Pinhole{{500.0, 500.0, 641.3, 478.9, 0.0}, Matrix3::identity(), Vec3()},
                         Fisheye({0.05, -0.02, 0.004, -0.0005}), 1280, 960);
}

FisheyeCamera strongFisheye() {
    return FisheyeCamera(Pinhole{{210.0, 210.0, 161.3, 118.7, 0.0}, Matrix3::identity(), Vec3()},
                         Fisheye({-0.05, 0.01, 0.0, 0.0}), 320, 240);
}

std::pair<std::int32_t, std::int32_t> sizeOf(const AnyCamera& camera) {
    return std::visit(
        [](const auto& c) -> std::pair<std::int32_t, std::int32_t> {
            if constexpr (std::is_same_v<std::decay_t<decltype(c)>, Camera>)
                return {c.width, c.height};
            else
                return {c.width(), c.height()};
        },
        camera);
}

PinholeIntrinsics intrinsicsOf(const AnyCamera& camera) {
    return test::pinholeOf(camera).intrinsics;
}

struct Choice {
    const char* name;
    UndistortedKeeps keeps;
    bool centred;
};

const Choice choices[] = {
    {"source size", UndistortedKeeps::sourceSize, false},
    {"source size, centred", UndistortedKeeps::sourceSize, true},
    {"focal length", UndistortedKeeps::sourceFocalLength, false},
    {"focal length, centred", UndistortedKeeps::sourceFocalLength, true},
};

struct Target {
    Camera camera;
    PinholeIntrinsics intrinsics;
    std::int32_t width, height;
};

Target undistortedAs(const AnyCamera& source, const Choice& choice, double alpha) {
    UndistortedCameraOptions options;
    options.alpha = alpha;
    options.keeps = choice.keeps;
    options.centredPrincipalPoint = choice.centred;
    const UndistortedPinhole u = undistortedCamera(source, options);
    return {cameraFromPinhole(u.pinhole, u.width, u.height), u.pinhole.intrinsics, u.width,
            u.height};
}

// A float32 source image 1 where the source sees the pixel's centre, 0 elsewhere, remapped
// bilinearly with a border of 0: a target pixel below 1 gives a weight of more than float32's
// rounding to a pixel outside the image or outside what the source sees.
std::int64_t pixelsBlendedWithBlack(const AnyCamera& source, const Camera& target) {
    const std::int32_t sw = sizeOf(source).first, sh = sizeOf(source).second;
    std::vector<double> centres;
    for (std::int32_t r = 0; r < sh; ++r)
        for (std::int32_t c = 0; c < sw; ++c) centres.insert(centres.end(), {c + 0.5, r + 0.5});
    std::vector<double> back(centres.size());
    transferPoints(source, source, centres, back, 2);
    std::vector<float> white(static_cast<std::size_t>(sw) * sh);
    for (std::size_t i = 0; i < white.size(); ++i) white[i] = std::isnan(back[2 * i]) ? 0.0f : 1.0f;
    const ImageMap map = buildMap(source, AnyCamera(target), 2);
    std::vector<float> out(static_cast<std::size_t>(map.width) * map.height);
    const ImageView in{white.data(), sw, sh, 1, PixelType::float32, sizeof(float) * sw};
    const MutableImageView o{out.data(), map.width,          map.height,
                             1,          PixelType::float32, sizeof(float) * map.width};
    EXPECT_TRUE(remap(in, map, o, Interpolation::bilinear, {}, 2));
    std::int64_t blended = 0;
    for (const float v : out) blended += v < 1.0f ? 1 : 0;
    return blended;
}

// alpha 0 in every choice: every target pixel, the whole edge included, reads only pixels the
// source sees, with full weight.
TEST(UndistortedCameraFootprint, AllPixelsValidReadsOnlySeenPixels) {
    std::vector<test::NamedCamera> sources = test::sourceCameras();
    sources.push_back({"real fisheye", AnyCamera(realFisheye())});
    sources.push_back({"strong fisheye", AnyCamera(strongFisheye())});
    for (const test::NamedCamera& source : sources)
        for (const Choice& choice : choices) {
            const Target target = undistortedAs(source.camera, choice, allPixelsValid);
            ASSERT_GT(target.width, 0) << source.name << ", " << choice.name;
            EXPECT_EQ(pixelsBlendedWithBlack(source.camera, target.camera), 0)
                << source.name << ", " << choice.name;
        }
}

// A camera without a lens is its own undistorted camera at alpha 0: its pixel centres map onto
// themselves, every footprint one pixel, none given up to a margin.
TEST(UndistortedCameraFootprint, ACameraWithoutALensIsItsOwn) {
    const Camera source = cameraFromPinhole(
        Pinhole{{520.0, 520.0, 319.5, 239.5, 0.0}, Matrix3::identity(), Vec3()}, 640, 480);
    const Pinhole p = undistortedPinhole(AnyCamera(source), allPixelsValid, 640, 480);
    const ImageMap map = buildMap(AnyCamera(source), AnyCamera(cameraFromPinhole(p, 640, 480)));
    double most = 0.0;
    for (std::int32_t r = 0; r < 480; ++r)
        for (std::int32_t c = 0; c < 640; ++c) {
            const std::size_t i = 2 * (static_cast<std::size_t>(r) * 640 + c);
            most = std::max(
                {most, std::abs(map.xy[i] - (c + 0.5)), std::abs(map.xy[i + 1] - (r + 0.5))});
        }
    EXPECT_LT(most, 1e-9);
}

// A point the source sees 79.99999 degrees off its axis, next to where the 80 degrees' circle
// crosses the image's left edge: the crossing bounds the region kept.
TEST(UndistortedCameraFootprint, AllSourcePixelsKeptHoldsThePointAtTheFieldAngle) {
    const AnyCamera source(realFisheye());
    for (const Choice& choice : choices) {
        const Target target = undistortedAs(source, choice, allSourcePixelsKept);
        const std::vector<double> point{0.0065, 824.6524};
        std::vector<double> moved(2);
        transferPoints(source, AnyCamera(target.camera), point, moved, 1);
        EXPECT_FALSE(std::isnan(moved[0])) << choice.name;
    }
}

// Points of the source image's edge, every seventh of a pixel, that the source sees within
// 80 degrees of its axis and the target's image does not hold.
std::size_t edgePointsLost(const AnyCamera& source, const Camera& target) {
    const auto [sw, sh] = sizeOf(source);
    std::vector<double> edge;
    for (double t = 0; t <= sw; t += 1.0 / 7) edge.insert(edge.end(), {t, 0.0, t, double(sh)});
    for (double t = 0; t <= sh; t += 1.0 / 7) edge.insert(edge.end(), {0.0, t, double(sw), t});
    // The normalised point of each: a pinhole of focal length 1 at the source's pose.
    Pinhole unit = test::pinholeOf(source);
    unit.intrinsics = {1.0, 1.0, -0.5, -0.5, 0.0};
    std::vector<double> moved(edge.size()), normal(edge.size());
    transferPoints(source, AnyCamera(target), edge, moved, 2);
    transferPoints(source, AnyCamera(cameraFromPinhole(unit, 1, 1)), edge, normal, 2,
                   TransferBounds::inView);
    std::size_t lost = 0;
    for (std::size_t i = 0; i < edge.size(); i += 2) {
        const bool kept = std::hypot(normal[i], normal[i + 1]) <= std::tan(defaultMaxFieldAngle);
        lost += kept && std::isnan(moved[i]) ? 1 : 0;
    }
    return lost;
}

// Every choice keeps what the source sees within 80 degrees at alpha 1; the centred ones put
// the principal point at the image's centre exactly, the grown ones keep the focal length.
TEST(UndistortedCameraChoices, KeepTheEdgeTheCentreAndTheFocalLength) {
    std::vector<test::NamedCamera> sources = test::sourceCameras();
    sources.push_back({"real fisheye", AnyCamera(realFisheye())});
    for (const test::NamedCamera& source : sources)
        for (const Choice& choice : choices)
            for (const double alpha : {0.0, 0.5, 1.0}) {
                const Target target = undistortedAs(source.camera, choice, alpha);
                const auto where = std::string(source.name) + ", " + choice.name;
                if (alpha == 1.0 && source.name != "fisheyeWide") {
                    EXPECT_EQ(edgePointsLost(source.camera, target.camera), 0u) << where;
                }
                if (choice.centred) {
                    EXPECT_EQ(target.intrinsics.cx, target.width / 2.0 - 0.5) << where;
                    EXPECT_EQ(target.intrinsics.cy, target.height / 2.0 - 0.5) << where;
                }
                const PinholeIntrinsics k = intrinsicsOf(source.camera);
                if (choice.keeps == UndistortedKeeps::sourceFocalLength &&
                    target.width < 2 * sizeOf(source.camera).first &&
                    target.height < 2 * sizeOf(source.camera).second &&
                    target.width > sizeOf(source.camera).first / 5 &&
                    target.height > sizeOf(source.camera).second / 5) {
                    EXPECT_EQ(target.intrinsics.fx, 0.5 * (k.fx + k.fy)) << where;
                }
                EXPECT_EQ(target.intrinsics.fx, target.intrinsics.fy) << where;
            }
}

// Bounds on the grown image scale its focal length, never what it keeps.
TEST(UndistortedCameraChoices, BoundsScaleTheFocalLength) {
    const AnyCamera source(realFisheye());
    UndistortedCameraOptions options;
    options.keeps = UndistortedKeeps::sourceFocalLength;
    options.alpha = allSourcePixelsKept;
    const UndistortedPinhole free = undistortedCamera(source, options);
    options.maxImageSize = 1000;
    const UndistortedPinhole bounded = undistortedCamera(source, options);
    EXPECT_GT(std::max(free.width, free.height), 1000);
    EXPECT_EQ(std::max(bounded.width, bounded.height), 1000);
    EXPECT_LT(bounded.pinhole.intrinsics.fx, free.pinhole.intrinsics.fx);
    EXPECT_EQ(
        edgePointsLost(source, cameraFromPinhole(bounded.pinhole, bounded.width, bounded.height)),
        0u);
    // Rounded up to whole pixels, the region scaled to max_scale still meets it.
    options.maxImageSize = 0;
    options.centredPrincipalPoint = true;
    const UndistortedPinhole scaled = undistortedCamera(source, options);
    EXPECT_EQ(scaled.width, 2 * 1280);
    EXPECT_LE(scaled.height, 2 * 960);
    EXPECT_EQ(
        edgePointsLost(source, cameraFromPinhole(scaled.pinhole, scaled.width, scaled.height)), 0u);
    options.centredPrincipalPoint = false;
    options.alpha = allPixelsValid;
    options.minScale = 3.0;
    options.maxScale = 0.0;
    options.maxImageSize = 0;
    const UndistortedPinhole grown = undistortedCamera(source, options);
    EXPECT_GE(grown.width, 3 * 1280 - 1);
    EXPECT_GE(grown.height, 3 * 960 - 1);
    EXPECT_EQ(
        pixelsBlendedWithBlack(source, cameraFromPinhole(grown.pinhole, grown.width, grown.height)),
        0);
}

TEST(UndistortedCameraChoices, FaultyOptionsNameTheOption) {
    struct Case {
        UndistortedCameraOptions options;
        const char* named;
    };
    UndistortedCameraOptions alpha, scales, size, angle;
    alpha.alpha = 1.5;
    scales.minScale = 3.0;
    size.maxImageSize = -1;
    angle.maxFieldAngle = 1.6;
    for (const Case& c : {Case{alpha, "alpha"}, Case{scales, "min_scale"},
                          Case{size, "max_image_size"}, Case{angle, "max_field_angle"}}) {
        EXPECT_EQ(undistortedCameraOptionsFault(c.options).rfind(c.named, 0), 0u) << c.named;
        EXPECT_FALSE(undistortedCamera(AnyCamera(realFisheye()), c.options).valid) << c.named;
    }
}

INSTANTIATE_TEST_SUITE_P(Lenses, UndistortedCameraTest, ::testing::ValuesIn(test::sourceCameras()),
                         [](const auto& info) { return info.param.name; });

}  // namespace
}  // namespace orbitview
