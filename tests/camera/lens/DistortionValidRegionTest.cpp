#include <gtest/gtest.h>
#include <orbitview/camera/lens/Distortion.h>

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <iterator>
#include <limits>
#include <ostream>
#include <vector>

#include "OpenCvDistortion.h"

namespace orbitview {
namespace {

using testing::Lens;

using testing::openCvDistort;
using testing::Random;
using testing::randomCoefficients;

// The valid region is the disk where the distortion is one to one: inside it the
// determinant of the Jacobian is positive, every distorted point of it is found again, and
// found as the point it came from, not another one.

// Stronger than most real lenses, but accepted: the tangential and prism terms fold the
// plane before the radial map turns over, 1 - r^2 puts a pole of the rational factor at
// r = 1, and the last lens has one near r = 1.7, where the distortion is so steep along the
// radius that a residual far above inverseTolerance is all that rounding allows.
const Lens lenses[] = {
    {"barrel", {-0.45, 0.2, 0.001, -0.002, -0.04}},
    {"pincushion", {0.5, 0.2, -0.002, 0.001, 0.05}},
    {"rational", {2.5, 1.5, 0.001, 0.001, 0.1, 3.0, 2.5, 0.5}},
    {"pole", {0.1, 0, 0.002, -0.001, 0, -1, 0, 0}},
    {"tangential", {-0.3, 0.1, 0.03, -0.02, 0}},
    {"nearly folding",
     {-0.80488365510423132, 0.30855404403450926, 0.017136825407143851, -0.0059525447171417459}},
    {"prism", {-0.3, 0.1, 0.002, 0.001, 0.0, 0, 0, 0, 0.05, -0.01, 0.04, 0.01}},
    {"tilted prism", {-0.3, 0.1, 0.002, 0.001, 0.0, 0, 0, 0, 0.05, -0.01, 0.04, 0.01, 0.1, -0.08}},
    {"prism by a pole",
     {0.75474221568767597, 0.86234522918392464, -0.024251587439146585, 0.012199419502020815,
      -0.42571873597852028, 4.586609419920177, -1.2100663083520133, -0.16611682886065576,
      0.097882454989911966, 0.014625940692836542, 0.045615778699790097, -0.013100013903642181}},
};

class DistortionValidRegion : public ::testing::TestWithParam<Lens> {
  protected:
    const Distortion distortion = Distortion::fromOpenCV(GetParam().coefficients);
};

double smallestSingularValue(const DistortionJacobian& j) {
    const double sum = j.xx * j.xx + j.xy * j.xy + j.yx * j.yx + j.yy * j.yy;
    const double det = std::fabs(j.determinant());
    return det / std::sqrt(0.5 * sum + std::sqrt(std::max(0.0, 0.25 * sum * sum - det * det)));
}

// How far a valid result may lie from the point it came from: what inverseTolerance allows
// along the Jacobian's softest direction, or a few dozen roundings of the point.
double closeness(const Distortion& distortion, NormalisedPoint p) {
    return 1e-12 +
           2 * Distortion::inverseTolerance / smallestSingularValue(distortion.jacobian(p)) +
           64 * std::numeric_limits<double>::epsilon() * std::max(std::fabs(p.x), std::fabs(p.y));
}

// Points drawn evenly over the valid disk, and as many on circles just inside its edge; a
// disk of radius 3, far beyond the image's corners, for a lens that never folds.
std::vector<NormalisedPoint> pointsInside(double validRadius, Random& random, int count = 3000) {
    const double radius = std::min(validRadius, 3.0);
    std::vector<NormalisedPoint> points;
    for (int i = 0; i < count; ++i) {
        const double fraction = i % 2 == 0 ? std::sqrt(random.uniform(0, 1))
                                           : 1.0 - std::pow(10.0, random.uniform(-9, -2));
        const double angle = random.uniform(0, 2 * M_PI);
        points.push_back(
            {fraction * radius * std::cos(angle), fraction * radius * std::sin(angle)});
    }
    return points;
}

TEST_P(DistortionValidRegion, TheDeterminantIsPositiveInsideAndNotJustBeyond) {
    const double radius = distortion.validRadius();
    Random random(17);
    for (const NormalisedPoint& p : pointsInside(radius, random)) {
        ASSERT_GT(distortion.jacobian(p).determinant(), 0.0) << p.x << ", " << p.y;
    }
    if (std::isinf(radius)) return;
    // The largest such disk: just beyond it the radial map stops increasing (on the axis it
    // moves points along their ray) or the determinant vanishes somewhere on the circle.
    std::vector<double> radial(GetParam().coefficients.size(), 0.0);
    std::copy_n(GetParam().coefficients.begin(), std::min<std::size_t>(radial.size(), 2),
                radial.begin());
    if (radial.size() > 4) radial[4] = GetParam().coefficients[4];
    for (std::size_t i = 5; i < std::min<std::size_t>(radial.size(), 8); ++i) {
        radial[i] = GetParam().coefficients[i];
    }
    const double radialRadius = Distortion::fromOpenCV(radial).validRadius();
    bool folds = false;
    const double beyond = radius * (1 + 1e-7);
    for (int i = 0; i < 200000 && !folds; ++i) {
        const double angle = i * (2 * M_PI / 200000);
        folds = !(distortion.jacobian({beyond * std::cos(angle), beyond * std::sin(angle)})
                      .determinant() > 0.0);
    }
    EXPECT_TRUE(folds || radius >= radialRadius * (1 - 1e-12))
        << GetParam().name << ": valid radius " << radius << ", radial " << radialRadius;
}

// Undistorted points inside the valid region, distorted: the inverse finds every one of them,
// even next to the pole, and finds the point it came from, not another one, to what the
// residual allows where the Jacobian is nearly singular.
TEST_P(DistortionValidRegion, FindsEveryPointInsideAndOnlyThatPoint) {
    Random random(2026);
    const std::vector<NormalisedPoint> inside = pointsInside(distortion.validRadius(), random);
    for (std::size_t i = 0; i < inside.size(); ++i) {
        const UndistortedPoint u = distortion.undistort(distortion.distort(inside[i]));
        ASSERT_TRUE(u.valid) << GetParam().name << ": from " << inside[i].x << ", " << inside[i].y
                             << " at radius " << std::hypot(inside[i].x, inside[i].y) << " of "
                             << distortion.validRadius();
        const double tolerance = closeness(distortion, inside[i]);
        EXPECT_NEAR(u.x, inside[i].x, tolerance) << GetParam().name;
        EXPECT_NEAR(u.y, inside[i].y, tolerance) << GetParam().name;
    }
}

// Next to the pole of the last lens a residual of 0.1 is within the residual bound along the
// radius, where the distortion is 10^14 steep, but not across it, where it is 10^5 steep: a
// point a micrometre off along the soft direction has such a residual, and is not valid.
TEST(DistortionValidRegionByAPole, ASmallResidualAlongTheSteepDirectionIsNotEnough) {
    const Distortion distortion = Distortion::fromOpenCV(std::end(lenses)[-1].coefficients);
    const NormalisedPoint points[] = {{1.1197934459779693, -1.287264384742828},
                                      {0.2875031659596195, 1.6817636245476275},
                                      {-1.3818774435112227, -1.0007005983896067},
                                      {-0.45974932282738612, -1.6430512829358195}};
    for (const NormalisedPoint& p : points) {
        ASSERT_TRUE(distortion.withinValidRadius(p));
        const UndistortedPoint u = distortion.undistort(distortion.distort(p));
        ASSERT_TRUE(u.valid);
        EXPECT_NEAR(u.x, p.x, closeness(distortion, p));
        EXPECT_NEAR(u.y, p.y, closeness(distortion, p));
    }
}

// The same over random lenses of every vector length, up to three times stronger than the
// strong end of randomCoefficients: poles of the rational factor and tilted sensors whose
// horizon bounds the region put many of the points next to a steep edge.
TEST(DistortionValidRegionOfRandomLenses, FindsEveryPointInsideAndOnlyThatPoint) {
    Random random(4711);
    for (const std::size_t count : {4u, 5u, 8u, 12u, 14u}) {
        for (const double strength : {1.0, 3.0}) {
            for (int set = 0; set < 6; ++set) {
                const std::vector<double> k = randomCoefficients(random, count, strength);
                const Distortion distortion = Distortion::fromOpenCV(k);
                for (const NormalisedPoint& p :
                     pointsInside(distortion.validRadius(), random, 300)) {
                    const NormalisedPoint target = distortion.distort(p);
                    const UndistortedPoint u = distortion.undistort(target);
                    ASSERT_TRUE(u.valid) << count << " values, strength " << strength << ", set "
                                         << set << ": from " << p.x << ", " << p.y;
                    const double tolerance = closeness(distortion, p);
                    EXPECT_NEAR(u.x, p.x, tolerance);
                    EXPECT_NEAR(u.y, p.y, tolerance);
                }
            }
        }
    }
}

// Every pixel of a 1280 by 960 image with focal length 800 and a margin of a tenth,
// corners included: what comes back valid lies inside the region where the determinant is
// positive and goes back through OpenCV's distortion to within a nanopixel.
TEST_P(DistortionValidRegion, FullImageGridComesBackWithinANanopixel) {
    constexpr double focal = 800.0;
    std::vector<NormalisedPoint> grid;
    for (int row = 0; row <= 96; ++row) {
        for (int column = 0; column <= 128; ++column) {
            grid.push_back(
                {(column * 10.0 - 640.0) / focal * 1.1, (row * 10.0 - 480.0) / focal * 1.1});
        }
    }
    std::vector<NormalisedPoint> found, expected;
    for (const NormalisedPoint& target : grid) {
        const UndistortedPoint u = distortion.undistort(target);
        if (!u.valid) continue;
        ASSERT_TRUE(distortion.withinValidRadius({u.x, u.y})) << GetParam().name;
        ASSERT_GT(distortion.jacobian({u.x, u.y}).determinant(), 0.0) << GetParam().name;
        found.push_back({u.x, u.y});
        expected.push_back(target);
    }
    EXPECT_GE(found.size(), grid.size() / 4) << GetParam().name;
    const std::vector<NormalisedPoint> back = openCvDistort(GetParam().coefficients, found);
    for (std::size_t i = 0; i < found.size(); ++i) {
        EXPECT_NEAR(back[i].x * focal, expected[i].x * focal, 1e-9) << GetParam().name;
        EXPECT_NEAR(back[i].y * focal, expected[i].y * focal, 1e-9) << GetParam().name;
    }
}

INSTANTIATE_TEST_SUITE_P(Lenses, DistortionValidRegion, ::testing::ValuesIn(lenses),
                         [](const auto& info) { return "case" + std::to_string(info.index); });

// Next to the pole of the last lens the damped iterations stall a hundred ulps short of the
// point along the soft direction, where the steep direction's rounding hides the residual;
// full Newton steps take it the rest of the way. A dense sweep of the valid disk, crowded at
// its edge, is found again everywhere.
TEST(DistortionValidRegionByAPole, ADenseSweepIsFoundEverywhere) {
    const Distortion distortion = Distortion::fromOpenCV(std::end(lenses)[-1].coefficients);
    const double radius = distortion.validRadius();
    constexpr int count = 100000;
    for (int i = 0; i < count; ++i) {
        const double fraction = i % 4 == 0 ? std::sqrt((i + 0.5) / count)
                                           : 1.0 - std::pow(10.0, -9.0 + 5.0 * i / count);
        const double angle = i * 2.399963229728653;
        const NormalisedPoint p{fraction * radius * std::cos(angle),
                                fraction * radius * std::sin(angle)};
        const UndistortedPoint u = distortion.undistort(distortion.distort(p));
        ASSERT_TRUE(u.valid) << p.x << ", " << p.y;
        EXPECT_NEAR(u.x, p.x, closeness(distortion, p));
        EXPECT_NEAR(u.y, p.y, closeness(distortion, p));
    }
}

}  // namespace
}  // namespace orbitview
