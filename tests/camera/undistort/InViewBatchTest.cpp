/*
 * Compares the in-view predicate from detail::seenBy with the camera's own inView, point by point,
 * for many lenses. boundaryAngleOf picks the angle from the axis where a lens stops seeing,
 * pointsAround places world points on both sides of it, and the test demands equal answers as well
 * as at least one point seen and one not.
 */
#include <gtest/gtest.h>
#include <orbitview/camera/undistort/detail/CameraRays.h>

#include <cmath>
#include <limits>
#include <numbers>
#include <string>
#include <variant>
#include <vector>

#include "camera/undistort/UndistortTestCameras.h"

namespace orbitview {
namespace {

// The map's in-view test decides most points from a bound and must give the lens's own answer
// everywhere, most of all within a few roundings of the valid radius or angle.
struct InViewCase {
    std::string name;
    AnyCamera camera;
};

void PrintTo(const InViewCase& c, std::ostream* out) { *out << c.name; }

class InViewBatchTest : public ::testing::TestWithParam<InViewCase> {};

// World points whose camera-frame points lie on both sides of the lens's boundary, from far to
// a rounding away, on the axis, behind the camera, and not finite.
template <class Lens>
std::vector<Vec3> pointsAround(const LensCamera<Lens>& camera, double boundaryAngle) {
    const Pinhole& p = camera.pinhole();
    const Matrix3 back = p.rotation.transposed();
    std::vector<Vec3> points;
    auto add = [&](const Vec3& c) { points.push_back(back * (c - p.translation)); };
    // The smallest step, 4e-16, is about two spacings of a double near 1, so these points test the
    // exact comparison; 0.1 lies far from the boundary.
    const double offsets[] = {-0.1,  -1e-6, -1e-9, -1e-11, -1e-13, -4e-16, 0.0,
                              4e-16, 1e-13, 1e-11, 1e-9,   1e-6,   0.1};
    for (const double phi : {0.0, 0.7, 2.0, 3.9}) {
        for (const double d : offsets) {
            // Angles from the axis end at pi; beyond it the direction would fold back to the other
            // side of the axis.
            const double theta = std::min(boundaryAngle + d, std::numbers::pi);
            // Scaling leaves the direction alone but changes the roundings on the way through
            // world space.
            for (const double scale : {1.0, 3.5}) {
                add(Vec3(std::sin(theta) * std::cos(phi), std::sin(theta) * std::sin(phi),
                         std::cos(theta)) *
                    scale);
            }
        }
    }
    const double inf = std::numeric_limits<double>::infinity();
    const double nan = std::numeric_limits<double>::quiet_NaN();
    for (const Vec3& c : {Vec3(0, 0, 1), Vec3(0, 0, -1), Vec3(1e-300, 0, 1), Vec3(1e-300, 0, -1),
                          Vec3(0, 0, 0), Vec3(1, 1, 0), Vec3(1, 0, -1e-20), Vec3(inf, 0, 1),
                          Vec3(0, 0, inf), Vec3(nan, 0, 1), Vec3(0.2, -0.1, -3.0)}) {
        points.push_back(back * (c - p.translation));
    }
    return points;
}

// validRadius is a radius on the plane z = 1, the tangent of the angle, so atan turns it into one.
// An infinite radius has no boundary angle, and 1.2 is just a place to sample around.
double boundaryAngleOf(const Distortion& lens) {
    return std::isfinite(lens.validRadius()) ? std::atan(lens.validRadius()) : 1.2;
}
double boundaryAngleOf(const Fisheye& lens) { return lens.validAngle(); }
// Fallback for lenses without an overload above, such as ThinPrismFisheye; the exact overloads win
// for Distortion and Fisheye.
template <class Lens>
double boundaryAngleOf(const Lens&) {
    return 1.0;
}

TEST_P(InViewBatchTest, AgreesWithTheLensOnBothSidesOfItsBoundary) {
    std::visit(
        [](const auto& camera) {
            // A plain Camera has no lens to ask, so its case makes no checks.
            if constexpr (!std::is_same_v<std::decay_t<decltype(camera)>, Camera>) {
                const std::vector<Vec3> points =
                    pointsAround(camera, boundaryAngleOf(camera.lens()));
                const std::size_t n = points.size();
                const auto seenBy = detail::seenBy(camera);
                std::size_t inside = 0;
                for (std::size_t i = 0; i < n; ++i) {
                    const bool seen = seenBy(points[i], 0.0);
                    EXPECT_EQ(seen, camera.inView(points[i])) << i;
                    inside += seen;
                }
                // Both sides are there.
                EXPECT_GT(inside, 0u);
                EXPECT_LT(inside, n);
            }
        },
        GetParam().camera);
}

std::vector<InViewCase> inViewCases() {
    std::vector<InViewCase> out;
    for (const test::NamedCamera& c : test::sourceCameras()) out.push_back({c.name, c.camera});
    const Pinhole p = test::testPinhole(300.0, 161.3, 118.7);
    auto fisheye = [&](double k1) { return AnyCamera(FisheyeCamera(p, Fisheye({k1}), 320, 240)); };
    // Valid angles of about 60 and 125 degrees, and the whole sphere.
    out.push_back({"fisheye60", fisheye(-0.3)});
    // theta (1 + k1 theta^2) turns where 1 + 3 k1 theta^2 = 0: for k1 = -0.07 at theta = 2.18, or
    // 125 degrees. This boundary lies behind the camera plane.
    out.push_back({"fisheye125", fisheye(-0.07)});
    out.push_back({"fisheyeSphere", fisheye(0.0)});
    DistortionCoefficients tilted;
    tilted.k1 = -0.2;
    tilted.tauX = 0.1;
    out.push_back({"tilted", AnyCamera(DistortedPinhole(p, Distortion(tilted), 320, 240))});
    out.push_back(
        {"thinPrismFisheye", AnyCamera(ThinPrismFisheyeCamera(
                                 p, ThinPrismFisheye(std::array<double, 8>{}), 320, 240))});
    return out;
}

INSTANTIATE_TEST_SUITE_P(Lenses, InViewBatchTest, ::testing::ValuesIn(inViewCases()),
                         [](const auto& info) { return info.param.name; });

}  // namespace
}  // namespace orbitview
