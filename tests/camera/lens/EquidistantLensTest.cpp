#include <gtest/gtest.h>
#include <orbitview/camera/lens/RadTanThinPrismFisheye.h>
#include <orbitview/camera/lens/ThinPrismFisheye.h>
#include <orbitview/camera/lens/detail/LensPixels.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <numbers>
#include <string>
#include <vector>

#include "support/Numbers.h"
#include "support/Random.h"

// The lenses that distort the equidistant point, each against a long double formula of its
// own, over tables of parameters.
namespace orbitview {
namespace {

using testing::Random;
using Long = long double;

using orbitview::testing::pi;

struct LongPoint {
    Long x, y;
};

// (X, Y, Z) -> (a, b) in long double.
LongPoint equidistantOf(const Vec3& p) {
    const Long x = p.x, y = p.y, z = p.z;
    const Long r = std::hypot(x, y);
    if (r == 0) return {0, 0};
    const Long theta = std::atan2(r, z);
    return {x * theta / r, y * theta / r};
}

LongPoint formula(const ThinPrismFisheye& lens, LongPoint e) {
    const std::array<double, 8> c = lens.parameters();
    const Long k1 = c[0], k2 = c[1], p1 = c[2], p2 = c[3], k3 = c[4], k4 = c[5], sx1 = c[6],
               sy1 = c[7];
    const Long a = e.x, b = e.y, rho2 = a * a + b * b;
    const Long radial =
        1 + k1 * rho2 + k2 * rho2 * rho2 + k3 * std::pow(rho2, 3) + k4 * std::pow(rho2, 4);
    return {a * radial + 2 * p1 * a * b + p2 * (rho2 + 2 * a * a) + sx1 * rho2,
            b * radial + 2 * p2 * a * b + p1 * (rho2 + 2 * b * b) + sy1 * rho2};
}

LongPoint formula(const RadTanThinPrismFisheye& lens, LongPoint e) {
    const std::array<double, 12> c = lens.parameters();
    const Long theta2 = e.x * e.x + e.y * e.y;
    Long g = 1;
    for (int i = 0; i < 6; ++i) g += static_cast<Long>(c[i]) * std::pow(theta2, i + 1);
    const Long m = g * e.x, n = g * e.y, s2 = m * m + n * n;
    const Long p0 = c[6], p1 = c[7], s0 = c[8], s1 = c[9], s2c = c[10], s3 = c[11];
    return {m + 2 * p1 * m * n + p0 * (s2 + 2 * m * m) + s0 * s2 + s1 * s2 * s2,
            n + 2 * p0 * m * n + p1 * (s2 + 2 * n * n) + s2c * s2 + s3 * s2 * s2};
}

// The determinant of the Jacobian by central differences of the long double formula.
template <class Lens>
Long determinant(const Lens& lens, Long a, Long b) {
    const Long h = 1e-6L;
    const LongPoint xp = formula(lens, {a + h, b}), xm = formula(lens, {a - h, b});
    const LongPoint yp = formula(lens, {a, b + h}), ym = formula(lens, {a, b - h});
    return ((xp.x - xm.x) * (yp.y - ym.y) - (yp.x - ym.x) * (xp.y - xm.y)) / (4 * h * h);
}

template <class Lens>
struct Named {
    std::string name;
    Lens lens;
    // The valid angle's value where it is known in closed form (or by a long double solve);
    // NaN where only its properties are checked.
    double validAngle;
};

const double unknown = std::numeric_limits<double>::quiet_NaN();

// The radial map's slope 1 + 3 k1 s = 0 at s = 10/3 for k1 = -0.1; tangential terms alone fold
// at 1 / (6 |P|), as for the distortion.
std::vector<Named<ThinPrismFisheye>> thinPrismLenses() {
    return {
        {"barrel k1 alone", ThinPrismFisheye({-0.1, 0, 0, 0, 0, 0, 0, 0}), std::sqrt(10.0 / 3.0)},
        {"k4 alone", ThinPrismFisheye({0, 0, 0, 0, 0, -0.01, 0, 0}), std::pow(1.0 / 0.09, 0.125)},
        {"tangential alone", ThinPrismFisheye({0, 0, 0.06, -0.08, 0, 0, 0, 0}), 1.0 / 0.6},
        {"no distortion, sees behind", ThinPrismFisheye({0, 0, 0, 0, 0, 0, 0, 0}), pi},
        {"mild, past 90 degrees",
         ThinPrismFisheye({0.03, -0.004, 0.001, -0.0015, 0.0004, -0.00002, 0.002, -0.001}),
         unknown},
        {"strong prism", ThinPrismFisheye({-0.05, 0.004, 0.01, 0.02, 0.0, 0.0, 0.08, -0.06}),
         unknown},
        {"strong, all terms",
         ThinPrismFisheye({-0.2, 0.05, 0.03, -0.02, -0.004, 0.0003, 0.04, 0.03}), unknown},
        // The prism terms alone have the determinant 1 + 2 (sx1 a + sy1 b): a fold at
        // 1 / (2 |(sx1, sy1)|).
        {"prism alone", ThinPrismFisheye({0, 0, 0, 0, 0, 0, 0.24, -0.18}), 1.0 / 0.6},
        {"prism folds before the radial turn",
         ThinPrismFisheye({-0.05, 0.004, 0, 0, 0, 0, 0.3, -0.2}), unknown},
    };
}

// For RadTan the radial map is the same polynomial (k0 for k1); with k0 = 0.05 and P = (0.1, 0)
// the fold of (m, n) -> (xd, yd) at 1 / (6 |P|) is where rho (1 + 0.05 rho^2) reaches it.
double radTanFoldAngle() {
    Long low = 0, high = 2;
    for (int i = 0; i < 200; ++i) {
        const Long mid = (low + high) / 2;
        (mid * (1 + 0.05L * mid * mid) < 1 / 0.6L ? low : high) = mid;
    }
    return static_cast<double>(low);
}

std::vector<Named<RadTanThinPrismFisheye>> radTanLenses() {
    return {
        {"barrel k0 alone", RadTanThinPrismFisheye({-0.1, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0}),
         std::sqrt(10.0 / 3.0)},
        {"k5 alone", RadTanThinPrismFisheye({0, 0, 0, 0, 0, -0.001, 0, 0, 0, 0, 0, 0}),
         std::pow(1.0 / 0.013, 1.0 / 12.0)},
        {"tangential after the radial factor",
         RadTanThinPrismFisheye({0.05, 0, 0, 0, 0, 0, 0.1, 0, 0, 0, 0, 0}), radTanFoldAngle()},
        {"no distortion, sees behind", RadTanThinPrismFisheye({0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0}),
         pi},
        {"mild, past 90 degrees",
         RadTanThinPrismFisheye({0.02, -0.003, 0.0004, -0.00002, 0.000001, -1e-8, 0.001, -0.0015,
                                 0.002, -0.0001, -0.001, 0.0002}),
         unknown},
        {"strong prism",
         RadTanThinPrismFisheye({-0.04, 0.002, 0, 0, 0, 0, 0.01, 0.02, 0.07, 0.01, -0.05, 0.02}),
         unknown},
        {"strong, all terms",
         RadTanThinPrismFisheye({-0.15, 0.03, -0.002, 0.0001, 0.00002, -0.000001, 0.03, -0.02, 0.04,
                                 -0.01, 0.03, 0.005}),
         unknown},
        // Without a radial factor the prism terms s0 s^2, s2 s^2 have the determinant
        // 1 + 2 (s0 m + s2 n), a fold at 1 / (2 |(s0, s2)|); s1 s^4, s3 s^4 have
        // 1 + 4 s^2 (s1 m + s3 n), a fold where s^3 = 1 / (4 |(s1, s3)|).
        {"prism alone", RadTanThinPrismFisheye({0, 0, 0, 0, 0, 0, 0, 0, 0.24, 0, -0.18, 0}),
         1.0 / 0.6},
        {"quartic prism alone", RadTanThinPrismFisheye({0, 0, 0, 0, 0, 0, 0, 0, 0, 0.03, 0, 0.04}),
         std::cbrt(5.0)},
    };
}

// A camera-frame point at angle theta from the optical axis, azimuth phi, distance d.
using orbitview::testing::atAngle;

template <class Lens>
void expectForwardMatchesFormula(const Named<Lens>& named) {
    Random random(5);
    for (int i = 0; i < 20000; ++i) {
        const Vec3 p = i % 2 == 0 ? random.vec3(-3.0, 3.0)
                                  : atAngle(random.uniform(0.0, pi), random.uniform(-pi, pi),
                                            random.uniform(1e-3, 1e3));
        const NormalisedPoint d = named.lens.project(p);
        const LongPoint e = formula(named.lens, equidistantOf(p));
        const double scale =
            std::max<double>(1.0, std::hypot(static_cast<double>(e.x), static_cast<double>(e.y)));
        ASSERT_NEAR(d.x, static_cast<double>(e.x), 1e-13 * scale) << named.name << " " << i;
        ASSERT_NEAR(d.y, static_cast<double>(e.y), 1e-13 * scale) << named.name << " " << i;
    }
    // On the axis in front (0, 0); straight behind there is no image.
    EXPECT_EQ(named.lens.project(Vec3(0, 0, 2)).x, 0.0);
    EXPECT_TRUE(std::isnan(named.lens.project(Vec3(0, 0, -2)).x));
}

TEST(EquidistantLens, ForwardMatchesTheLongDoubleFormula) {
    for (const auto& named : thinPrismLenses()) expectForwardMatchesFormula(named);
    for (const auto& named : radTanLenses()) expectForwardMatchesFormula(named);
}

// Where the valid angle is known it is found to within a few roundings, never beyond; and in
// every case the determinant is positive inside it and (below pi) not positive somewhere just
// outside it, which the radial map's turn or a fold puts there.
template <class Lens>
void expectValidAngle(const Named<Lens>& named) {
    const double angle = named.lens.validAngle();
    ASSERT_TRUE(angle > 0.0 && angle <= pi) << named.name;
    if (!std::isnan(named.validAngle)) {
        EXPECT_NEAR(angle, named.validAngle, 1e-12 * named.validAngle) << named.name;
        EXPECT_LE(angle, named.validAngle * (1.0 + 1e-15)) << named.name;
    }
    for (int ring = 1; ring <= 100; ++ring) {
        const double rho = angle * (1.0 - 1e-6) * ring / 100.0;
        for (int k = 0; k < 360; ++k) {
            const double phi = 2.0 * pi * k / 360.0;
            ASSERT_GT(determinant(named.lens, rho * std::cos(phi), rho * std::sin(phi)), 0.0)
                << named.name << " at " << rho << ", " << phi;
        }
    }
    if (angle < pi) {
        const double rho = angle * (1.0 + 1e-3);
        Long least = 1;
        for (int k = 0; k < 7200; ++k) {
            const double phi = 2.0 * pi * k / 7200.0;
            least =
                std::min(least, determinant(named.lens, rho * std::cos(phi), rho * std::sin(phi)));
        }
        EXPECT_LE(least, 0.0) << named.name << ": the region stops short of the fold";
    }
}

TEST(EquidistantLens, ValidAngleIsWhereTheLensStopsKeepingOrientation) {
    for (const auto& named : thinPrismLenses()) expectValidAngle(named);
    for (const auto& named : radTanLenses()) expectValidAngle(named);
}

// Points drawn over the whole region, out to its edge, are found again as the very points
// they came from: no false failure, and no second preimage.
template <class Lens>
void expectInverseFindsEveryPointOfTheRegion(const Named<Lens>& named) {
    Random random(11);
    const double angle = named.lens.validAngle();
    for (int i = 0; i < 40000; ++i) {
        const double u = random.uniform(0.0, 1.0);
        const double rho = angle * (i % 4 == 0 ? 1.0 - 1e-9 * u : std::sqrt(u) * (1.0 - 1e-9));
        const double phi = random.uniform(-pi, pi);
        const NormalisedPoint e{rho * std::cos(phi), rho * std::sin(phi)};
        const NormalisedPoint d = named.lens.distortEquidistant(e);
        const UndistortedPoint back = named.lens.undistortEquidistant(d);
        ASSERT_TRUE(back.valid) << named.name << " at " << rho << ", " << phi;
        const NormalisedPoint again = named.lens.distortEquidistant({back.x, back.y});
        ASSERT_LE(std::hypot(again.x - d.x, again.y - d.y),
                  1e-13 * std::max(1.0, std::hypot(d.x, d.y)));
        // Right next to the fold the lens is so flat that a point within the residual can
        // lie farther off; elsewhere it is the point itself.
        if (rho < angle * 0.999) {
            ASSERT_NEAR(back.x, e.x, 1e-9) << named.name << " at " << rho << ", " << phi;
            ASSERT_NEAR(back.y, e.y, 1e-9) << named.name << " at " << rho << ", " << phi;
        }
    }
}

TEST(EquidistantLens, InverseFindsEveryPointOfTheRegion) {
    for (const auto& named : thinPrismLenses()) expectInverseFindsEveryPointOfTheRegion(named);
    for (const auto& named : radTanLenses()) expectInverseFindsEveryPointOfTheRegion(named);
}

// The region's edge as the lens distorts it, a closed polygon.
template <class Lens>
std::vector<NormalisedPoint> edgeOf(const Lens& lens) {
    const int steps = 4096;
    const double angle = lens.validAngle();
    std::vector<NormalisedPoint> edge;
    for (int k = 0; k <= steps; ++k) {
        const double phi = 2.0 * pi * k / steps;
        edge.push_back(lens.distortEquidistant({angle * std::cos(phi), angle * std::sin(phi)}));
    }
    return edge;
}

// Whether a point lies inside the polygon (an odd number of its edges cross the horizontal
// ray to its right); the distance to the nearest vertex comes along, for points too close to
// the edge to tell.
bool insideEdge(const std::vector<NormalisedPoint>& edge, NormalisedPoint t, double& nearest) {
    bool inside = false;
    nearest = std::numeric_limits<double>::infinity();
    for (std::size_t k = 1; k < edge.size(); ++k) {
        const NormalisedPoint p = edge[k - 1], q = edge[k];
        nearest = std::min(nearest, std::hypot(q.x - t.x, q.y - t.y));
        if ((p.y > t.y) != (q.y > t.y) && t.x < p.x + (t.y - p.y) * (q.x - p.x) / (q.y - p.y)) {
            inside = !inside;
        }
    }
    return inside;
}

// The sine of the angle between two directions, in long double.
Long angleBetween(const Vec3& u, const Long v[3]) {
    const Long cx = u.y * v[2] - u.z * v[1], cy = u.z * v[0] - u.x * v[2],
               cz = u.x * v[1] - u.y * v[0];
    const Long lu = std::sqrt(Long(u.x) * u.x + Long(u.y) * u.y + Long(u.z) * u.z);
    const Long lv = std::sqrt(v[0] * v[0] + v[1] * v[1] + v[2] * v[2]);
    return std::sqrt(cx * cx + cy * cy + cz * cz) / (lu * lv);
}

// Every pixel of a grid over an image larger than the region's image, every 8th pixel and
// every pixel of a band 3 px wide about the image of the region's edge: undistorted and
// projected back within 1e-9 px where valid, valid wherever it lies inside the image of the
// region, and valid out to the region's edge.
//
// The pixel is held to 1e-9 px through a camera whose frame is the world's (an exact identity
// rotation and no translation), and the same pixel's ray through a turned and moved camera is
// that ray turned, to a few roundings of its angle. The turned ray is not projected back at
// 1e-9 px: near straight behind, at the angle delta from the back, the rounding eps of a
// world direction's components turns it about the back by eps / delta, which a lens that sees
// to 180 degrees spreads around its whole image circle (2e-9 px at delta = 1.6e-6 here).
template <class Lens>
void expectPixelRoundTrip(const Named<Lens>& named) {
    const double angle = named.lens.validAngle();
    const std::vector<NormalisedPoint> edge = edgeOf(named.lens);
    double edgeRadius = 0.0;
    for (const NormalisedPoint& d : edge) edgeRadius = std::max(edgeRadius, std::hypot(d.x, d.y));
    // The region's image fills four fifths of the image's height.
    const double f = 0.8 * 300.0 / edgeRadius;
    const PinholeIntrinsics k{f, f * 1.01, 400.5, 300.5, 0.3};
    const Matrix3 turn = rotationFromRodrigues(Vec3(0.1, -0.2, 0.05));
    const LensCamera<Lens> straight(Pinhole{k, rotationFromRodrigues(Vec3(0.0, 0.0, 0.0)), Vec3()},
                                    named.lens, 801, 601);
    const LensCamera<Lens> turned(Pinhole{k, turn, Vec3(0.2, 0.1, -0.3)}, named.lens, 801, 601);
    const auto pixelOf = [&](NormalisedPoint d) {
        return NormalisedPoint{((f * d.x + 0.3 * d.y) + 400.5) + 0.5,
                               (f * 1.01 * d.y + 300.5) + 0.5};
    };
    // The band: every pixel within 3 px of the edge's image and inside it (1; 2 outside).
    std::vector<char> band(801 * 601, 0);
    for (const NormalisedPoint& d : edge) {
        const NormalisedPoint c = pixelOf(d);
        for (int row = static_cast<int>(c.y) - 3; row <= static_cast<int>(c.y) + 3; ++row) {
            for (int column = static_cast<int>(c.x) - 3; column <= static_cast<int>(c.x) + 3;
                 ++column) {
                if (row < 0 || row > 600 || column < 0 || column > 800) continue;
                char& marked = band[row * 801 + column];
                double nearest = 0.0;
                if (marked == 0) {
                    marked = insideEdge(edge, detail::normalisedOf(k, column + 0.25, row + 0.75),
                                        nearest)
                                 ? 1
                                 : 2;
                }
            }
        }
    }
    double farthest = 0.0;
    int valid = 0, invalid = 0;
    for (int row = 0; row <= 600; ++row) {
        for (int column = 0; column <= 800; ++column) {
            if (band[row * 801 + column] != 1 && (row % 8 != 0 || column % 8 != 0)) continue;
            const double x = column + 0.25, y = row + 0.75;
            const PixelRay ray = straight.unproject(x, y);
            const PixelRay turnedRay = turned.unproject(x, y);
            ASSERT_EQ(ray.valid, turnedRay.valid) << named.name << " " << x << ", " << y;
            if (ray.valid) {
                ++valid;
                const Vec3& p = ray.ray.direction;
                const ImagePoint back = straight.project(p);
                farthest = std::max(farthest, std::atan2(std::hypot(p.x, p.y), p.z));
                ASSERT_NEAR(back.x, x, 1e-9) << named.name << " " << x << ", " << y;
                ASSERT_NEAR(back.y, y, 1e-9) << named.name << " " << x << ", " << y;
                // R^T p, exactly enough.
                Long expected[3];
                for (int i = 0; i < 3; ++i) {
                    expected[i] =
                        Long(turn[i]) * p.x + Long(turn[3 + i]) * p.y + Long(turn[6 + i]) * p.z;
                }
                ASSERT_LE(angleBetween(turnedRay.ray.direction, expected), 1e-14)
                    << named.name << " " << x << ", " << y;
                continue;
            }
            ++invalid;
            double nearest = 0.0;
            const NormalisedPoint t = detail::normalisedOf(k, x, y);
            ASSERT_TRUE(!insideEdge(edge, t, nearest) || nearest < 1e-9 * edgeRadius)
                << named.name << ": pixel " << x << ", " << y << " is in the region's image";
        }
    }
    EXPECT_GT(valid, 1000) << named.name;
    EXPECT_GT(invalid, 0) << named.name << ": the grid does not reach past the region";
    EXPECT_GT(farthest, angle * 0.999) << named.name << ": the grid does not reach the edge";
}

TEST(EquidistantLens, PixelGridRoundTripsOutToTheRegionsEdge) {
    for (const auto& named : thinPrismLenses()) expectPixelRoundTrip(named);
    for (const auto& named : radTanLenses()) expectPixelRoundTrip(named);
}

// A lens that sees past 90 degrees gives rays behind the camera's plane, and projects the
// points there back to their pixels.
template <class Lens>
void expectRaysPast90Degrees(const Named<Lens>& named) {
    const double angle = named.lens.validAngle();
    ASSERT_GT(angle, 0.5 * pi + 0.2) << named.name;
    const Pinhole pinhole{PinholeIntrinsics{300.0, 300.0, 400.0, 300.0, 0.0},
                          rotationFromRodrigues(Vec3(0.0, 0.0, 0.0)), Vec3(0.0, 0.0, 0.0)};
    const LensCamera<Lens> camera(pinhole, named.lens, 800, 600);
    Random random(3);
    int behind = 0;
    for (int i = 0; i < 2000; ++i) {
        const Vec3 p = atAngle(random.uniform(0.5 * pi, angle * 0.999), random.uniform(-pi, pi),
                               random.uniform(0.5, 5.0));
        ASSERT_TRUE(camera.inView(p)) << named.name;
        const ImagePoint image = camera.project(p);
        const PixelRay ray = camera.unproject(image.x, image.y);
        ASSERT_TRUE(ray.valid) << named.name << " " << image.x << ", " << image.y;
        const Vec3 unit = p * (1.0 / p.length());
        EXPECT_NEAR(ray.ray.direction.dot(unit) / ray.ray.direction.length(), 1.0, 1e-12);
        behind += ray.ray.direction.z < 0.0;
        EXPECT_FALSE(camera.undistort(image.x, image.y).valid);
    }
    EXPECT_GT(behind, 1900) << named.name;
    EXPECT_FALSE(camera.inView(atAngle(std::min(angle * 1.001, pi), 0.3, 1.0)) && angle < pi);
}

TEST(EquidistantLens, RaysPast90DegreesWhereTheLensSeesThere) {
    expectRaysPast90Degrees(thinPrismLenses()[4]);
    expectRaysPast90Degrees(radTanLenses()[4]);
    expectRaysPast90Degrees(thinPrismLenses()[3]);
}

TEST(EquidistantLens, NonFiniteParametersSeeNothing) {
    const double nan = std::numeric_limits<double>::quiet_NaN();
    const ThinPrismFisheye thin({0, 0, nan, 0, 0, 0, 0, 0});
    const RadTanThinPrismFisheye radTan({0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, INFINITY});
    EXPECT_TRUE(std::isnan(thin.validAngle()));
    EXPECT_TRUE(std::isnan(radTan.validAngle()));
    EXPECT_FALSE(thin.inView(Vec3(0, 0, 1)));
    EXPECT_FALSE(radTan.unproject({0.1, 0.1}).valid);
    EXPECT_TRUE(std::isnan(thin.unproject({0.1, 0.1}).direction.x));
}

}  // namespace
}  // namespace orbitview
