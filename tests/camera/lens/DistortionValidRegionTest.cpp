#include <gtest/gtest.h>
#include <orbitview/camera/Distortion.h>

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <limits>
#include <ostream>
#include <vector>

#include "OpenCvDistortion.h"

namespace orbitview {
namespace {

using testing::openCvDistort;
using testing::Random;

// The valid region is the disk where the distortion is one to one: inside it the
// determinant of the Jacobian is positive, every distorted point of it is found again, and
// found as the point it came from, not another one.
struct Lens {
    const char* name;
    std::vector<double> coefficients;
    friend void PrintTo(const Lens& lens, std::ostream* os) { *os << lens.name; }
};

// Stronger than most real lenses, but accepted: the tangential and prism terms fold the
// plane before the radial map turns over, and 1 - r^2 puts a pole of the rational factor at
// r = 1.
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

// Points drawn evenly over the valid disk, and as many on circles just inside its edge; a
// disk of radius 3, far beyond the image's corners, for a lens that never folds.
std::vector<NormalisedPoint> pointsInside(double validRadius, Random& random) {
    const double radius = std::min(validRadius, 3.0);
    std::vector<NormalisedPoint> points;
    for (int i = 0; i < 3000; ++i) {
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
        const double tolerance =
            1e-11 + 2 * distortion.inverseResidualBound(inside[i], distortion.distort(inside[i])) /
                        smallestSingularValue(distortion.jacobian(inside[i]));
        EXPECT_NEAR(u.x, inside[i].x, tolerance) << GetParam().name;
        EXPECT_NEAR(u.y, inside[i].y, tolerance) << GetParam().name;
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

}  // namespace
}  // namespace orbitview
