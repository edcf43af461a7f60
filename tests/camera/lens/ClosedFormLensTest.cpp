#include <gtest/gtest.h>
#include <orbitview/camera/lens/Division.h>
#include <orbitview/camera/lens/Eucm.h>
#include <orbitview/camera/lens/Fov.h>
#include <orbitview/camera/lens/LensCamera.h>

#include <array>
#include <cmath>
#include <cstdio>
#include <functional>
#include <limits>
#include <numbers>
#include <string>
#include <vector>

#include "support/Numbers.h"
#include "support/Random.h"

// The division, EUCM and FOV lenses against their models' formulas written out directly in long
// double (the C library's tanl and atanl for FOV, not the lens's own series and atan2), and
// against the models' valid regions written as the conditions they are.
namespace orbitview {
namespace {

using testing::Random;
using Real = long double;

using orbitview::testing::nan;
using orbitview::testing::pi;
constexpr Real realNan = std::numeric_limits<Real>::quiet_NaN();

using orbitview::testing::atAngle;

struct RealPoint {
    Real x, y;
};

// The formulas, with no image (NaN) where the model has none.
RealPoint divisionFormula(Real k, const Vec3& p) {
    const Real rho2 = Real(p.x) * p.x + Real(p.y) * p.y;
    const Real d = Real(p.z) * p.z - 4 * k * rho2;
    if (d < 0) return {realNan, realNan};
    const Real s = 2 / (p.z + std::sqrt(d));
    return {s * p.x, s * p.y};
}

RealPoint eucmFormula(Real alpha, Real beta, const Vec3& p) {
    const Real rho = std::sqrt(beta * (Real(p.x) * p.x + Real(p.y) * p.y) + Real(p.z) * p.z);
    const Real d = alpha * rho + (1 - alpha) * p.z;
    if (!(d > 0)) return {realNan, realNan};
    return {p.x / d, p.y / d};
}

RealPoint fovFormula(Real omega, const Vec3& p) {
    if (omega == 0)
        return p.z > 0 ? RealPoint{p.x / Real(p.z), p.y / Real(p.z)} : RealPoint{realNan, realNan};
    const Real rxy = std::hypot(Real(p.x), Real(p.y));
    if (rxy == 0) return p.z > 0 ? RealPoint{0, 0} : RealPoint{realNan, realNan};
    Real rd;
    if (p.z > 0) {
        const Real r = rxy / p.z;
        rd = std::atan(2 * r * std::tan(omega / 2)) / omega;
        return {p.x / Real(p.z) * rd / r, p.y / Real(p.z) * rd / r};
    }
    rd = std::atan2(2 * std::tan(omega / 2) * rxy, Real(p.z)) / omega;
    return {p.x * rd / rxy, p.y * rd / rxy};
}

// A lens with its formula and its valid region as the model states it, for a test table.
struct Case {
    std::string name;
    std::function<NormalisedPoint(const Vec3&)> project;
    std::function<bool(const Vec3&)> inView;
    std::function<LensDirection(NormalisedPoint)> unproject;
    double validAngle;
    std::function<RealPoint(const Vec3&)> formula;
    // Whether the model's region holds the point (exact conditions, in long double).
    std::function<bool(const Vec3&)> inRegion;
    // Whether a distorted point has a preimage in the region (closed-form, from the model).
    std::function<bool(NormalisedPoint)> invertible;
    // The radius of the region's image; infinite where it is unbounded.
    double imageRadius;
};

template <class Lens>
Case caseOf(std::string name, const Lens& lens, std::function<RealPoint(const Vec3&)> formula,
            std::function<bool(const Vec3&)> inRegion,
            std::function<bool(NormalisedPoint)> invertible, double imageRadius) {
    return {std::move(name),
            [lens](const Vec3& p) { return lens.project(p); },
            [lens](const Vec3& p) { return lens.inView(p); },
            [lens](NormalisedPoint m) { return lens.unproject(m); },
            lens.validAngle(),
            std::move(formula),
            std::move(inRegion),
            std::move(invertible),
            imageRadius};
}

Real rhoOf(const Vec3& p) { return std::hypot(Real(p.x), Real(p.y)); }
Real radiusOf(NormalisedPoint m) { return std::hypot(Real(m.x), Real(m.y)); }

Case divisionCase(double k) {
    return caseOf(
        "division k " + std::to_string(k), Division({k}),
        [k](const Vec3& p) { return divisionFormula(k, p); },
        [k](const Vec3& p) {
            const Real rho = rhoOf(p);
            if (k > 0) return p.z > 0 && 4 * Real(k) * rho * rho <= Real(p.z) * p.z;
            if (k == 0) return p.z > 0;
            return rho > 0 || p.z > 0;
        },
        [k](NormalisedPoint m) { return k <= 0 || Real(k) * radiusOf(m) * radiusOf(m) <= 1; },
        k > 0 ? 1.0 / std::sqrt(k) : std::numeric_limits<double>::infinity());
}

Case eucmCase(double alpha, double beta) {
    const Real w = alpha <= 0.5 ? Real(alpha) / (1 - Real(alpha)) : (1 - Real(alpha)) / alpha;
    return caseOf(
        "eucm alpha " + std::to_string(alpha) + " beta " + std::to_string(beta),
        Eucm({alpha, beta}), [=](const Vec3& p) { return eucmFormula(alpha, beta, p); },
        [=](const Vec3& p) {
            const Real rho = std::sqrt(beta * rhoOf(p) * rhoOf(p) + Real(p.z) * p.z);
            const Real margin = p.z + w * rho;
            return alpha > 0.5 ? margin >= 0 : margin > 0;
        },
        [=](NormalisedPoint m) {
            return alpha <= 0.5 || (2 * Real(alpha) - 1) * beta * radiusOf(m) * radiusOf(m) <= 1;
        },
        alpha > 0.5 ? 1.0 / std::sqrt((2 * alpha - 1) * beta)
                    : std::numeric_limits<double>::infinity());
}

Case fovCase(double omega) {
    const double a = std::fabs(omega);
    return caseOf(
        "fov omega " + std::to_string(omega), Fov({omega}),
        [a](const Vec3& p) { return fovFormula(a, p); },
        [a](const Vec3& p) { return a == 0 ? p.z > 0 : (rhoOf(p) > 0 || p.z > 0); },
        [a](NormalisedPoint m) { return radiusOf(m) * a < std::numbers::pi_v<Real>; },
        a > 0 ? pi / a : std::numeric_limits<double>::infinity());
}

std::vector<Case> cases() {
    return {divisionCase(0.3),  divisionCase(0.0),   divisionCase(-0.2), divisionCase(-1.5),
            eucmCase(0.7, 1.2), eucmCase(0.4, 0.9),  eucmCase(0.5, 1.0), eucmCase(0.0, 1.0),
            eucmCase(1.0, 1.0), eucmCase(0.95, 0.3), fovCase(1.1),       fovCase(-0.4),
            fovCase(2.9),       fovCase(0.0)};
}

::testing::AssertionResult closeTo(NormalisedPoint ours, RealPoint expected, Real relative) {
    const Real size = std::hypot(expected.x, expected.y);
    const Real error = std::hypot(ours.x - expected.x, ours.y - expected.y);
    if (error <= relative * size + 1e-300L) return ::testing::AssertionSuccess();
    return ::testing::AssertionFailure()
           << "(" << ours.x << ", " << ours.y << ") vs (" << double(expected.x) << ", "
           << double(expected.y) << "), relative error " << double(error / size);
}

// Over the whole valid region, past 90 degrees where the model sees there, and out to a
// thousandth of a radian from its edge.
TEST(ClosedFormLens, ForwardMatchesTheModelsFormula) {
    Random random(301);
    for (const Case& c : cases()) {
        for (int i = 0; i < 20000; ++i) {
            const double top = c.validAngle - 1e-3;
            const double theta = i == 0 ? 0.0 : i == 1 ? top : random.uniform(0.0, top);
            const Vec3 p = atAngle(theta, random.uniform(-pi, pi), random.uniform(0.01, 100.0));
            ASSERT_TRUE(c.inView(p)) << c.name << ", theta " << theta;
            const RealPoint expected = c.formula(p);
            // Far out (|m| large, at the edge of a region that ends where d = 0) the model itself
            // magnifies its inputs' rounding by up to |m|.
            const Real magnification = std::hypot(expected.x, expected.y) + 1;
            ASSERT_TRUE(closeTo(c.project(p), expected, 4e-15L * magnification))
                << c.name << ", theta " << theta;
        }
    }
}

// As omega -> 0 the FOV lens tends to the pinhole, through subnormal omega, and 0 is the pinhole.
TEST(ClosedFormLens, FovIsContinuousDownToZero) {
    Random random(302);
    for (const double omega : {1e-3, 1e-8, 1e-154, 1e-300, 4e-320, 5e-324, 0.0}) {
        const Fov lens({omega});
        for (int i = 0; i < 2000; ++i) {
            const Vec3 p = atAngle(random.uniform(0.0, 1.5), random.uniform(-pi, pi),
                                   random.uniform(0.01, 100.0));
            ASSERT_TRUE(closeTo(lens.project(p), fovFormula(omega, p), 4e-15L)) << omega;
            const NormalisedPoint pinhole{p.x / p.z, p.y / p.z};
            const Real r2 = (Real(pinhole.x) * pinhole.x + Real(pinhole.y) * pinhole.y);
            // atan(2 r tan(w/2)) / w = r (1 + w^2 / 12 - w^2 r^2 / 3 + ...).
            const Real bound = 4e-16L + Real(omega) * omega * (1 + r2);
            ASSERT_TRUE(closeTo(lens.project(p), {pinhole.x, pinhole.y}, bound)) << omega;
        }
    }
}

// The region's edge, found by walking along the formula in long double: the angle where the
// image stops moving outward, or the formula has no image, or straight behind.
double edgeByWalking(const Case& c) {
    const double step = 1e-5;
    Real previous = 0;
    for (double theta = step; theta < pi; theta += step) {
        const RealPoint m = c.formula(atAngle(theta, 0.3, 1.0));
        const Real radius = std::hypot(m.x, m.y);
        if (!(radius > previous) || !std::isfinite(radius)) return theta - step;
        previous = radius;
    }
    return pi;
}

TEST(ClosedFormLens, ValidAngleIsWhereTheModelStopsBeingOneToOne) {
    for (const Case& c : cases()) {
        EXPECT_NEAR(c.validAngle, edgeByWalking(c), 2e-5) << c.name;
        EXPECT_TRUE(c.inView(atAngle(c.validAngle * (1 - 1e-9), 0.3, 2.0))) << c.name;
        if (c.validAngle < pi) {
            EXPECT_FALSE(c.inView(atAngle(c.validAngle * (1 + 1e-9), 0.3, 2.0))) << c.name;
        } else {
            EXPECT_FALSE(c.inView(Vec3(0.0, 0.0, -2.0))) << c.name;
            EXPECT_TRUE(c.inView(atAngle(pi - 1e-9, 0.3, 2.0))) << c.name;
        }
    }
}

// inView is the model's region, also behind the camera; the eye and non-finite points are out.
TEST(ClosedFormLens, InViewIsTheModelsRegion) {
    Random random(303);
    for (const Case& c : cases()) {
        int inside = 0, behind = 0;
        for (int i = 0; i < 50000; ++i) {
            const Vec3 p = random.vec3(-3.0, 3.0);
            const bool expected = c.inRegion(p);
            ASSERT_EQ(c.inView(p), expected) << c.name << ": " << p.x << ", " << p.y << ", " << p.z;
            inside += expected;
            behind += expected && p.z < 0.0;
        }
        EXPECT_GT(inside, 1000) << c.name;
        if (c.validAngle > 0.5 * pi + 1e-3) {
            EXPECT_GT(behind, 100) << c.name;
        }
        EXPECT_FALSE(c.inView(Vec3(0.0, 0.0, 0.0))) << c.name;
        EXPECT_FALSE(c.inView(Vec3(nan, 0.0, 1.0))) << c.name;
        EXPECT_TRUE(c.inView(Vec3(0.0, 0.0, 1.0))) << c.name;
    }
}

// The inverse of every distorted point with a preimage in the region gives that preimage: its
// direction, projected, is the point again, in long double.
TEST(ClosedFormLens, InverseFindsThePreimageOfEveryInvertiblePoint) {
    Random random(304);
    for (const Case& c : cases()) {
        const double reach = std::isfinite(c.imageRadius) ? 1.2 * c.imageRadius : 40.0;
        int valid = 0, refused = 0;
        for (int i = 0; i < 40000; ++i) {
            const double radius = i < 200 && std::isfinite(c.imageRadius)
                                      ? c.imageRadius * (1 + (i - 100) * 1e-10)
                                      : random.uniform(0.0, reach);
            const double azimuth = random.uniform(-pi, pi);
            const NormalisedPoint m{radius * std::cos(azimuth), radius * std::sin(azimuth)};
            const LensDirection d = c.unproject(m);
            const Real r = radiusOf(m);
            const bool clear = std::isfinite(c.imageRadius)
                                   ? std::fabs(double(r / c.imageRadius) - 1) > 1e-12
                                   : true;
            if (clear) {
                ASSERT_EQ(d.valid, c.invertible(m)) << c.name << ", radius " << radius;
            }
            if (!d.valid) {
                ++refused;
                EXPECT_TRUE(std::isnan(d.direction.x) && std::isnan(d.direction.z));
                continue;
            }
            ++valid;
            ASSERT_TRUE(c.inView(d.direction)) << c.name << ", radius " << radius;
            // Away from the image's edge the forward map is well conditioned: its image of the
            // direction is m to a few ulp. (At the edge of a folding lens, see the grid test.)
            if (std::isfinite(c.imageRadius) && r > 0.99 * c.imageRadius) continue;
            const RealPoint back = c.formula(d.direction);
            const Real scale = 1 + r * r;
            ASSERT_TRUE(closeTo({double(m.x), double(m.y)}, back, 1e-14L * scale))
                << c.name << ", radius " << radius;
        }
        EXPECT_GT(valid, 10000) << c.name;
        if (std::isfinite(c.imageRadius)) {
            EXPECT_GT(refused, 1000) << c.name;
        }
    }
}

// The division lens's inverse is the model's (m, 1 + k |m|^2); FOV's is r = tan(rd omega) /
// (2 tan(omega / 2)) in front.
TEST(ClosedFormLens, InversesAreTheModelsClosedForms) {
    Random random(305);
    for (int i = 0; i < 5000; ++i) {
        const NormalisedPoint m{random.uniform(-1.5, 1.5), random.uniform(-1.5, 1.5)};
        for (const double k : {0.1, -0.3}) {
            const LensDirection d = Division({k}).unproject(m);
            ASSERT_TRUE(d.valid);
            const Real w = 1 + k * (Real(m.x) * m.x + Real(m.y) * m.y);
            const Real n = std::sqrt(Real(m.x) * m.x + Real(m.y) * m.y + w * w);
            const Real dn = std::hypot(std::hypot(Real(d.direction.x), Real(d.direction.y)),
                                       Real(d.direction.z));
            EXPECT_NEAR(double(d.direction.x / dn - m.x / n), 0.0, 1e-15);
            EXPECT_NEAR(double(d.direction.y / dn - m.y / n), 0.0, 1e-15);
            EXPECT_NEAR(double(d.direction.z / dn - w / n), 0.0, 1e-15);
        }
        const double omega = 0.8;
        const LensDirection d = Fov({omega}).unproject(m);
        ASSERT_TRUE(d.valid);
        const Real rd = radiusOf(m);
        if (rd * omega >= pi / 2 - 1e-3) continue;
        const Real r = std::tan(rd * omega) / (2 * std::tan(Real(omega) / 2));
        EXPECT_NEAR(double(d.direction.x / d.direction.z - m.x * r / rd), 0.0, 1e-13 * (1 + r));
        EXPECT_NEAR(double(d.direction.y / d.direction.z - m.y * r / rd), 0.0, 1e-13 * (1 + r));
    }
}

// A camera over one of the lenses, at the origin looking along +z, with the region's edge inside
// its image where the region's image is bounded.
template <class Lens>
void expectGridComesBack(const std::string& name, const Lens& lens, double f,
                         const std::function<bool(NormalisedPoint)>& invertible, double imageRadius,
                         bool seesBehind,
                         const std::function<double(NormalisedPoint)>& conditioning) {
    const PinholeIntrinsics k{f, 0.97 * f, 319.5, 239.5, 0.0};
    const LensCamera<Lens> camera(Pinhole{k, Matrix3::identity(), Vec3(0.0, 0.0, 0.0)}, lens, 640,
                                  480);
    int valid = 0, behind = 0, nearEdge = 0, beyond = 0;
    double worst = 0.0;
    for (int row = 0; row <= 960; ++row) {
        for (int col = 0; col <= 1280; ++col) {
            const double x = 0.5 * col, y = 0.5 * row;
            const NormalisedPoint m{((x - 0.5) - k.cx) / k.fx, ((y - 0.5) - k.cy) / k.fy};
            const Real r = radiusOf(m);
            const bool clear =
                !std::isfinite(imageRadius) || std::fabs(double(r / imageRadius) - 1) > 1e-12;
            const PixelRay ray = camera.unproject(x, y);
            if (clear) {
                ASSERT_EQ(ray.valid, invertible(m)) << name << ": " << x << ", " << y;
            }
            if (!ray.valid) {
                ++beyond;
                continue;
            }
            ++valid;
            if (ray.ray.direction.z <= 0.0) ++behind;
            if (std::isfinite(imageRadius) && r > imageRadius * (1 - 2e-3)) ++nearEdge;
            const ImagePoint back = camera.project(ray.ray.origin + ray.ray.direction * 3.0);
            const double error = std::hypot(back.x - x, back.y - y);
            // 1e-9 px, but for what the forward map's own slope makes of a direction's last bits.
            ASSERT_LE(error, 1e-9 + f * conditioning(m) * 1e-15)
                << name << ": " << x << ", " << y << ", radius " << double(r);
            worst = std::fmax(worst, error);
            EXPECT_TRUE(camera.inView(ray.ray.origin + ray.ray.direction * 3.0));
        }
    }
    char text[32];
    std::snprintf(text, sizeof text, "%.3g", worst);
    ::testing::Test::RecordProperty(name + " worst round trip (px)", text);
    EXPECT_GT(valid, 100000) << name;
    if (seesBehind) {
        EXPECT_GT(behind, 1000) << name;
    }
    if (std::isfinite(imageRadius)) {
        EXPECT_GT(nearEdge, 10) << name;  // the grid reaches the region's edge
        EXPECT_GT(beyond, 1000) << name;
    }
}

double noConditioning(NormalisedPoint) { return 0.0; }

TEST(ClosedFormLens, DenseGridUndistortsAndProjectsBackToTheRegionsEdge) {
    // k > 0: the forward map's slope |m| Z / sqrt(D) = |m| (1 + k |m|^2) / (1 - k |m|^2) grows
    // without bound at the disc's edge.
    const double k = 0.3;
    expectGridComesBack("division k > 0", Division({k}), 120.0, divisionCase(k).invertible,
                        1.0 / std::sqrt(k), false, [k](NormalisedPoint m) {
                            const double r2 = m.x * m.x + m.y * m.y;
                            return std::sqrt(r2) * (1 + k * r2) / std::fabs(1 - k * r2);
                        });
    expectGridComesBack("division k < 0", Division({-0.2}), 120.0, divisionCase(-0.2).invertible,
                        divisionCase(-0.2).imageRadius, true, noConditioning);
    expectGridComesBack("eucm alpha > 1/2", Eucm({0.7, 1.2}), 150.0, eucmCase(0.7, 1.2).invertible,
                        eucmCase(0.7, 1.2).imageRadius, true, noConditioning);
    expectGridComesBack("eucm alpha < 1/2", Eucm({0.4, 0.9}), 100.0, eucmCase(0.4, 0.9).invertible,
                        eucmCase(0.4, 0.9).imageRadius, true, noConditioning);
    expectGridComesBack("eucm alpha = 1", Eucm({1.0, 1.0}), 200.0, eucmCase(1.0, 1.0).invertible,
                        eucmCase(1.0, 1.0).imageRadius, false, noConditioning);
    expectGridComesBack("fov", Fov({1.1}), 80.0, fovCase(1.1).invertible, fovCase(1.1).imageRadius,
                        true, noConditioning);
    expectGridComesBack("fov omega = 0", Fov({0.0}), 200.0, fovCase(0.0).invertible,
                        fovCase(0.0).imageRadius, false, noConditioning);
}

// Parameters out of range see nothing and give no image; in range they come back as given.
TEST(ClosedFormLens, ParametersOutOfRangeSeeNothing) {
    EXPECT_EQ(Division({-0.25}).parameters()[0], -0.25);
    EXPECT_EQ(Eucm({0.6, 1.3}).parameters()[1], 1.3);
    EXPECT_EQ(Fov({-0.5}).parameters()[0], -0.5);
    const Vec3 p(0.1, 0.2, 1.0);
    const NormalisedPoint m{0.1, 0.1};
    const Division division({nan});
    EXPECT_FALSE(division.inView(p));
    EXPECT_FALSE(division.unproject(m).valid);
    EXPECT_TRUE(std::isnan(division.project(p).x));
    for (const std::array<double, 2> parameters :
         {std::array<double, 2>{-0.1, 1.0}, {1.1, 1.0}, {0.5, 0.0}, {0.5, nan}}) {
        const Eucm eucm(parameters);
        EXPECT_FALSE(eucm.inView(p));
        EXPECT_FALSE(eucm.unproject(m).valid);
        EXPECT_TRUE(std::isnan(eucm.project(p).x));
    }
    for (const double omega : {pi, 4.0, nan}) {
        const Fov fov({omega});
        EXPECT_FALSE(fov.inView(p));
        EXPECT_FALSE(fov.unproject(m).valid);
        EXPECT_TRUE(std::isnan(fov.project(p).x));
    }
}

// The constant the FOV forward map uses is 2 tan(omega / 2) to within 4 ulp of the C
// library's.
TEST(ClosedFormLens, FovTangentIsTheTangent) {
    for (double omega = 1e-6; omega < pi; omega += 0.001) {
        const double expected = double(2 * std::tan(Real(omega) / 2));
        EXPECT_NEAR(Fov({omega}).twiceTanHalfOmega(), expected,
                    4 * (std::nextafter(expected, 1e300) - expected))
            << omega;
    }
}

}  // namespace
}  // namespace orbitview
