// The Newton inverses of the fisheye and of the distortion (detail/LensInverse.h): every build
// of the batch gives the single point's bits, every valid answer keeps the lens's contract,
// and the answers are those of the lens's bracketed or damped inverse, which decides every
// point the Newton steps leave, to within a few roundings and with the same valid flags.
#include <gtest/gtest.h>
#include <orbitview/camera/detail/ProjectionKernels.h>
#include <orbitview/camera/lens/Distortion.h>
#include <orbitview/camera/lens/Fisheye.h>
#include <orbitview/camera/lens/detail/LensBatch.h>
#include <orbitview/camera/lens/detail/LensInverse.h>

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <limits>
#include <string>
#include <vector>

#include "support/Numbers.h"

namespace orbitview {
namespace {

using orbitview::testing::inf;
using orbitview::testing::nan;

struct DistortionCase {
    const char* name;
    std::vector<double> coefficients;
};

const DistortionCase distortionCases[] = {
    {"mild barrel", {-0.1, 0.01, 0.0005, -0.0005}},
    {"strong barrel, folds", {-0.5, 0.25, 0.001, -0.002, -0.05}},
    {"strong pincushion", {0.5, 0.25, -0.002, 0.001, 0.05}},
    {"rational wide angle", {2.5, 1.5, 0.001, 0.001, 0.1, 3.0, 2.5, 0.5}},
    {"rational, strong", {-0.4, 0.1, 0.001, 0.001, 0.0, 0.4, 0.2, 0.0}},
    {"benchmark's", {-0.28, 0.07, 0.0008, -0.0005, -0.004, 0.02, 0.01, 0.001}},
    {"thin prism", {-0.3, 0.1, 0.002, 0.001, 0, 0, 0, 0, 0.01, -0.002, 0.008, 0.001}},
    {"tilted sensor",
     {-0.3, 0.1, 0.002, 0.001, 0, 0, 0, 0, 0.01, -0.002, 0.008, 0.001, 0.05, -0.03}},
    {"none", {}},
    {"NaN coefficients", {0.1}},
};

struct FisheyeCase {
    const char* name;
    std::vector<double> coefficients;
};

const FisheyeCase fisheyeCases[] = {
    {"ordinary", {0.04, -0.015, 0.004, -0.001}},     {"benchmark's", {0.05, -0.01, 0.002, -0.0005}},
    {"past pi / 2 in thetaD", {0.1, 0.0, 0.0, 0.0}}, {"turns over early", {-0.3, 0.0, 0.0, 0.0}},
    {"equidistant", {0.0, 0.0, 0.0, 0.0}},           {"NaN coefficients", {0.1}},
};

// A grid past the edge of every lens's image, with the special values the inverse must pass
// on to its fallback; an odd count, so that each build also has a tail.
std::vector<NormalisedPoint> inputs() {
    std::vector<NormalisedPoint> points;
    for (int i = 0; i < 121; ++i) {
        for (int j = 0; j < 121; ++j) {
            points.push_back({-3.0 + 6.0 * i / 120, -3.0 + 6.0 * j / 120});
        }
    }
    const NormalisedPoint special[] = {
        {0.0, 0.0}, {-0.0, -0.0},  {1e-310, 0.0}, {5e-324, -5e-324}, {1e-8, -2e-8},
        {nan, 0.3}, {0.3, inf},    {-inf, inf},   {1e300, 1e300},    {1e-300, 1e-300},
        {0.7, 0.2}, {0.21, -0.33}, {1.5, 0.4},    {0.0, 1.6},        {-1.1, 1.1},
    };
    points.insert(points.end(), std::begin(special), std::end(special));
    return points;
}

bool sameBits(double a, double b) {
    return std::bit_cast<std::uint64_t>(a) == std::bit_cast<std::uint64_t>(b);
}

struct Build {
    const char* name;
    const detail::LensInverseBuild* build;
};

std::vector<Build> builds() {
    std::vector<Build> all{{"baseline", &detail::lensInverseBaseline}};
    if (detail::processorHasAvx2()) all.push_back({"avx2", &detail::lensInverseAvx2});
    if (detail::processorHasAvx512()) all.push_back({"avx512", &detail::lensInverseAvx512});
    return all;
}

template <class Lens>
void expectBuildsGiveSinglePointBits(const Lens& lens, const std::string& name) {
    const std::vector<NormalisedPoint> in = inputs();
    for (const Build& b : builds()) {
        std::vector<UndistortedPoint> out(in.size());
        if constexpr (std::is_same_v<Lens, Fisheye>) {
            b.build->fisheye(lens, in.data(), out.data(), in.size());
        } else {
            b.build->distortion(lens, in.data(), out.data(), in.size());
        }
        int differing = 0;
        for (std::size_t i = 0; i < in.size(); ++i) {
            const UndistortedPoint one = lens.undistort(in[i]);
            if (!sameBits(out[i].x, one.x) || !sameBits(out[i].y, one.y) ||
                out[i].valid != one.valid) {
                if (++differing <= 3) {
                    ADD_FAILURE() << name << ", " << b.name << ": (" << in[i].x << ", " << in[i].y
                                  << ")";
                }
            }
        }
        EXPECT_EQ(differing, 0) << name << ", " << b.name;
    }
}

// The same preimage to the tolerance: the distorted points of the two answers, to first
// order J (a - b), within twice the tolerance of each other and a few roundings.
template <class Lens>
bool samePreimage(const Lens& lens, const UndistortedPoint& a, const UndistortedPoint& b,
                  NormalisedPoint distorted) {
    const DistortionJacobian j = lens.jacobian({b.x, b.y});
    const double dx = a.x - b.x, dy = a.y - b.y;
    const double moved = std::hypot(j.xx * dx + j.xy * dy, j.yx * dx + j.yy * dy);
    return moved <= 2.0 * Lens::inverseTolerance + 16.0 * std::numeric_limits<double>::epsilon() *
                                                       std::hypot(distorted.x, distorted.y);
}

// Against the lens's own bracketed or damped inverse: the same valid flags, the same point to
// rounding; every valid answer within the tolerance. Records how many answers changed bits.
template <class Lens>
void expectTheLensOwnInverse(const Lens& lens, const std::string& name,
                             bool (*inside)(const Lens&, NormalisedPoint),
                             const std::vector<NormalisedPoint>& more = {}) {
    std::vector<NormalisedPoint> points = inputs();
    points.insert(points.end(), more.begin(), more.end());
    int changed = 0, valid = 0;
    double largestOurs = 0.0, largestTheirs = 0.0;
    for (const NormalisedPoint& p : points) {
        const UndistortedPoint ours = lens.undistort(p);
        const UndistortedPoint theirs = detail::LensInverseAccess::fallback(lens, p);
        ASSERT_EQ(ours.valid, theirs.valid) << name << ": (" << p.x << ", " << p.y << ")";
        if (!ours.valid) continue;
        ++valid;
        EXPECT_TRUE(samePreimage(lens, ours, theirs, p))
            << name << ": (" << p.x << ", " << p.y << ") gives (" << ours.x << ", " << ours.y
            << ") against (" << theirs.x << ", " << theirs.y << ")";
        if (!sameBits(ours.x, theirs.x) || !sameBits(ours.y, theirs.y)) ++changed;
        const NormalisedPoint back = lens.distort({ours.x, ours.y});
        const NormalisedPoint backTheirs = lens.distort({theirs.x, theirs.y});
        largestOurs = std::max(largestOurs, std::hypot(back.x - p.x, back.y - p.y));
        largestTheirs = std::max(largestTheirs, std::hypot(backTheirs.x - p.x, backTheirs.y - p.y));
        EXPECT_LE(std::hypot(back.x - p.x, back.y - p.y), Lens::inverseTolerance)
            << name << ": (" << p.x << ", " << p.y << ")";
        EXPECT_TRUE(inside(lens, {ours.x, ours.y})) << name << ": (" << p.x << ", " << p.y << ")";
    }
    ::testing::Test::RecordProperty(name + ": valid", valid);
    std::printf("%s: %d valid, %d changed bits, largest residual %.3g (before %.3g)\n",
                name.c_str(), valid, changed, largestOurs, largestTheirs);
    ::testing::Test::RecordProperty(name + ": changed bits", changed);
}

bool insideValidRadius(const Distortion& lens, NormalisedPoint u) {
    return lens.withinValidRadius(u) && lens.jacobian(u).determinant() > 0.0;
}

bool insideValidAngle(const Fisheye& lens, NormalisedPoint u) {
    return std::atan(std::hypot(u.x, u.y)) <= lens.validAngle();
}

TEST(LensInverseBatch, EveryBuildGivesTheSinglePointBits) {
    for (const DistortionCase& c : distortionCases) {
        expectBuildsGiveSinglePointBits(Distortion::fromOpenCV(c.coefficients), c.name);
    }
    for (const FisheyeCase& c : fisheyeCases) {
        expectBuildsGiveSinglePointBits(Fisheye::fromOpenCV(c.coefficients), c.name);
    }
}

TEST(LensInverseBatch, NewtonAgreesWithTheDampedDistortionInverse) {
    for (const DistortionCase& c : distortionCases) {
        expectTheLensOwnInverse(Distortion::fromOpenCV(c.coefficients), c.name, insideValidRadius);
    }
}

// Radii ever closer to the image of the valid angle (or of 90 degrees) from inside, where
// thetaD's slope of a lens that turns over goes to zero and a Newton step can leap to the
// second preimage beyond the turn.
std::vector<NormalisedPoint> towardsTheEdge(const Fisheye& lens) {
    const double edge = lens.distortAngle(std::fmin(lens.validAngle(), 0.5 * std::acos(-1.0)));
    std::vector<NormalisedPoint> points;
    for (int k = 1; k <= 52; ++k) {
        const double rho = edge * (1.0 - std::ldexp(1.0, -k));
        points.push_back({rho, 0.0});
        points.push_back({0.6 * rho, -0.8 * rho});
    }
    return points;
}

TEST(LensInverseBatch, NewtonAgreesWithTheBracketedFisheyeInverse) {
    for (const FisheyeCase& c : fisheyeCases) {
        const Fisheye lens = Fisheye::fromOpenCV(c.coefficients);
        expectTheLensOwnInverse(lens, c.name, insideValidAngle, towardsTheEdge(lens));
    }
}

// The span form is the selected build.
TEST(LensInverseBatch, TheSpanFormIsTheBatch) {
    const Fisheye fisheye = Fisheye::fromOpenCV(fisheyeCases[0].coefficients);
    const Distortion distortion = Distortion::fromOpenCV(distortionCases[5].coefficients);
    const std::vector<NormalisedPoint> in = inputs();
    std::vector<UndistortedPoint> a(in.size()), b(in.size());
    fisheye.undistort(in, a);
    distortion.undistort(in, b);
    for (std::size_t i = 0; i < in.size(); ++i) {
        const UndistortedPoint f = fisheye.undistort(in[i]), d = distortion.undistort(in[i]);
        EXPECT_TRUE(sameBits(a[i].x, f.x) && sameBits(a[i].y, f.y) && a[i].valid == f.valid) << i;
        EXPECT_TRUE(sameBits(b[i].x, d.x) && sameBits(b[i].y, d.y) && b[i].valid == d.valid) << i;
    }
}

}  // namespace
}  // namespace orbitview

