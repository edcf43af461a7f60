#include <gtest/gtest.h>
#include <orbitview/camera/lens/FisheyeCamera.h>

#include <bit>
#include <cmath>
#include <cstdint>
#include <limits>
#include <numbers>
#include <opencv2/calib3d.hpp>
#include <opencv2/core.hpp>
#include <vector>

#include "support/Numbers.h"
#include "support/Random.h"

namespace orbitview {
namespace {

using testing::Random;

using orbitview::testing::pi;

// A camera-frame point at angle theta from the optical axis, azimuth phi, distance d.
using orbitview::testing::atAngle;

struct RandomFisheyeCamera {
    FisheyeCamera camera;
    cv::Matx33d k;
    cv::Vec4d d;
    cv::Vec3d rvec, tvec;
    double alpha;
};

RandomFisheyeCamera randomCamera(Random& random) {
    const double fx = random.uniform(150.0, 900.0);
    const double fy = fx * random.uniform(0.9, 1.1);
    const double alpha = random.uniform(-0.01, 0.01);
    const PinholeIntrinsics intrinsics{fx, fy, random.uniform(300.0, 340.0),
                                       random.uniform(220.0, 260.0), alpha * fx};
    const cv::Vec4d d(random.uniform(-0.05, 0.05), random.uniform(-0.01, 0.01),
                      random.uniform(-0.002, 0.002), random.uniform(-0.0005, 0.0005));
    const Vec3 r = random.vec3(-1.0, 1.0);
    const Vec3 t = random.vec3(-2.0, 2.0);
    const Pinhole pinhole{intrinsics, rotationFromRodrigues(r), t};
    const Fisheye lens(FisheyeCoefficients{d[0], d[1], d[2], d[3]});
    const cv::Matx33d k(intrinsics.fx, intrinsics.skew, intrinsics.cx, 0, intrinsics.fy,
                        intrinsics.cy, 0, 0, 1);
    return {FisheyeCamera(pinhole, lens, 640, 480),
            k,
            d,
            cv::Vec3d(r.x, r.y, r.z),
            cv::Vec3d(t.x, t.y, t.z),
            alpha};
}

// The world point that the camera sees at camera-frame point p.
Vec3 worldOf(const FisheyeCamera& camera, const Vec3& p) {
    const Pinhole& pinhole = camera.pinhole();
    return pinhole.rotation.transposed() * (p - pinhole.translation);
}

TEST(Fisheye, ForwardMatchesOpenCvFromTheAxisTo90Degrees) {
    Random random(170);
    for (int c = 0; c < 40; ++c) {
        const RandomFisheyeCamera r = randomCamera(random);
        std::vector<cv::Point3d> objects;
        std::vector<Vec3> points;
        for (int i = 0; i < 200; ++i) {
            // The axis itself, then angles up to just short of 90 degrees, where OpenCV divides by
            // z.
            const double theta = i == 0 ? 0.0 : random.uniform(0.0, 0.4999 * pi);
            const Vec3 p = worldOf(
                r.camera, atAngle(theta, random.uniform(-pi, pi), random.uniform(0.1, 50.0)));
            points.push_back(p);
            objects.emplace_back(p.x, p.y, p.z);
        }
        std::vector<cv::Point2d> expected;
        cv::fisheye::projectPoints(objects, expected, r.rvec, r.tvec, r.k, r.d, r.alpha);
        for (std::size_t i = 0; i < points.size(); ++i) {
            const ImagePoint p = r.camera.project(points[i]);
            // Image coordinates are OpenCV's pixel coordinates plus half a pixel.
            EXPECT_NEAR(p.x, expected[i].x + 0.5, 1e-9) << "camera " << c << " point " << i;
            EXPECT_NEAR(p.y, expected[i].y + 0.5, 1e-9) << "camera " << c << " point " << i;
            EXPECT_TRUE(r.camera.inView(points[i]));
        }
    }
}

TEST(Fisheye, OnTheAxisThePrincipalPointExactly) {
    const Fisheye lens(FisheyeCoefficients{0.3, -0.1, 0.02, 0.001});
    for (const double z : {1e-300, 1e-8, 1.0, 1e300}) {
        const NormalisedPoint d = lens.project(Vec3(0.0, 0.0, z));
        EXPECT_EQ(d.x, 0.0);
        EXPECT_EQ(d.y, 0.0);
    }
    // Straight behind there is no image: NaN, and not in view.
    const NormalisedPoint behind = lens.project(Vec3(0.0, 0.0, -1.0));
    EXPECT_TRUE(std::isnan(behind.x) && std::isnan(behind.y));
    EXPECT_FALSE(lens.inView(Vec3(0.0, 0.0, -1.0)));
    EXPECT_FALSE(lens.inView(Vec3(0.0, 0.0, 0.0)));
    const DistortionJacobian j = lens.jacobian({0.0, 0.0});
    EXPECT_EQ(j.xx, 1.0);
    EXPECT_EQ(j.xy, 0.0);
    EXPECT_EQ(j.yx, 0.0);
    EXPECT_EQ(j.yy, 1.0);
}

TEST(Fisheye, JacobianMatchesCentralDifferences) {
    Random random(171);
    for (int i = 0; i < 300; ++i) {
        const Fisheye lens(FisheyeCoefficients{random.uniform(-0.1, 0.1),
                                               random.uniform(-0.02, 0.02),
                                               random.uniform(-0.005, 0.005), 0.0});
        // Tiny radii too, where the closed form divides by r.
        const double r = i < 20 ? std::pow(10.0, -2.0 - i * 0.5) : random.uniform(0.0, 5.0);
        const double phi = random.uniform(-pi, pi);
        const NormalisedPoint p{r * std::cos(phi), r * std::sin(phi)};
        const DistortionJacobian j = lens.jacobian(p);
        const double h = 1e-6 * (1.0 + r);
        const NormalisedPoint xp = lens.distort({p.x + h, p.y}), xm = lens.distort({p.x - h, p.y});
        const NormalisedPoint yp = lens.distort({p.x, p.y + h}), ym = lens.distort({p.x, p.y - h});
        EXPECT_NEAR(j.xx, (xp.x - xm.x) / (2 * h), 1e-7) << "r " << r;
        EXPECT_NEAR(j.yx, (xp.y - xm.y) / (2 * h), 1e-7) << "r " << r;
        EXPECT_NEAR(j.xy, (yp.x - ym.x) / (2 * h), 1e-7) << "r " << r;
        EXPECT_NEAR(j.yy, (yp.y - ym.y) / (2 * h), 1e-7) << "r " << r;
    }
}

// The valid angle is where dthetaD/dtheta first reaches zero; closed forms where they exist,
// and a dip of the slope below zero far narrower than any practical search step.
TEST(Fisheye, ValidAngleIsWhereTheSlopeFirstReachesZero) {
    const double delta = 1e-12;
    // slope(u) = ((u - 1)^2 - delta) / (1 - delta), u = theta^2: below zero only on
    // 1 - 1e-6 < u < 1 + 1e-6.
    const double k1 = -2.0 / (1.0 - delta) / 3.0, k2 = 1.0 / (1.0 - delta) / 5.0;
    struct Case {
        const char* name;
        FisheyeCoefficients k;
        double expected;
        double tolerance;
    };
    const Case cases[] = {
        {"no distortion", {}, pi, 0.0},
        {"barrel k1", {-0.05, 0, 0, 0}, std::sqrt(1.0 / 0.15), 1e-15},
        {"barrel k2", {0, -0.005, 0, 0}, std::pow(1.0 / 0.025, 0.25), 1e-14},
        {"pincushion never folds", {0.1, 0.01, 0, 0}, pi, 0.0},
        {"narrow dip", {k1, k2, 0, 0}, std::sqrt(1.0 - std::sqrt(delta)), 1e-9},
        {"fold past pi", {0, 0, 0, -1e-6}, pi, 0.0},
    };
    for (const Case& c : cases) {
        const Fisheye lens(c.k);
        EXPECT_NEAR(lens.validAngle(), c.expected, c.tolerance) << c.name;
        EXPECT_LE(lens.angleSlope(std::nextafter(lens.validAngle(), 0.0)) *
                      (lens.validAngle() < pi ? 1.0 : 0.0),
                  1e-6)
            << c.name;
    }
    EXPECT_TRUE(std::isnan(Fisheye::fromOpenCV(std::vector<double>{0.1, 0.2}).validAngle()));
}

// A lens that sees 220 degrees: every pixel whose preimage lies within the valid angle comes
// back, within 1e-9 px, corners included; pixels beyond the image circle never do.
TEST(Fisheye, InverseGridPast180DegreesComesBackWhereverValid) {
    const Fisheye lens(FisheyeCoefficients{-0.03, 0.001, 0.0, 0.0});
    ASSERT_GT(lens.validAngle(), 110.0 * pi / 180.0);
    const PinholeIntrinsics k{160.0, 160.0, 319.5, 239.5, 0.5};
    const FisheyeCamera camera(Pinhole{k, Matrix3::identity(), Vec3(0, 0, 0)}, lens, 640, 480);
    const double circle = lens.distortAngle(lens.validAngle());
    int valid = 0, behind = 0;
    for (int row = 0; row <= 480; row += 4) {
        for (int col = 0; col <= 640; col += 4) {
            const double x = col, y = row;
            const PixelRay ray = camera.unproject(x, y);
            const double xn = ((x - 0.5) - k.cx - k.skew * (((y - 0.5) - k.cy) / k.fy)) / k.fx;
            const double yn = ((y - 0.5) - k.cy) / k.fy;
            const double rho = std::hypot(xn, yn);
            if (rho < circle * (1 - 1e-12)) {
                ASSERT_TRUE(ray.valid) << x << ", " << y;
            }
            if (!ray.valid) {
                EXPECT_GT(rho, circle * (1 - 1e-12)) << x << ", " << y;
                continue;
            }
            ++valid;
            if (ray.ray.direction.z <= 0.0) ++behind;
            const ImagePoint back = camera.project(ray.ray.origin + ray.ray.direction * 3.0);
            EXPECT_NEAR(back.x, x, 1e-9) << x << ", " << y;
            EXPECT_NEAR(back.y, y, 1e-9) << x << ", " << y;
            EXPECT_TRUE(camera.inView(ray.ray.origin + ray.ray.direction * 3.0));
        }
    }
    EXPECT_GT(valid, 10000);
    EXPECT_GT(behind, 100);  // some of the grid looks behind the camera's plane
}

// Generated forward from directions inside the valid angle, every point is found again: no
// false failure, and the direction found is the one that made it.
TEST(Fisheye, NoFalseFailureInsideTheValidAngle) {
    Random random(172);
    const FisheyeCoefficients lenses[] = {
        {-0.05, 0.0, 0.0, 0.0}, {0.2, -0.05, 0.004, 0.0}, {-0.3, 0.05, -0.002, 0.0001}};
    for (const FisheyeCoefficients& c : lenses) {
        const Fisheye lens(c);
        for (int i = 0; i < 20000; ++i) {
            const double theta =
                lens.validAngle() * (i < 100 ? 1.0 - i * 1e-9 : random.uniform(0.0, 1.0));
            const Vec3 direction = atAngle(theta, random.uniform(-pi, pi), 1.0);
            const NormalisedPoint d = lens.project(direction);
            const LensDirection found = lens.unproject(d);
            ASSERT_TRUE(found.valid) << "theta " << theta << " of " << lens.validAngle();
            EXPECT_NEAR(std::acos(std::fmin(1.0, found.direction.dot(direction))), 0.0,
                        theta > lens.validAngle() - 1e-6 ? 1e-4 : 1e-7)
                << "theta " << theta;
        }
    }
}

// OpenCV's inverse gives up on part of a wide lens's image; ours finds every pixel whose
// preimage lies inside the valid angle, and stays within 1e-9 px of OpenCV's forward model.
TEST(Fisheye, InverseFindsWhatOpenCvsInverseMisses) {
    // Seen up to 90 degrees, this lens's distorted radius passes pi / 2, where OpenCV's
    // inverse clamps it.
    const cv::Vec4d d(0.1, 0.0, 0.0, 0.0);
    const Fisheye lens(FisheyeCoefficients{d[0], d[1], d[2], d[3]});
    const cv::Matx33d identity = cv::Matx33d::eye();
    std::vector<cv::Point2d> grid;
    for (int i = 0; i < 112; ++i) {
        for (int j = 0; j < 112; ++j) grid.emplace_back(-3.0 + 6.0 * i / 111, -3.0 + 6.0 * j / 111);
    }
    std::vector<cv::Point2d> theirs;
    cv::fisheye::undistortPoints(
        grid, theirs, identity, d, cv::noArray(), cv::noArray(),
        cv::TermCriteria(cv::TermCriteria::MAX_ITER + cv::TermCriteria::EPS, 10, 1e-8));
    int theirFailures = 0, ourFailures = 0, inside = 0, onlyTheirs = 0;
    const double circle = lens.distortAngle(std::fmin(lens.validAngle(), 0.4999 * pi));
    for (std::size_t i = 0; i < grid.size(); ++i) {
        const NormalisedPoint p{grid[i].x, grid[i].y};
        if (std::hypot(p.x, p.y) >= circle) continue;  // no normalised point there
        ++inside;
        const UndistortedPoint ours = lens.undistort(p);
        if (!ours.valid) ++ourFailures;
        const cv::Point2d& t = theirs[i];
        const NormalisedPoint back = lens.distort({t.x, t.y});
        const bool theirsFound =
            t.x != -1000000.0 && std::hypot(back.x - p.x, back.y - p.y) <= 1e-9;
        if (!theirsFound) ++theirFailures;
        if (theirsFound && !ours.valid) ++onlyTheirs;
    }
    RecordProperty("grid_points_with_a_preimage", inside);
    RecordProperty("opencv_failures", theirFailures);
    EXPECT_EQ(ourFailures, 0);
    EXPECT_EQ(onlyTheirs, 0);
    EXPECT_GT(inside, 4000);
}

TEST(Fisheye, AWrongCoefficientCountSeesNothing) {
    for (const std::size_t n : {0u, 3u, 5u, 14u}) {
        const Fisheye lens = Fisheye::fromOpenCV(std::vector<double>(n, 0.0));
        EXPECT_FALSE(lens.isFinite()) << n;
        EXPECT_FALSE(lens.inView(Vec3(0.1, 0.1, 1.0))) << n;
        EXPECT_FALSE(lens.unproject({0.1, 0.1}).valid) << n;
        EXPECT_FALSE(lens.undistort({0.0, 0.0}).valid) << n;
    }
}

// A point 100 degrees off the axis, behind the camera's plane, projects where the model says
// while the lens's valid angle covers it, and is out of view past it.
TEST(Fisheye, InViewIsDecidedByTheAngleNotTheDepth) {
    const PinholeIntrinsics k{300.0, 300.0, 639.5, 479.5, 0.0};
    struct Case {
        double k1;
        double thetaDegrees;
        bool inView;
    };
    const Case cases[] = {{0.0, 100.0, true},   {0.0, 179.0, true},    {-0.05, 100.0, true},
                          {-0.05, 147.0, true}, {-0.05, 149.0, false}, {-0.1, 110.0, false}};
    for (const Case& c : cases) {
        const Fisheye lens(FisheyeCoefficients{c.k1, 0.0, 0.0, 0.0});
        const FisheyeCamera camera(Pinhole{k, Matrix3::identity(), Vec3(0, 0, 0)}, lens, 1280, 960);
        const double theta = c.thetaDegrees * pi / 180.0;
        const Vec3 p = atAngle(theta, 0.0, 2.0);
        EXPECT_EQ(camera.inView(p), c.inView) << c.k1 << " " << c.thetaDegrees;
        const ImagePoint image = camera.project(p);
        const double thetaD = theta * (1.0 + c.k1 * theta * theta);
        EXPECT_NEAR(image.x, k.cx + 0.5 + k.fx * thetaD, 1e-9) << c.thetaDegrees;
        EXPECT_NEAR(image.y, k.cy + 0.5, 1e-9) << c.thetaDegrees;
        EXPECT_LT(image.depth, 0.0);
    }
}

// The inverse's own round trip, which the camera takes instead of projecting again, is
// project of the direction it returns, bit for bit, the axis and the valid angle's edge
// included.
TEST(Fisheye, InverseGivesTheProjectionOfItsResult) {
    const Fisheye lens(FisheyeCoefficients{0.05, -0.01, 0.002, -0.0005});
    const double edge = lens.distortAngle(lens.validAngle());
    Random random(172);
    for (int i = 0; i < 2000; ++i) {
        const double rho = i == 0 ? 0.0 : i == 1 ? edge : random.uniform(0.0, 1.2 * edge);
        const double phi = random.uniform(-pi, pi);
        NormalisedPoint image{-7.0, -7.0};
        const LensDirection d = lens.unproject({rho * std::cos(phi), rho * std::sin(phi)}, image);
        if (!d.valid) continue;
        const NormalisedPoint expected = lens.project(d.direction);
        EXPECT_EQ(std::bit_cast<std::uint64_t>(image.x), std::bit_cast<std::uint64_t>(expected.x));
        EXPECT_EQ(std::bit_cast<std::uint64_t>(image.y), std::bit_cast<std::uint64_t>(expected.y));
    }
}

// Where one term dominates the slope 1 + 3 k1 u + 5 k2 u^2 + 7 k3 u^3 + 9 k4 u^4, u = theta^2,
// the valid angle has a closed form; and angleSlope is the derivative of distortAngle.
TEST(Fisheye, ValidAngleOfTheHigherTermsAndTheirSlope) {
    struct Case {
        const char* name;
        FisheyeCoefficients k;
        double expected;
    };
    const Case cases[] = {
        {"k3 alone", {0, 0, -0.001, 0}, std::sqrt(std::cbrt(1.0 / 0.007))},
        {"k4 alone", {0, 0, 0, -0.0005}, std::pow(1.0 / 0.0045, 0.125)},
        {"k3 alone, stronger", {0, 0, -0.02, 0}, std::sqrt(std::cbrt(1.0 / 0.14))},
        {"k4 alone, stronger", {0, 0, 0, -0.01}, std::pow(1.0 / 0.09, 0.125)},
    };
    for (const Case& c : cases) {
        const Fisheye lens(c.k);
        EXPECT_NEAR(lens.validAngle(), c.expected, 4e-15 * c.expected) << c.name;
        for (int i = 1; i < 100; ++i) {
            const double theta = lens.validAngle() * i / 100.0, h = 1e-6;
            const double difference =
                (lens.distortAngle(theta + h) - lens.distortAngle(theta - h)) / (2 * h);
            EXPECT_NEAR(lens.angleSlope(theta), difference, 1e-8) << c.name << " at " << theta;
        }
    }
}

// thetaD's root in long double, by bisection on [0, validAngle], rounded to double.
double exactAngle(const FisheyeCoefficients& c, double distortedRadius, double high) {
    const auto thetaD = [&c](long double t) {
        const long double u = t * t;
        return t * (1.0L + u * (c.k1 + u * (c.k2 + u * (c.k3 + u * c.k4))));
    };
    long double low = 0.0L, up = high;
    for (int i = 0; i < 200; ++i) {
        const long double middle = 0.5L * (low + up);
        if (middle <= low || middle >= up) break;
        (thetaD(middle) < distortedRadius ? low : up) = middle;
    }
    return static_cast<double>(0.5L * (low + up));
}

// The direction unproject gives for the angle theta at the distorted point d.
Vec3 directionAt(double theta, NormalisedPoint d) {
    const double sine = std::sin(theta), rho = std::hypot(d.x, d.y);
    return Vec3(sine * (d.x / rho), sine * (d.y / rho), std::cos(theta));
}

bool sameDirectionBits(const Vec3& a, const Vec3& b) {
    return std::bit_cast<std::uint64_t>(a.x) == std::bit_cast<std::uint64_t>(b.x) &&
           std::bit_cast<std::uint64_t>(a.y) == std::bit_cast<std::uint64_t>(b.y) &&
           std::bit_cast<std::uint64_t>(a.z) == std::bit_cast<std::uint64_t>(b.z);
}

// The inverse's Newton steps converge to the angle's last bits: the direction it returns is,
// for all but a few percent of points, that of the root (found in long double) rounded to
// double or of a double next to it. A bracket halved down to a few ulps without Newton's last
// steps (a step of the wrong sign leaves the bracket every time) ends two or more ulps off
// for about a tenth of them.
TEST(Fisheye, InverseAngleIsTheRootToAnUlp) {
    Random random(173);
    const FisheyeCoefficients lenses[] = {{0.2, -0.05, 0.004, 0.0},
                                          {-0.031, -0.0037, 0.0025, 0.00088}};
    for (const FisheyeCoefficients& c : lenses) {
        const Fisheye lens(c);
        constexpr int count = 5000;
        int withinAnUlp = 0;
        for (int i = 0; i < count; ++i) {
            const double theta = random.uniform(0.05, 0.95) * lens.validAngle();
            const double phi = random.uniform(-pi, pi);
            const double rho = lens.distortAngle(theta);
            const NormalisedPoint d{rho * std::cos(phi), rho * std::sin(phi)};
            const LensDirection found = lens.unproject(d);
            ASSERT_TRUE(found.valid);
            const double root = exactAngle(c, std::hypot(d.x, d.y), lens.validAngle());
            const double below = std::nextafter(root, 0.0), above = std::nextafter(root, 4.0);
            for (const double candidate : {root, below, above}) {
                if (sameDirectionBits(found.direction, directionAt(candidate, d))) {
                    ++withinAnUlp;
                    break;
                }
            }
        }
        EXPECT_GE(withinAnUlp, count * 95 / 100) << c.k1 << " " << c.k2 << " " << c.k3;
    }
}

// Lenses that see up to 180 degrees: every direction of a dense sweep from the axis to the
// valid angle, 180 degrees itself included, is found again from its own projection, and
// projects back within the residual bound, which is inverseTolerance wherever the slope is
// gentle and grows with it towards 180 degrees.
TEST(Fisheye, NoRefusalUpTo180Degrees) {
    const FisheyeCoefficients lenses[] = {{-0.031, -0.0037, 0.0025, 0.00088},
                                          {0.0, 0.0, 0.0, 0.0},
                                          {0.1, 0.01, 0.0, 0.0},
                                          {-0.02, 0.001, 0.0005, 0.0001},
                                          {0.0, 0.0, 0.001, 0.0005}};
    for (const FisheyeCoefficients& c : lenses) {
        const Fisheye lens(c);
        ASSERT_EQ(lens.validAngle(), pi);
        constexpr int count = 80000;
        for (int i = 0; i <= count; ++i) {
            const double theta = i == 1 ? 173.86 * pi / 180.0 : pi * i / count;
            const Vec3 direction = atAngle(theta, i * 2.399963229728653, 1.0);
            const NormalisedPoint d = lens.project(direction);
            NormalisedPoint image;
            const LensDirection found = lens.unproject(d, image);
            ASSERT_TRUE(found.valid) << c.k1 << ": refused at " << theta * 180 / pi << " degrees";
            const double residual = std::hypot(image.x - d.x, image.y - d.y);
            const double rho = std::hypot(d.x, d.y);
            const double angle =
                std::atan2(std::hypot(found.direction.x, found.direction.y), found.direction.z);
            EXPECT_LE(residual, lens.inverseResidualBound(angle, rho)) << theta;
            // Within a few ulps of the angle wherever the lens is not flat.
            EXPECT_NEAR(angle, theta, 1e-14 + 1e-13 / lens.angleSlope(theta)) << theta;
            if (theta < 2.5 && c.k4 < 0.0005) {
                EXPECT_EQ(lens.inverseResidualBound(theta, rho), Fisheye::inverseTolerance);
            }
        }
    }
}

// A residual well beyond rounding is never accepted: beyond inverseTolerance, the bound is
// what a hundred ulps of the angle move thetaD at most, and far less than a millionth of a
// radian does.
TEST(Fisheye, TheResidualBoundAdmitsOnlyRounding) {
    const Fisheye lens(FisheyeCoefficients{-0.031, -0.0037, 0.0025, 0.00088});
    for (const double theta : {0.3, 1.0, 2.0, 3.0, 3.1, 173.86 * pi / 180.0}) {
        const double rho = lens.distortAngle(theta);
        const double ulp = std::nextafter(theta, 4.0) - theta;
        EXPECT_LE(lens.inverseResidualBound(theta, rho),
                  std::fmax(Fisheye::inverseTolerance, lens.angleSlope(theta) * 100 * ulp))
            << theta;
        EXPECT_LT(lens.inverseResidualBound(theta, rho), 1e-6 * lens.angleSlope(theta)) << theta;
    }
}

}  // namespace
}  // namespace orbitview
