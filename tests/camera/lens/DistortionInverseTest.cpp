#include <gtest/gtest.h>
#include <orbitview/camera/lens/Distortion.h>

#include <cmath>
#include <cstddef>
#include <limits>
#include <ostream>
#include <vector>

#include "OpenCvDistortion.h"
#include "support/Numbers.h"

namespace orbitview {
namespace {

using testing::Lens;

using testing::openCvDistort;
using testing::Random;
using testing::randomCoefficients;

using orbitview::testing::inf;
using orbitview::testing::nan;

struct KnownRadius {
    const char* name;
    std::vector<double> coefficients;
    double radius;
    friend void PrintTo(const KnownRadius& known, std::ostream* os) { *os << known.name; }
};

// Worked by hand from d/dr (r N(r^2) / D(r^2)) = 0, or D = 0 where that comes first.
const KnownRadius knownRadii[] = {
    {"barrel k1 -0.5: 1 - 1.5 r^2 = 0", {-0.5, 0, 0, 0}, std::sqrt(2.0 / 3.0)},
    {"barrel k1 -0.1", {-0.1, 0, 0, 0}, std::sqrt(1.0 / 0.3)},
    {"fold and recovery: (s - 1)(s - 2) / 2 = 0", {-0.5, 0.1, 0, 0}, 1.0},
    {"rational k4 0.25: 1 - k4 r^2 = 0", {0, 0, 0, 0, 0, 0.25, 0, 0}, 2.0},
    {"rational k4 -1: the denominator vanishes at r 1", {0, 0, 0, 0, 0, -1, 0, 0}, 1.0},
    {"pincushion never folds", {0.5, 0.1, 0, 0}, inf},
};

class DistortionValidRadius : public ::testing::TestWithParam<KnownRadius> {};

TEST_P(DistortionValidRadius, IsWhereTheRadialMapStopsIncreasing) {
    const double radius = Distortion::fromOpenCV(GetParam().coefficients).validRadius();
    if (std::isinf(GetParam().radius)) {
        EXPECT_EQ(radius, inf);
    } else {
        EXPECT_NEAR(radius, GetParam().radius, 1e-14 * GetParam().radius);
    }
}

INSTANTIATE_TEST_SUITE_P(Table, DistortionValidRadius, ::testing::ValuesIn(knownRadii),
                         [](const auto& info) { return "case" + std::to_string(info.index); });

// The round trip through OpenCV's own forward model, over a dense grid of distorted points
// reaching the corners of a 1280 by 960 image with focal length 800, and a little beyond.
const Lens strongLenses[] = {
    {"barrel", {-0.45, 0.2, 0.001, -0.002, -0.04}},
    {"pincushion", {0.5, 0.2, -0.002, 0.001, 0.05}},
    {"rational barrel", {2.5, 1.5, 0.001, 0.001, 0.1, 3.0, 2.5, 0.5}},
    {"thin prism", {-0.3, 0.1, 0.002, 0.001, 0.0, 0, 0, 0, 0.01, -0.002, 0.008, 0.001}},
    {"tilted sensor",
     {-0.3, 0.1, 0.002, 0.001, 0.0, 0, 0, 0, 0.01, -0.002, 0.008, 0.001, 0.05, -0.03}},
};

class DistortionRoundTrip : public ::testing::TestWithParam<Lens> {};

TEST_P(DistortionRoundTrip, ValidResultsMapBackWithinANanopixel) {
    const Distortion distortion = Distortion::fromOpenCV(GetParam().coefficients);
    constexpr double focal = 800.0;
    std::vector<NormalisedPoint> grid;
    for (int row = 0; row <= 96; ++row) {
        for (int column = 0; column <= 128; ++column) {
            grid.push_back(
                {(column * 10.0 - 640.0) / focal * 1.1, (row * 10.0 - 480.0) / focal * 1.1});
        }
    }
    std::vector<UndistortedPoint> result(grid.size());
    distortion.undistort(grid, result);
    std::vector<NormalisedPoint> valid, expected;
    for (std::size_t i = 0; i < grid.size(); ++i) {
        const UndistortedPoint single = distortion.undistort(grid[i]);
        ASSERT_EQ(single.valid, result[i].valid);
        if (!result[i].valid) {
            EXPECT_TRUE(std::isnan(result[i].x) && std::isnan(result[i].y));
            continue;
        }
        EXPECT_TRUE(distortion.withinValidRadius({result[i].x, result[i].y}));
        valid.push_back({result[i].x, result[i].y});
        expected.push_back(grid[i]);
    }
    // Even the strongest of these lenses is invertible over most of the image.
    EXPECT_GE(valid.size(), grid.size() * 3 / 4) << GetParam().name;
    const std::vector<NormalisedPoint> back = openCvDistort(GetParam().coefficients, valid);
    for (std::size_t i = 0; i < valid.size(); ++i) {
        EXPECT_NEAR(back[i].x * focal, expected[i].x * focal, 1e-9) << GetParam().name;
        EXPECT_NEAR(back[i].y * focal, expected[i].y * focal, 1e-9) << GetParam().name;
    }
}

INSTANTIATE_TEST_SUITE_P(Lenses, DistortionRoundTrip, ::testing::ValuesIn(strongLenses),
                         [](const auto& info) { return "case" + std::to_string(info.index); });

// Wherever OpenCV's own iteration, run long, reaches a point inside the valid radius that
// distorts back exactly, the inverse finds a valid point as well: it reports no failure
// where the model is invertible. Random lenses of every vector length, over a 1280 by 960
// image with focal length 800, corners included.
TEST(DistortionInverse, FindsEveryPointThatALongOpenCvIterationFinds) {
    Random random(31337);
    const cv::Matx33d k(800, 0, 640, 0, 800, 480, 0, 0, 1);
    std::vector<cv::Point2d> pixels;
    for (int y = 0; y <= 960; y += 40) {
        for (int x = 0; x <= 1280; x += 40) pixels.emplace_back(x, y);
    }
    for (const std::size_t count : {4u, 5u, 8u, 12u, 14u}) {
        for (const double strength : {0.3, 1.0}) {
            for (int set = 0; set < 10; ++set) {
                const std::vector<double> coefficients =
                    randomCoefficients(random, count, strength);
                const Distortion distortion = Distortion::fromOpenCV(coefficients);
                std::vector<cv::Point2d> theirs;
                cv::undistortPoints(pixels, theirs, k, coefficients, cv::noArray(), cv::noArray(),
                                    cv::TermCriteria(cv::TermCriteria::COUNT, 2000, 0));
                std::vector<NormalisedPoint> found;
                for (const cv::Point2d& p : theirs) found.push_back({p.x, p.y});
                const std::vector<NormalisedPoint> back = openCvDistort(coefficients, found);
                for (std::size_t i = 0; i < pixels.size(); ++i) {
                    const NormalisedPoint target{(pixels[i].x - 640) / 800,
                                                 (pixels[i].y - 480) / 800};
                    const bool exact =
                        std::hypot(back[i].x - target.x, back[i].y - target.y) < 1e-12;
                    if (!exact || !distortion.withinValidRadius(found[i])) continue;
                    const UndistortedPoint ours = distortion.undistort(target);
                    ASSERT_TRUE(ours.valid) << count << " values, set " << set << ", pixel "
                                            << pixels[i].x << ", " << pixels[i].y;
                    EXPECT_NEAR(ours.x, found[i].x, 1e-11);
                    EXPECT_NEAR(ours.y, found[i].y, 1e-11);
                }
            }
        }
    }
}

// The radial map's slope 1 + 3 k1 s + 5 k2 s^2 + 7 k3 s^3 is c (s - 1)^2 (s + 1) - delta with
// c = 1 + delta: it dips below zero only for |s - 1| < about sqrt(delta / 2), a band of
// width 9e-5 here, where the squared radii searched step by 2 %. The band's first edge ends
// the valid region all the same, though the map increases again beyond it.
TEST(DistortionValidRadius, AFoldNarrowerThanAStepIsFound) {
    const double delta = 1e-9, c = 1 + delta;
    const Distortion distortion =
        Distortion::fromOpenCV(std::vector<double>{-c / 3, -c / 5, 0, 0, c / 7});
    const auto slope = [c, delta](double s) { return c * (s - 1) * (s - 1) * (s + 1) - delta; };
    const double s = distortion.validRadius() * distortion.validRadius();
    EXPECT_LT(s, 1.0);
    EXPECT_GT(slope(s * (1 - 1e-8)), 0.0);
    EXPECT_LT(slope(s * (1 + 1e-8)), 0.0);
    EXPECT_GT(slope(1.1), 0.0);
}

// Tangential terms alone: on the circle of radius r the determinant is
// 1 - 4 w^2 + 8 w c + 16 w^2 c^2 with w = r |(p1, p2)| and c the cosine of the angle to
// (p2, p1); its least value, at c = -1, is (6 w - 1)(2 w - 1), first zero at w = 1/6. The
// search keeps a margin of a few roundings on the safe side.
TEST(DistortionValidRadius, TangentialTermsFoldThePlane) {
    const double radius =
        Distortion::fromOpenCV(std::vector<double>{0, 0, 0.01, -0.02}).validRadius();
    const double fold = 1.0 / (6.0 * std::hypot(0.01, 0.02));
    EXPECT_LE(radius, fold);
    EXPECT_NEAR(radius, fold, 1e-12 * fold);
}

// k1 = -0.8 with k2 = 0.31 nearly folds at r = 0.9, and the tangential terms make a real fold
// of the plane there, where the Jacobian's determinant changes sign: the valid region ends
// at it. The point that OpenCV's long iteration finds for (0.075, -0.45) lies beyond it, at
// r = 1.08, and is not returned; a point just inside the fold is.
TEST(DistortionInverse, AFoldThatTangentialTermsMakeEndsTheValidRegion) {
    const std::vector<double> k{-0.80488365510423132, 0.30855404403450926, 0.017136825407143851,
                                -0.0059525447171417459};
    const Distortion distortion = Distortion::fromOpenCV(k);
    const NormalisedPoint nearFold{0.134893, -0.789309};
    EXPECT_LT(distortion.jacobian(nearFold).determinant(), 1e-8);
    EXPECT_LE(distortion.validRadius(), std::hypot(nearFold.x, nearFold.y));
    EXPECT_GT(distortion.validRadius(), 0.79);

    const NormalisedPoint target{0.075, -0.45};
    std::vector<cv::Point2d> theirs;
    cv::undistortPoints(std::vector<cv::Point2d>{{target.x, target.y}}, theirs, cv::Matx33d::eye(),
                        k, cv::noArray(), cv::noArray(),
                        cv::TermCriteria(cv::TermCriteria::COUNT, 2000, 0));
    EXPECT_NEAR(std::hypot(theirs[0].x, theirs[0].y), 1.08, 0.01);
    EXPECT_FALSE(distortion.undistort(target).valid);

    const double inside = 0.999 * distortion.validRadius() / std::hypot(nearFold.x, nearFold.y);
    const NormalisedPoint justInside{inside * nearFold.x, inside * nearFold.y};
    const NormalisedPoint pixel = openCvDistort(k, {justInside})[0];
    const UndistortedPoint ours = distortion.undistort(pixel);
    ASSERT_TRUE(ours.valid);
    EXPECT_NEAR(ours.x, justInside.x, 1e-12);
    EXPECT_NEAR(ours.y, justInside.y, 1e-12);
}

// k1 = -0.5 alone: the radial map r - r^3 / 2 rises to 2/3 sqrt(2/3) at r = sqrt(2/3) and
// falls after it. Inside that distorted radius every point is invertible, beyond it none is.
TEST(DistortionInverse, BarrelIsInvertibleExactlyInsideTheFoldRadius) {
    const Distortion distortion = Distortion::fromOpenCV(std::vector<double>{-0.5, 0, 0, 0});
    const double limit = 2.0 / 3.0 * std::sqrt(2.0 / 3.0);
    for (int i = 0; i < 360; ++i) {
        const double angle = i * (M_PI / 180.0);
        for (const double radius : {0.5 * limit, 0.999 * limit, 1.001 * limit, 3.0}) {
            const UndistortedPoint u =
                distortion.undistort({radius * std::cos(angle), radius * std::sin(angle)});
            EXPECT_EQ(u.valid, radius < limit) << "radius " << radius << " angle " << i;
        }
    }
}

TEST(DistortionInverse, NeverReturnsAPointFromBeyondTheFold) {
    // r - r^3 / 2 + r^5 / 10 folds back at r = 1 and rises again after r = sqrt(2): distorted
    // radius 3 has an undistorted point near r = 2.3, beyond the fold, and no other.
    const std::vector<double> k{-0.5, 0.1, 0, 0};
    const Distortion distortion = Distortion::fromOpenCV(k);
    const std::vector<NormalisedPoint> beyond = openCvDistort(k, {{2.3, 0.0}});
    EXPECT_GT(beyond[0].x, 2.5);
    const UndistortedPoint far = distortion.undistort({3.0, 0.0});
    EXPECT_FALSE(far.valid);
    EXPECT_TRUE(std::isnan(far.x) && std::isnan(far.y));
    // Distorted radius 0.58 has three undistorted points; only the one inside the fold counts.
    const UndistortedPoint near = distortion.undistort({0.0, 0.58});
    ASSERT_TRUE(near.valid);
    EXPECT_LT(std::hypot(near.x, near.y), 1.0);
    EXPECT_NEAR(openCvDistort(k, {{near.x, near.y}})[0].y, 0.58, 1e-15);
}

TEST(DistortionInverse, NonFiniteInputIsNeverValid) {
    const Distortion barrel = Distortion::fromOpenCV(std::vector<double>{-0.2, 0.05, 0, 0});
    const NormalisedPoint points[] = {{nan, 0},  {0, nan},   {inf, 0},
                                      {0, -inf}, {inf, inf}, {1e300, 0}};
    for (const NormalisedPoint& p : points) {
        const UndistortedPoint u = barrel.undistort(p);
        EXPECT_FALSE(u.valid) << p.x << ", " << p.y;
        EXPECT_TRUE(std::isnan(u.x) && std::isnan(u.y));
    }
    const double bad[] = {nan, inf, -inf};
    for (const double value : bad) {
        for (std::size_t index = 0; index < 14; ++index) {
            std::vector<double> k(14, 0.0);
            k[index] = value;
            const Distortion d = Distortion::fromOpenCV(k);
            EXPECT_FALSE(d.undistort({0.1, 0.1}).valid) << "coefficient " << index;
        }
    }
}

TEST(DistortionInverse, NoDistortionIsTheIdentity) {
    const Distortion none;
    for (const NormalisedPoint p : {NormalisedPoint{0, 0}, {0.3, -0.2}, {-5, 7}, {1e5, 1e5}}) {
        const UndistortedPoint u = none.undistort(p);
        ASSERT_TRUE(u.valid);
        EXPECT_EQ(u.x, p.x);
        EXPECT_EQ(u.y, p.y);
    }
}

}  // namespace
}  // namespace orbitview