namespace orbitview {
namespace {

// Started beyond the turn of a lens whose thetaD turns over before 90 degrees, the Newton
// steps head for the second preimage there (five of them find it); the acceptance test
// refuses it, and from the table's guess they find the first.
TEST(LensInverseBatch, TheSecondPreimageIsRefused) {
    const Fisheye lens(FisheyeCoefficients{-0.3, 0.0, 0.0, 0.0});
    const detail::FisheyeNewtonTerms terms = detail::LensInverseAccess::terms(lens);
    const double rho = 0.6;
    ASSERT_LT(lens.validAngle(), 1.3);
    ASSERT_LT(lens.distortAngle(1.3), rho + 0.05);
    double ux = 0.0, uy = 0.0;
    const bool fiveAccept =
        detail::undistortByNewton<detail::ScalarMath, 5>(terms, rho, 0.0, rho, 1.3, ux, uy);
    EXPECT_FALSE(fiveAccept);
    EXPECT_GT(std::atan(ux), lens.validAngle());
    EXPECT_NEAR(lens.distort({ux, uy}).x, rho, 1e-15);
    EXPECT_FALSE(detail::undistortByNewton<detail::ScalarMath>(terms, rho, 0.0, rho, 1.3, ux, uy));
    EXPECT_GT(std::atan(ux), lens.validAngle());
    const double guess = detail::LensInverseAccess::guess(lens, rho);
    EXPECT_TRUE(detail::undistortByNewton<detail::ScalarMath>(terms, rho, 0.0, rho, guess, ux, uy));
    EXPECT_LT(std::atan(ux), lens.validAngle());
}

}  // namespace
}  // namespace orbitview

