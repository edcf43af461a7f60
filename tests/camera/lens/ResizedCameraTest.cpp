/*
 * Builds a camera for each lens model, resizes or crops it, and compares the pixels that the same
 * world points reach before and after. cameras() gives the table, worldPoints() spreads points
 * around each camera's axis, sees() drops those it cannot image, and project() gives the pixels
 * that are held against mapped(). The cameras travel as AnyCamera, a variant, so the helpers
 * dispatch with std::visit and treat the plain Camera, which has no lens, apart. Later tests reach
 * one image by two routes, such as a crop of a crop against a single crop, and the last one checks
 * that bad sizes and windows are refused.
 */
#include <gtest/gtest.h>
#include <orbitview/camera/lens/Lenses.h>
#include <orbitview/camera/lens/ResizedCamera.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <limits>
#include <numbers>
#include <string>
#include <variant>
#include <vector>

#include "support/Numbers.h"

// Resized and cropped cameras of every camera of the list: a world point's pixel in the new
// camera is the old pixel under the image's map, x' = x newWidth / width for a resize and
// x' = x - x0 for a crop, in image coordinates.
namespace orbitview {
namespace {

using orbitview::testing::atAngle;
constexpr double degree = std::numbers::pi / 180;
// The size that every camera in cameras() is built with. mapped() divides by it and the good and
// bad windows are written against it, so changing it moves their edges too.
constexpr std::int32_t w0 = 1280, h0 = 720;

// Nothing here is symmetric: fx differs from fy, the skew is not zero and the principal point is
// off the image centre (640, 360). Swapped axes or a lost term therefore change the pixels.
Pinhole testPinhole() {
    return {{800.0, 780.0, 641.3, 357.9, 1.5},
            rotationFromRodrigues(Vec3(0.1, -0.2, 0.05)),
            Vec3(0.3, -0.1, 2.0)};
}

struct CameraCase {
    std::string name;
    AnyCamera camera;
    // The largest angle from the optical axis of the points taken.
    double maxAngle;
    // Whether some of the points it sees lie beyond 90 degrees.
    bool seesPast90;
};

// C has to be named by the caller, since it appears only in the body, while Lens is deduced from
// the argument.
template <class C, class Lens>
CameraCase lensCase(std::string name, const Lens& lens, double maxAngle, bool past90) {
    return {std::move(name), AnyCamera(C(testPinhole(), lens, w0, h0)), maxAngle, past90};
}

std::vector<CameraCase> cameras() {
    DistortionCoefficients d;
    d.k1 = -0.3;
    d.k2 = 0.1;
    d.p1 = 1e-3;
    d.p2 = -5e-4;
    d.k3 = -0.02;
    FisheyeCoefficients f{0.05, -0.01, 0.002, -3e-4};
    return {
        {"no lens", AnyCamera(cameraFromPinhole(testPinhole(), w0, h0)), 80 * degree, false},
        {"parallel",
         AnyCamera(Camera(Vec3(-3, 2, 1), Vec3(0.01, 0, 0), Vec3(0, -0.012, 0.001),
                          Vec3(0.1, 0.2, -1), w0, h0, parallelProjection)),
         80 * degree, false},
        lensCase<DistortedPinhole>("Distortion", Distortion(d), 60 * degree, false),
        lensCase<FisheyeCamera>("Fisheye", Fisheye(f), 120 * degree, true),
        lensCase<ThinPrismFisheyeCamera>(
            "ThinPrismFisheye",
            ThinPrismFisheye({0.05, -0.01, 1e-4, -2e-4, 0.002, -3e-4, 1e-4, -1e-4}), 120 * degree,
            true),
        lensCase<RadTanThinPrismFisheyeCamera>(
            "RadTanThinPrismFisheye",
            RadTanThinPrismFisheye(
                {0.05, -0.01, 0.002, -3e-4, 1e-5, -1e-6, 1e-4, -2e-4, 1e-4, -1e-4, 2e-5, -2e-5}),
            120 * degree, true),
        lensCase<DivisionCamera>("Division", Division({-0.2}), 120 * degree, false),
        lensCase<EucmCamera>("Eucm", Eucm({0.6, 1.1}), 150 * degree, true),
        lensCase<FovCamera>("Fov", Fov({1.2}), 150 * degree, true),
        lensCase<EquirectangularCamera>("Equirectangular", Equirectangular(), 175 * degree, true),
    };
}

// For a plain Camera the result refers to the object inside the variant, so it must not outlive
// the argument. The lambda's written return type matters: a deduced one would return a Camera by
// value, and this function would then hand out a reference to a temporary.
const Camera& withoutLens(const AnyCamera& camera) {
    return std::visit(
        [](const auto& c) -> const Camera& {
            // The branch not taken is discarded at compile time, so a plain Camera need not have
            // undistortedCamera().
            if constexpr (std::is_same_v<std::decay_t<decltype(c)>, Camera>)
                return c;
            else
                return c.undistortedCamera();
        },
        camera);
}

// A plain Camera counts a point as seen by the sign of its depth alone, even if its pixel falls
// outside the image, and a parallel one sees every point.
bool sees(const AnyCamera& camera, const Vec3& point) {
    return std::visit(
        [&](const auto& c) {
            if constexpr (std::is_same_v<std::decay_t<decltype(c)>, Camera>)
                return !c.perspective || c.project(point).depth > 0;
            else
                return c.inView(point);
        },
        camera);
}

ImagePoint project(const AnyCamera& camera, const Vec3& point) {
    return std::visit([&](const auto& c) { return c.project(point); }, camera);
}

// World points at angles 0..maxAngle from the camera's axis, all around it, at two depths.
std::vector<Vec3> worldPoints(const AnyCamera& camera, double maxAngle) {
    const Camera& c = withoutLens(camera);
    // The perspective cameras of the table all share this pose. A camera with another pose would
    // get points at other angles than the ones asked for.
    const Pinhole p = testPinhole();
    std::vector<Vec3> points;
    for (int i = 0; i <= 40; ++i)
        for (int j = 0; j < 24; ++j)
            for (const double depth : {0.7, 9.0}) {
                // 41 angles, 24 directions and 2 depths make 1968 points. With maxAngle at 120
                // degrees the step is 3 degrees, so i = 30 lies at 90 degrees and the last ten
                // rings lie beyond it.
                const Vec3 local = atAngle(maxAngle * i / 40, 2 * std::numbers::pi * j / 24, depth);
                if (c.perspective) {
                    // x_cam = R X + t, so X = R^T (x_cam - t).
                    const Vec3 q = local - p.translation;
                    const Matrix3& r = p.rotation;
                    // Taking the same component of all three rows multiplies by the transpose
                    // without forming it. That undoes R only because a rotation's rows are
                    // orthonormal.
                    points.emplace_back(r.row(0).x * q.x + r.row(1).x * q.y + r.row(2).x * q.z,
                                        r.row(0).y * q.x + r.row(1).y * q.y + r.row(2).y * q.z,
                                        r.row(0).z * q.x + r.row(1).z * q.y + r.row(2).z * q.z);
                } else {
                    // The pinhole's pose does not apply to the parallel camera, so local is used
                    // in world axes around its origin, enlarged to spread the points out.
                    points.push_back(c.origin + local * 300.0);
                }
            }
    return points;
}

// w and h are the new size in both cases; x0 and y0 count only for a crop.
struct WindowCase {
    std::string name;
    bool crop;
    std::int32_t x0, y0, w, h;
};

// The crops go right up to the border: the last pixel starts at 1279 with width 1, and 1279 + 1 =
// 1280 still fits.
const std::vector<WindowCase> windows = {
    {"half", false, 0, 0, 640, 360},          {"double", false, 0, 0, 2560, 1440},
    {"three times", false, 0, 0, 3840, 2160}, {"another aspect", false, 0, 0, 1000, 333},
    {"one pixel", false, 0, 0, 1, 1},         {"one pixel more and less", false, 0, 0, 1281, 719},
    {"the whole image", true, 0, 0, w0, h0},  {"a quarter", true, 640, 360, 640, 360},
    {"inside", true, 13, 7, 1000, 600},       {"the last pixel", true, w0 - 1, h0 - 1, 1, 1},
    {"a column", true, 777, 0, 1, h0},
};

// The pixel that resizing or cropping the image puts image point (x, y) at.
std::array<double, 2> mapped(const WindowCase& window, double x, double y) {
    if (window.crop) return {x - window.x0, y - window.y0};
    // The order keeps this in floating point: x = 640 with w = 1000 gives 640000 / 1280 = 500.
    // Dividing w by w0 first would be an integer division and give 0.
    return {x * window.w / w0, y * window.h / h0};
}

ResizedCamera<AnyCamera> apply(const AnyCamera& camera, const WindowCase& window) {
    return window.crop ? cropped(camera, window.x0, window.y0, window.w, window.h)
                       : resized(camera, window.w, window.h);
}

TEST(ResizedCamera, everyCameraPutsAPointWhereTheImageMapPutsItsPixel) {
    for (const CameraCase& cameraCase : cameras()) {
        const std::vector<Vec3> points = worldPoints(cameraCase.camera, cameraCase.maxAngle);
        for (const WindowCase& window : windows) {
            SCOPED_TRACE(cameraCase.name + ", " + window.name);
            const ResizedCamera<AnyCamera> r = apply(cameraCase.camera, window);
            ASSERT_TRUE(r.valid);
            // The same alternative of the variant must come back, so a camera keeps its lens type.
            ASSERT_EQ(r.camera.index(), cameraCase.camera.index());
            EXPECT_EQ(withoutLens(r.camera).width, window.w);
            EXPECT_EQ(withoutLens(r.camera).height, window.h);
            int seen = 0, past90 = 0;
            for (const Vec3& point : points) {
                if (!sees(cameraCase.camera, point)) continue;
                ++seen;
                const Camera& c = withoutLens(cameraCase.camera);
                if (c.perspective) {
                    const Vec3 local = c.eye - point;
                    // The vector runs from the point to the eye and w points against the viewing
                    // direction, so a point ahead gives a positive product.
                    if (local.dot(c.w) < 0) ++past90;  // behind the eye
                }
                EXPECT_TRUE(sees(r.camera, point));
                const ImagePoint before = project(cameraCase.camera, point);
                const ImagePoint after = project(r.camera, point);
                const auto expected = mapped(window, before.x, before.y);
                // Relative to the largest coordinate of the sum, where a crop's cancels.
                const double scale = std::max({1.0, std::abs(before.x), std::abs(before.y),
                                               std::abs(expected[0]), std::abs(expected[1])});
                // If a crop at 640 takes 640.25 to 0.25, the rounding is still that of 640, so the
                // tolerance is about 6.4e-10 and not 1e-12.
                ASSERT_NEAR(after.x, expected[0], 1e-12 * scale) << point.x << " " << point.y;
                ASSERT_NEAR(after.y, expected[1], 1e-12 * scale) << point.x << " " << point.y;
                // Exact, because the new window changes the pixel a point falls on and not its
                // distance.
                EXPECT_EQ(after.depth, before.depth);
            }
            // Without this count the test would pass if sees() refused every point.
            EXPECT_GT(seen, 100);
            // The flag only demands points past 90 degrees; false does not forbid them.
            if (cameraCase.seesPast90) {
                EXPECT_GT(past90, 0);
            }
        }
    }
}

TEST(ResizedCamera, keepsTheLens) {
    const Vec3 cameraPoint(0.3, -0.2, 1.1);
    for (const CameraCase& cameraCase : cameras()) {
        // An ASSERT that fails in the lambda leaves only the lambda, so the remaining cameras
        // still run.
        std::visit(
            [&](const auto& c) {
                if constexpr (!std::is_same_v<std::decay_t<decltype(c)>, Camera>) {
                    SCOPED_TRACE(cameraCase.name);
                    const auto r = resized(c, 333, 444);
                    const auto k = cropped(c, 5, 6, 7, 8);
                    ASSERT_TRUE(r.valid);
                    ASSERT_TRUE(k.valid);
                    const NormalisedPoint before = c.lens().project(cameraPoint);
                    EXPECT_EQ(r.camera.lens().project(cameraPoint).x, before.x);
                    EXPECT_EQ(k.camera.lens().project(cameraPoint).y, before.y);
                    // One element each of the rotation and the translation stands for the pose,
                    // compared exactly because neither operation should touch it.
                    EXPECT_EQ(r.camera.pinhole().rotation.row(1).y, c.pinhole().rotation.row(1).y);
                    EXPECT_EQ(k.camera.pinhole().translation.z, c.pinhole().translation.z);
                }
            },
            cameraCase.camera);
    }
}

// K by hand for one resize and one crop: the principal point's half pixel.
TEST(ResizedCamera, mapsKWithTheHalfPixel) {
    const Pinhole p = testPinhole();
    // Skew is in K's first row, so it follows the x factor: 1.5 * 0.5 = 0.75. The principal point
    // is moved to image coordinates by adding a half, scaled, and moved back: 641.8 * 0.5 - 0.5 =
    // 320.4.
    const Pinhole s = scaledPinhole(p, 0.5, 2.0);
    EXPECT_EQ(s.intrinsics.fx, 400.0);
    EXPECT_EQ(s.intrinsics.fy, 1560.0);
    EXPECT_EQ(s.intrinsics.skew, 0.75);
    EXPECT_EQ(s.intrinsics.cx, (641.3 + 0.5) * 0.5 - 0.5);
    EXPECT_EQ(s.intrinsics.cy, (357.9 + 0.5) * 2.0 - 0.5);
    const Pinhole c = shiftedPinhole(p, 100, 50);
    EXPECT_EQ(c.intrinsics.fx, p.intrinsics.fx);
    // No half pixel shows in a crop, since adding it before the shift and taking it off afterwards
    // cancel.
    EXPECT_EQ(c.intrinsics.cx, 641.3 - 100);
    EXPECT_EQ(c.intrinsics.cy, 357.9 - 50);
}

// The second window is given relative to the corner of the first.
struct CropOfCrop {
    std::int32_t x1, y1, w1, h1, x2, y2, w2, h2;
};

TEST(ResizedCamera, aCropOfACropIsOneCrop) {
    // Offsets of at most twice the principal point, where K's subtraction is exact.
    const std::vector<CropOfCrop> table = {
        {100, 50, 1000, 600, 30, 20, 500, 400}, {0, 0, w0, h0, 640, 360, 640, 360},
        {640, 360, 640, 360, 0, 0, 640, 360},   {641, 357, 639, 363, 638, 362, 1, 1},
        {1, 1, 1279, 719, 1, 1, 1, 1},
    };
    for (const CameraCase& cameraCase : cameras())
        for (const CropOfCrop& t : table) {
            SCOPED_TRACE(cameraCase.name + " " + std::to_string(t.x1) + "," + std::to_string(t.x2));
            const auto once = cropped(cameraCase.camera, t.x1, t.y1, t.w1, t.h1);
            ASSERT_TRUE(once.valid);
            const auto twice = cropped(once.camera, t.x2, t.y2, t.w2, t.h2);
            // The corners add up while the size is the second window's: the first row gives corner
            // (130, 70) and size 500 x 400.
            const auto direct = cropped(cameraCase.camera, t.x1 + t.x2, t.y1 + t.y2, t.w2, t.h2);
            ASSERT_TRUE(twice.valid);
            ASSERT_TRUE(direct.valid);
            const bool hasLens = !std::holds_alternative<Camera>(cameraCase.camera);
            for (const Vec3& point : worldPoints(cameraCase.camera, cameraCase.maxAngle)) {
                if (!sees(cameraCase.camera, point)) continue;
                const ImagePoint a = project(twice.camera, point);
                const ImagePoint b = project(direct.camera, point);
                if (hasLens) {
                    // The same K bit for bit, so the same pixel.
                    ASSERT_EQ(a.x, b.x);
                    ASSERT_EQ(a.y, b.y);
                } else {
                    // The camera's origin moves by two steps or by one.
                    const double scale = std::max({1.0, std::abs(a.x), std::abs(a.y)});
                    ASSERT_NEAR(a.x, b.x, 1e-12 * scale);
                    ASSERT_NEAR(a.y, b.y, 1e-12 * scale);
                }
            }
        }
}

TEST(ResizedCamera, resizedByAnIntegerFactorAndBack) {
    for (const CameraCase& cameraCase : cameras())
        for (const std::int32_t factor : {2, 3, 4, 7}) {
            SCOPED_TRACE(cameraCase.name + " " + std::to_string(factor));
            const auto up = resized(cameraCase.camera, w0 * factor, h0 * factor);
            const auto back = resized(up.camera, w0, h0);
            ASSERT_TRUE(back.valid);
            // Powers of two scale exactly.
            const bool exact = (factor & (factor - 1)) == 0;
            for (const Vec3& point : worldPoints(cameraCase.camera, cameraCase.maxAngle)) {
                if (!sees(cameraCase.camera, point)) continue;
                const ImagePoint a = project(cameraCase.camera, point);
                const ImagePoint b = project(back.camera, point);
                // The bit test clears the lowest set bit: 4 & 3 is 0, so 4 is compared exactly,
                // while 3 & 2 is 2, so 3 gets a tolerance for the rounding of its scale factor.
                if (exact) {
                    ASSERT_EQ(a.x, b.x);
                    ASSERT_EQ(a.y, b.y);
                } else {
                    const double scale = std::max({1.0, std::abs(a.x), std::abs(a.y)});
                    ASSERT_NEAR(a.x, b.x, 1e-12 * scale);
                    ASSERT_NEAR(a.y, b.y, 1e-12 * scale);
                }
            }
        }
}

struct BadCase {
    std::string name;
    bool crop;
    std::int32_t x0, y0, w, h;
};

TEST(ResizedCamera, degenerateSizesAndCropsOutsideTheImageAreNotValid) {
    // Twice this value does not fit in 32 bits and would wrap to -2, which a plain comparison with
    // the width would accept. The edge rows miss by a single pixel: 1200 + 81 = 1281 and 700 + 21
    // = 721.
    constexpr std::int32_t big = std::numeric_limits<std::int32_t>::max();
    const std::vector<BadCase> table = {
        {"no w0", false, 0, 0, 0, 10},
        {"no h0", false, 0, 0, 10, 0},
        {"negative", false, 0, 0, -640, 360},
        {"an empty crop", true, 0, 0, 0, 10},
        {"left of the image", true, -1, 0, 10, 10},
        {"above the image", true, 0, -1, 10, 10},
        {"past the right edge", true, 1200, 0, 81, 10},
        {"past the bottom edge", true, 0, 700, 10, 21},
        {"larger than the image", true, 0, 0, w0 + 1, h0},
        {"a sum that overflows 32 bits", true, big, 0, big, 10},
    };
    for (const CameraCase& cameraCase : cameras())
        for (const BadCase& bad : table) {
            SCOPED_TRACE(cameraCase.name + ", " + bad.name);
            const auto r = bad.crop ? cropped(cameraCase.camera, bad.x0, bad.y0, bad.w, bad.h)
                                    : resized(cameraCase.camera, bad.w, bad.h);
            EXPECT_FALSE(r.valid);
            // The camera passes through unchanged.
            EXPECT_EQ(withoutLens(r.camera).width, w0);
            // A refused call still returns a usable camera, so valid is the only sign of failure.
            EXPECT_EQ(withoutLens(r.camera).origin.x, withoutLens(cameraCase.camera).origin.x);
        }
    // A look-at camera has no image size until one is set.
    const Camera lookAt(Vec3(0, 0, 5), Vec3(0, 0, 0), Vec3(0, 1, 0));
    // A resize scales by new size over old size, so without an old size there is no factor to
    // form, and even a crop of one pixel has no image to lie in.
    EXPECT_FALSE(resized(lookAt, 100, 100).valid);
    EXPECT_FALSE(cropped(lookAt, 0, 0, 1, 1).valid);
}

}  // namespace
}  // namespace orbitview
