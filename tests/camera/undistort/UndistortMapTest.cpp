/*
 * Checks the direct undistortion map, which goes from a new K through a lens to source pixels
 * without passing through world space. The reference is singlePointMap, a plain loop over the
 * lens's single-point functions, and the fast builds must match it bit for bit with any tested
 * thread count or instruction set. The general buildMap serves as a second, looser check. Separate
 * tests place pixels a rounding apart across a lens's boundary, on the edges of the source image,
 * and pass arguments that must be refused.
 */
#include <gtest/gtest.h>
#include <orbitview/camera/PixelConvention.h>
#include <orbitview/camera/detail/ProjectionKernels.h>
#include <orbitview/camera/undistort/ImageMap.h>
#include <orbitview/camera/undistort/UndistortMap.h>
#include <orbitview/camera/undistort/detail/UndistortRows.h>

#include <cmath>
#include <cstring>
#include <limits>
#include <variant>
#include <vector>

#include "camera/undistort/UndistortTestCameras.h"

namespace orbitview {
namespace {

using test::NamedCamera;

// Every lens of the list, with a new K for its undistorted image: a plain one and a skewed one
// each, a width no multiple of a vector's lanes, so that every build runs its scalar tail.
struct MapCase {
    std::string name;
    AnyCamera source;
    PinholeIntrinsics newK;
};

void PrintTo(const MapCase& c, std::ostream* out) { *out << c.name; }

// With 4 or 8 doubles to a vector, 203 columns leave 3 for the scalar tail.
constexpr std::int32_t mapWidth = 203, mapHeight = 150;

std::vector<MapCase> mapCases() {
    const Pinhole p = test::testPinhole(300.0, 161.3, 118.7);
    std::vector<NamedCamera> sources = test::sourceCameras();
    sources.push_back(
        {"thinPrism",
         AnyCamera(ThinPrismFisheyeCamera(
             p, ThinPrismFisheye({0.02, -0.01, 0.001, 0.0005, 0.003, -0.002, 0.001, 0.0007}), 320,
             240))});
    std::array<double, 12> radTan{};
    radTan[0] = 0.03;
    radTan[1] = -0.01;
    radTan[6] = 0.001;
    sources.push_back({"radTanThinPrism", AnyCamera(RadTanThinPrismFisheyeCamera(
                                              p, RadTanThinPrismFisheye(radTan), 320, 240))});
    // The distortion's thin prism and tilted sensor, each a path of its own.
    DistortionCoefficients prism;
    prism.k1 = -0.1;
    prism.p1 = 0.001;
    prism.s1 = 0.004;
    prism.s2 = -0.002;
    prism.s3 = 0.003;
    prism.s4 = 0.001;
    sources.push_back({"prism", AnyCamera(DistortedPinhole(p, Distortion(prism), 320, 240))});
    // Starts as a copy of prism, so the tilt is tested together with the thin prism terms.
    DistortionCoefficients tilted = prism;
    tilted.tauX = 0.02;
    tilted.tauY = -0.01;
    sources.push_back({"tilted", AnyCamera(DistortedPinhole(p, Distortion(tilted), 320, 240))});
    // Skew in the source's K, apart from the skew in newK: the first enters when projecting, the
    // second when inverting the target pixel.
    Pinhole skewedK = p;
    skewedK.intrinsics.skew = 3.5;
    sources.push_back(
        {"skewedSource", AnyCamera(DistortedPinhole(skewedK, Distortion(prism), 320, 240))});
    sources.push_back({"division", AnyCamera(DivisionCamera(p, Division({-0.3}), 320, 240))});
    sources.push_back({"eucm", AnyCamera(EucmCamera(p, Eucm({0.6, 1.1}), 320, 240))});
    sources.push_back({"fov", AnyCamera(FovCamera(p, Fov({0.9}), 320, 240))});
    Pinhole e = p;
    e.intrinsics = {50.0, 50.0, 160.0, 120.0, 0.0};
    sources.push_back(
        {"equirectangular", AnyCamera(EquirectangularCamera(e, Equirectangular(), 320, 240))});
    std::vector<MapCase> out;
    for (const NamedCamera& s : sources) {
        // buildUndistortMap refuses a plain pinhole source, so that camera would fail here.
        if (std::holds_alternative<Camera>(s.camera)) continue;
        out.push_back({s.name, s.camera, {190.0, 185.0, 101.7, 74.2, 0.0}});
        out.push_back({s.name + "Skewed", s.camera, {150.0, 160.0, 99.0, 76.5, 7.5}});
        // The short focal length reaches far off the axis: column 0 lies at x = -101.5 / 45 =
        // -2.26, about 66 degrees, against 28 degrees for the first K. This brings in pixels
        // beyond what some lenses see.
        out.push_back({s.name + "WideAngle", s.camera, {45.0, 45.0, 101.5, 75.0, 0.0}});
    }
    return out;
}

Pinhole pinholeOf(const AnyCamera& camera) {
    return std::visit(
        [](const auto& c) {
            if constexpr (std::is_same_v<std::decay_t<decltype(c)>, Camera>)
                return Pinhole{};
            else
                return c.pinhole();
        },
        camera);
}

// The map point by point through the lens's single-point forms: the camera-frame point of the
// pixel centre by K^-1, the lens's project and inView, K and the half pixel.
std::vector<double> singlePointMap(const AnyCamera& source, const PinholeIntrinsics& n,
                                   std::int32_t width, std::int32_t height) {
    std::vector<double> xy(2 * static_cast<std::size_t>(width) * height);
    const double nan = std::numeric_limits<double>::quiet_NaN();
    std::visit(
        [&](const auto& camera) {
            if constexpr (!std::is_same_v<std::decay_t<decltype(camera)>, Camera>) {
                const PinholeIntrinsics& k = camera.pinhole().intrinsics;
                for (std::int32_t row = 0; row < height; ++row) {
                    for (std::int32_t col = 0; col < width; ++col) {
                        // The order of operations and the parentheses here and below are part of
                        // the expected result: rearranging them, even to cancel the half pixel,
                        // may change the last bit and break the bit-for-bit tests.
                        const double yn = (((row + halfPixel) - halfPixel) - n.cy) / n.fy;
                        // Skew makes x depend on y, so yn comes first. For K {150, 160, 99, 76.5,
                        // 7.5}, pixel (0, 0) gives yn = -0.478125 and xn = (-99 + 3.5859375) / 150
                        // = -0.63609375.
                        const double xn =
                            ((((col + halfPixel) - halfPixel) - n.cx) - n.skew * yn) / n.fx;
                        const Vec3 p(xn, yn, 1.0);
                        const NormalisedPoint d = camera.lens().project(p);
                        const double x = ((k.fx * d.x + k.skew * d.y) + k.cx) + halfPixel;
                        const double y = (k.fy * d.y + k.cy) + halfPixel;
                        // Both edges of the source image count as inside, and a NaN coordinate
                        // fails the comparisons. The lens must also see the point, as a folding
                        // lens can land unseen points inside the image.
                        const bool valid = x >= 0.0 && x <= camera.width() && y >= 0.0 &&
                                           y <= camera.height() && camera.lens().inView(p);
                        const std::size_t at = 2 * (static_cast<std::size_t>(row) * width + col);
                        // Both coordinates become NaN together, which is why the tests below look
                        // at x alone to tell whether a pixel is seen.
                        xy[at] = valid ? x : nan;
                        xy[at + 1] = valid ? y : nan;
                    }
                }
            }
        },
        source);
    return xy;
}

bool sameBits(const std::vector<double>& a, const std::vector<double>& b) {
    // Comparing bytes lets equal NaNs match and tells 0.0 from -0.0. The size check first keeps
    // memcmp within both buffers.
    return a.size() == b.size() && std::memcmp(a.data(), b.data(), a.size() * sizeof(double)) == 0;
}

class UndistortMapTest : public ::testing::TestWithParam<MapCase> {
  protected:
    std::vector<double> map(unsigned threads) const {
        std::vector<double> xy(2 * mapWidth * mapHeight);
        // EXPECT rather than ASSERT, because a fatal assertion returns without a value and cannot
        // be used in a function that returns one.
        EXPECT_TRUE(buildUndistortMap(GetParam().source, GetParam().newK, mapWidth, mapHeight, xy,
                                      threads));
        return xy;
    }
};

TEST_P(UndistortMapTest, IsTheLensSinglePointFormsBitForBit) {
    const std::vector<double> xy = map(1);
    const std::vector<double> expected =
        singlePointMap(GetParam().source, GetParam().newK, mapWidth, mapHeight);
    EXPECT_TRUE(sameBits(xy, expected));
    std::size_t valid = 0;
    // x == x is false only for NaN, so this counts the seen pixels. Two maps of nothing but NaN
    // would otherwise agree and prove nothing.
    for (std::size_t i = 0; i < xy.size(); i += 2) valid += xy[i] == xy[i];
    EXPECT_GT(valid, 0u) << "no pixel sees the source";
}

TEST_P(UndistortMapTest, SameBitsForAnyThreadCountAndInstructionSet) {
    const std::vector<double> one = map(1);
    for (unsigned threads : {2u, 3u, 7u}) EXPECT_TRUE(sameBits(one, map(threads))) << threads;
    // The baseline build runs everywhere; the others are added only if the processor has their
    // instructions, since running them without would stop the test program.
    std::vector<const detail::UndistortBuild*> builds{&detail::undistortBaseline};
    if (detail::processorHasAvx2()) builds.push_back(&detail::undistortAvx2);
    if (detail::processorHasAvx512()) builds.push_back(&detail::undistortAvx512);
    const std::size_t n = static_cast<std::size_t>(mapWidth) * mapHeight;
    std::vector<float> firstX, firstY;
    for (const detail::UndistortBuild* build : builds) {
        std::vector<double> xy(2 * n);
        std::vector<float> mx(n), my(n);
        std::visit(
            [&](const auto& camera) {
                if constexpr (!std::is_same_v<std::decay_t<decltype(camera)>, Camera>) {
                    // Each build runs twice over rows 0 to mapHeight: once with only the double
                    // output set, once with only the two float outputs, the unused pointers being
                    // null.
                    build->run({&camera, GetParam().newK, mapWidth, xy.data(), nullptr, nullptr}, 0,
                               mapHeight);
                    build->run({&camera, GetParam().newK, mapWidth, nullptr, mx.data(), my.data()},
                               0, mapHeight);
                }
            },
            GetParam().source);
        EXPECT_TRUE(sameBits(one, xy)) << "build " << (build - builds[0]);
        // The first build's float maps become the reference for the rest.
        if (firstX.empty()) {
            firstX = mx;
            firstY = my;
        }
        EXPECT_EQ(0, std::memcmp(firstX.data(), mx.data(), n * sizeof(float)));
        EXPECT_EQ(0, std::memcmp(firstY.data(), my.data(), n * sizeof(float)));
    }
}

TEST_P(UndistortMapTest, OpenCVMapsAreTheMapsOfTheMap) {
    ImageMap map{mapWidth, mapHeight, this->map(1)};
    const std::size_t n = static_cast<std::size_t>(mapWidth) * mapHeight;
    std::vector<float> mx(n), my(n), sx(n), sy(n);
    toOpenCVMaps(map, mx, my);
    ASSERT_TRUE(buildUndistortOpenCVMaps(GetParam().source, GetParam().newK, mapWidth, mapHeight,
                                         sx, sy, 3));
    EXPECT_EQ(0, std::memcmp(mx.data(), sx.data(), n * sizeof(float)));
    EXPECT_EQ(0, std::memcmp(my.data(), sy.data(), n * sizeof(float)));
}

// The general map to the pinhole of newK with the source's pose goes through world space: the
// same points to rounding, and the same pixels seen except where a pixel's neighbours
// disagree (on the edge of what the source sees).
TEST_P(UndistortMapTest, AgreesWithTheGeneralMapToThePinhole) {
    const std::vector<double> xy = map(2);
    // Keeping the source's rotation and translation makes the trip through world space cancel out,
    // so only roundings separate the two maps.
    Pinhole target = pinholeOf(GetParam().source);
    target.intrinsics = GetParam().newK;
    const ImageMap general =
        buildMap(GetParam().source, cameraFromPinhole(target, mapWidth, mapHeight), 2);
    auto seen = [&](const std::vector<double>& m, std::int32_t col, std::int32_t row) {
        const double x = m[2 * (static_cast<std::size_t>(row) * mapWidth + col)];
        return x == x;
    };
    std::size_t edge = 0;
    for (std::int32_t row = 0; row < mapHeight; ++row) {
        for (std::int32_t col = 0; col < mapWidth; ++col) {
            const std::size_t at = 2 * (static_cast<std::size_t>(row) * mapWidth + col);
            if (seen(xy, col, row) && seen(general.xy, col, row)) {
                EXPECT_NEAR(xy[at], general.xy[at], 1e-9) << col << ", " << row;
                EXPECT_NEAR(xy[at + 1], general.xy[at + 1], 1e-9) << col << ", " << row;
            } else if (seen(xy, col, row) != seen(general.xy, col, row)) {
                // A disagreement is accepted only where the general map itself changes between
                // seen and unseen at one of the four neighbours, that is on the rim of the seen
                // area. Neighbours off the map are left out.
                bool boundary = false;
                for (auto [dc, dr] : {std::pair{-1, 0}, {1, 0}, {0, -1}, {0, 1}}) {
                    const std::int32_t c = col + dc, r = row + dr;
                    if (c >= 0 && c < mapWidth && r >= 0 && r < mapHeight)
                        boundary |= seen(general.xy, c, r) != seen(general.xy, col, row);
                }
                EXPECT_TRUE(boundary) << "seen differs inside at " << col << ", " << row;
                ++edge;
            }
        }
    }
    // Even on the rim, at most 4 of the 203 * 150 = 30450 pixels may differ.
    EXPECT_LE(edge, 4u);
}

INSTANTIATE_TEST_SUITE_P(Lenses, UndistortMapTest, ::testing::ValuesIn(mapCases()),
                         [](const auto& info) { return info.param.name; });

// A row of 80 pixels whose camera-frame points (x, 0, 1) lie across x = radius, the edge of
// the lens's valid region, a rounding apart at focal lengths up to 1e16 pixels: there only the
// lens's own inView can tell, and the map is its answers, some pixels seen and some not.
void expectTheLensAnswersAcross(const AnyCamera& source, double radius) {
    for (double f : {1e16, 1e12, 1e8}) {
        // With this cx, column col lies at x = radius + (col - 40) / f, up to rounding, so column
        // 40 meets the boundary and the columns on either side fall inside and outside it. At f =
        // 1e16 a column is 1e-16 wide, less than the spacing of doubles near 1, so neighbours may
        // share the same x.
        const PinholeIntrinsics n{f, f, -radius * f + 40.0, 0.0, 0.0};
        const std::vector<double> expected = singlePointMap(source, n, 80, 1);
        std::vector<double> xy(2 * 80);
        ASSERT_TRUE(buildUndistortMap(source, n, 80, 1, xy, 1));
        EXPECT_TRUE(sameBits(xy, expected)) << f;
        std::size_t seen = 0;
        for (std::size_t i = 0; i < xy.size(); i += 2) seen += xy[i] == xy[i];
        // Seeing all 80 pixels or none would mean that the row missed the boundary.
        EXPECT_GT(seen, 0u) << f;
        EXPECT_LT(seen, 80u) << f;
    }
}

TEST(UndistortMapBoundary, PointsNextToTheValidRadiusAreTheLensAnswers) {
    DistortionCoefficients barrel;
    // r (1 - 0.9 r^2) turns where 1 - 2.7 r^2 = 0, near r = 0.609. That radius lands near 300 *
    // 0.406 + 161.8 = 283.5, inside the 320 wide image, so the valid radius decides and not the
    // image edge.
    barrel.k1 = -0.9;
    const Pinhole p = test::testPinhole(300.0, 161.3, 118.7);
    const AnyCamera source(DistortedPinhole(p, Distortion(barrel), 320, 240));
    const double radius = std::get<DistortedPinhole>(source).lens().validRadius();
    ASSERT_TRUE(std::isfinite(radius));
    expectTheLensAnswersAcross(source, radius);
}

TEST(UndistortMapBoundary, PointsNextToTheFisheyeValidAngleAreTheLensAnswers) {
    // The focal length has to be short: thetaD at the turn is about 0.703, which lands near x =
    // 231 here, but at 300 pixels would land near 371, outside the image, and every pixel close to
    // the boundary would be NaN.
    const Pinhole p = test::testPinhole(100.0, 160.0, 120.0);
    // thetaD = theta (1 - 0.3 theta^2) turns at theta^2 = 1/0.9, before 90 degrees.
    const AnyCamera source(FisheyeCamera(p, Fisheye({-0.3, 0.0, 0.0, 0.0}), 320, 240));
    const double angle = std::get<FisheyeCamera>(source).lens().validAngle();
    // The row lies on the plane z = 1, which reaches only angles below 90 degrees, where the
    // tangent is finite and positive.
    ASSERT_LT(angle, 1.5);
    expectTheLensAnswersAcross(source, std::tan(angle));
}

// A lens that leaves points as they are and K = 1: pixel centre col + 1/2 lands on x = col of
// the source, so the target's last columns and rows land on its edge (seen) and past it.
TEST(UndistortMapBoundary, TheSourceImageEdgesAreInside) {
    const Pinhole p{{1.0, 1.0, 0.0, 0.0, 0.0}, Matrix3::identity(), Vec3(0.0, 0.0, 0.0)};
    const AnyCamera source(DistortedPinhole(p, Distortion(DistortionCoefficients{}), 4, 3));
    // With cx = 0.5 the point is col - 0.5, and adding the source's half pixel gives x = col; rows
    // work the same way.
    const PinholeIntrinsics n{1.0, 1.0, 0.5, 0.5, 0.0};
    std::vector<double> xy(2 * 6 * 5);
    ASSERT_TRUE(buildUndistortMap(source, n, 6, 5, xy, 1));
    // Returns x only; y is the next value, as read directly below.
    auto at = [&](int col, int row) { return xy[2 * (row * 6 + col)]; };
    EXPECT_EQ(at(0, 0), 0.0);
    // (4, 3) is the far corner of the 4 by 3 source, on both edges at once. One column on, x = 5
    // is past the width; one row on, y = 4 is past the height.
    EXPECT_EQ(at(4, 3), 4.0);
    EXPECT_EQ(xy[2 * (3 * 6 + 4) + 1], 3.0);
    EXPECT_TRUE(std::isnan(at(5, 3)));
    EXPECT_TRUE(std::isnan(at(4, 4)));
}

TEST(UndistortMapArguments, WritesNothingItCannotMake) {
    // Picked by position, so sourceCameras must keep the pinhole first and the mild lens second.
    const test::NamedCamera pinhole = test::sourceCameras()[0];
    const test::NamedCamera mild = test::sourceCameras()[1];
    const PinholeIntrinsics n{190.0, 185.0, 101.7, 74.2, 0.0};
    // Filled with 7.0 so that any write by a refused call shows up in the loops below.
    std::vector<double> xy(2 * 6 * 5, 7.0);
    std::vector<float> mx(30, 7.0f), my(30, 7.0f), shorter(29, 7.0f);
    EXPECT_FALSE(buildUndistortMap(pinhole.camera, n, 6, 5, xy));
    // A 5 by 5 map needs 50 values and xy has 60: the size must match exactly, not just be large
    // enough.
    EXPECT_FALSE(buildUndistortMap(mild.camera, n, 5, 5, xy));
    // The product of -6 and -5 is 30 and would fit the buffer, so the signs have to be checked on
    // their own.
    EXPECT_FALSE(buildUndistortMap(mild.camera, n, -6, -5, xy));
    EXPECT_FALSE(buildUndistortMap(mild.camera, {0.0, 185.0, 101.7, 74.2, 0.0}, 6, 5, xy));
    EXPECT_FALSE(buildUndistortMap(mild.camera, {190.0, 185.0, NAN, 74.2, 0.0}, 6, 5, xy));
    EXPECT_FALSE(buildUndistortOpenCVMaps(pinhole.camera, n, 6, 5, mx, my));
    EXPECT_FALSE(buildUndistortOpenCVMaps(mild.camera, n, 6, 5, mx, shorter));
    // Must come before the successful calls, which overwrite the buffers.
    for (double v : xy) EXPECT_EQ(v, 7.0);
    for (float v : mx) EXPECT_EQ(v, 7.0f);
    // The same buffers and K succeed with a valid camera and size, so the refusals above came from
    // the changed argument.
    EXPECT_TRUE(buildUndistortMap(mild.camera, n, 6, 5, xy));
    EXPECT_TRUE(buildUndistortOpenCVMaps(mild.camera, n, 6, 5, mx, my));
}

}  // namespace
}  // namespace orbitview