namespace orbitview {
namespace {

// The inverse with five Newton steps, as it was before they were cut to what the acceptance
// test needs: the reference the fewer steps are held to.
UndistortedPoint undistortWithFiveSteps(const Fisheye& lens, NormalisedPoint p) {
    const detail::FisheyeNewtonTerms terms = detail::LensInverseAccess::terms(lens);
    const double rho = detail::norm<detail::ScalarMath>(p.x, p.y);
    if (rho > terms.frontEdge) return UndistortedPoint{nan, nan, false};
    const double guess = detail::LensInverseAccess::guess(lens, rho);
    double ux, uy;
    if (guess == guess &&
        detail::undistortByNewton<detail::ScalarMath, 5>(terms, p.x, p.y, rho, guess, ux, uy)) {
        return UndistortedPoint{ux, uy, true};
    }
    return detail::LensInverseAccess::fallback(lens, p);
}

bool acceptedByNewton(const Fisheye& lens, NormalisedPoint p, bool fiveSteps) {
    const detail::FisheyeNewtonTerms terms = detail::LensInverseAccess::terms(lens);
    const double rho = detail::norm<detail::ScalarMath>(p.x, p.y);
    const double guess = detail::LensInverseAccess::guess(lens, rho);
    double ux, uy;
    if (!(guess == guess) || rho > terms.frontEdge) return false;
    return fiveSteps
               ? detail::undistortByNewton<detail::ScalarMath, 5>(terms, p.x, p.y, rho, guess, ux,
                                                                  uy)
               : detail::undistortByNewton<detail::ScalarMath>(terms, p.x, p.y, rho, guess, ux, uy);
}

// A dense grid over the image of the valid region and past its edge, with radii ever closer
// to the edge from inside and from outside.
std::vector<NormalisedPoint> denseGridAndEdge(const Fisheye& lens) {
    const double edge = lens.distortAngle(std::fmin(lens.validAngle(), 0.5 * std::acos(-1.0)));
    std::vector<NormalisedPoint> points;
    constexpr int n = 400;
    for (int i = 0; i <= n; ++i) {
        for (int j = 0; j <= n; ++j) {
            points.push_back(
                {1.05 * edge * (2.0 * i / n - 1.0), 1.05 * edge * (2.0 * j / n - 1.0)});
        }
    }
    for (int i = 0; i <= 20000; ++i) {
        const double rho = 1.05 * edge * i / 20000;
        points.push_back({0.8 * rho, 0.6 * rho});
    }
    for (int k = 1; k <= 52; ++k) {
        for (const double side : {-1.0, 1.0}) {
            const double rho = edge * (1.0 + side * std::ldexp(1.0, -k));
            points.push_back({rho, 0.0});
            points.push_back({-0.28 * rho, 0.96 * rho});
        }
    }
    return points;
}

// The fewer Newton steps against five, over a dense grid of the image of the valid region and
// past its edge, of mild and strong lenses: every valid flag is as before, every valid answer
// within the tolerance and inside the valid angle; the steps still settle nearly every point
// that five did; and a changed answer moves its distorted point by a few roundings.
TEST(LensInverseBatch, TheFewerNewtonStepsAcceptWhatFiveDid) {
    const FisheyeCase cases[] = {
        {"mild", {0.04, -0.015, 0.004, -0.001}},
        {"benchmark's", {0.05, -0.01, 0.002, -0.0005}},
        {"strong, turns over at 58 degrees", {-0.3, 0.0, 0.0, 0.0}},
        {"strong barrel", {-0.08, 0.01, -0.002, 0.0001}},
        {"strong, past pi / 2 in thetaD", {0.1, 0.0, 0.0, 0.0}},
        {"strong, steep", {0.3, 0.1, 0.02, 0.005}},
        {"equidistant", {0.0, 0.0, 0.0, 0.0}},
    };
    for (const FisheyeCase& c : cases) {
        const Fisheye lens = Fisheye::fromOpenCV(c.coefficients);
        int valid = 0, byNewton = 0, changed = 0, lost = 0, gained = 0;
        double largestMove = 0.0, largestUlps = 0.0, largestResidual = 0.0;
        for (const NormalisedPoint& p : denseGridAndEdge(lens)) {
            const UndistortedPoint before = undistortWithFiveSteps(lens, p);
            const UndistortedPoint now = lens.undistort(p);
            ASSERT_EQ(now.valid, before.valid) << c.name << ": (" << p.x << ", " << p.y << ")";
            const bool five = acceptedByNewton(lens, p, true);
            const bool fewer = acceptedByNewton(lens, p, false);
            byNewton += five;
            lost += five && !fewer;
            gained += fewer && !five;
            if (!now.valid) {
                EXPECT_TRUE(std::isnan(now.x) && std::isnan(now.y));
                continue;
            }
            ++valid;
            const NormalisedPoint back = lens.distort({now.x, now.y});
            const double residual = std::hypot(back.x - p.x, back.y - p.y);
            largestResidual = std::max(largestResidual, residual);
            EXPECT_LE(residual, Fisheye::inverseTolerance) << c.name;
            EXPECT_TRUE(insideValidAngle(lens, {now.x, now.y})) << c.name;
            if (sameBits(now.x, before.x) && sameBits(now.y, before.y)) continue;
            ++changed;
            // How far the change moves the distorted point, in ulps of its radius; and, within
            // 45 degrees, where the radius is well conditioned, the change itself.
            const DistortionJacobian j = lens.jacobian({before.x, before.y});
            const double dx = now.x - before.x, dy = now.y - before.y;
            const double rho = std::hypot(p.x, p.y);
            largestMove =
                std::fmax(largestMove, std::hypot(j.xx * dx + j.xy * dy, j.yx * dx + j.yy * dy) /
                                           (std::nextafter(rho, inf) - rho));
            const double r = std::hypot(before.x, before.y);
            if (r <= 1.0) {
                largestUlps = std::fmax(largestUlps, std::fmax(std::fabs(dx), std::fabs(dy)) /
                                                         (std::nextafter(r, inf) - r));
            }
        }
        EXPECT_LE(largestMove, 16.0) << c.name;
        // Next to a fold the steps converge slowly, and which of them ends within the
        // acceptance test's roundings varies: a few such points go to the bracketed inverse.
        EXPECT_LE(lost, byNewton / 50) << c.name;
        std::printf(
            "%s: valid angle %.4f, %d valid, %d by five Newton steps (%d of them no "
            "longer, %d more), %d changed: by at most %.3g ulps of the distorted radius, "
            "%.3g ulps of the radius within 45 degrees; largest residual %.3g\n",
            c.name, lens.validAngle(), valid, byNewton, lost, gained, changed, largestMove,
            largestUlps, largestResidual);
    }
}

}  // namespace
}  // namespace orbitview
