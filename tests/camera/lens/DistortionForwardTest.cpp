/*
 * Checks the forward half of the lens model, using OpenCV's own distortion as the reference. Each
 * test builds a Distortion from a coefficient vector in OpenCV's order, then compares its points,
 * stored coefficients or Jacobian with values obtained another way. Random lenses and points come
 * from generators with fixed seeds, so a failing set can be run again.
 */
#include <gtest/gtest.h>
#include <orbitview/camera/lens/Distortion.h>

#include <cmath>
#include <cstddef>
#include <vector>

#include "OpenCvDistortion.h"

namespace orbitview {
namespace {

using testing::openCvDistort;
using testing::Random;
using testing::randomCoefficients;

TEST(DistortionForward, MatchesOpenCvForEveryVectorLength) {
    // One generator feeds all three loops, so adding a length or changing the number of points
    // changes every lens and point drawn after it.
    Random random(20261215);
    // These are the non-empty lengths OpenCV accepts for a coefficient vector.
    for (const std::size_t count : {4u, 5u, 8u, 12u, 14u}) {
        for (const double strength : {0.05, 0.3, 1.0}) {
            for (int set = 0; set < 20; ++set) {
                const std::vector<double> k = randomCoefficients(random, count, strength);
                const Distortion distortion = Distortion::fromOpenCV(k);
                std::vector<NormalisedPoint> points(50);
                for (NormalisedPoint& p : points) {
                    // The half extents of a 1280 by 960 image with focal length 800: 640 / 800 =
                    // 0.8 and 480 / 800 = 0.6.
                    p.x = random.uniform(-0.8, 0.8);
                    p.y = random.uniform(-0.6, 0.6);
                }
                const std::vector<NormalisedPoint> expected = openCvDistort(k, points);
                for (std::size_t i = 0; i < points.size(); ++i) {
                    // No point is skipped for lying outside the valid radius: the forward map must
                    // agree with OpenCV there too.
                    const NormalisedPoint actual = distortion.distort(points[i]);
                    // A focal length of 10^4 pixels turns 1e-13 into 1e-9 pixels.
                    EXPECT_NEAR(actual.x, expected[i].x, 1e-13) << count << " values, set " << set;
                    EXPECT_NEAR(actual.y, expected[i].y, 1e-13) << count << " values, set " << set;
                }
            }
        }
    }
}

TEST(DistortionForward, ShorterVectorsMeanTrailingZeros) {
    const std::vector<double> full{-0.3, 0.1,   0.002,   -0.001, 0.02,   0.1,  -0.05,
                                   0.01, 0.001, -0.0005, 0.002,  0.0007, 0.01, -0.02};
    // Length 0 is accepted as well and reads back as fourteen zeros.
    for (const std::size_t count : {0u, 4u, 5u, 8u, 12u, 14u}) {
        const std::vector<double> k(full.begin(), full.begin() + static_cast<long>(count));
        const std::array<double, 14> stored = Distortion::fromOpenCV(k).toOpenCV();
        for (std::size_t i = 0; i < 14; ++i) {
            // Exact equality: with count 5, entries 0 to 4 must come back unrounded and entries 5
            // to 13 as zero.
            EXPECT_EQ(stored[i], i < count ? full[i] : 0.0) << count << " values, index " << i;
        }
    }
}

TEST(DistortionForward, WrongVectorLengthGivesNaNEverywhere) {
    for (const std::size_t count : {1u, 2u, 3u, 6u, 7u, 9u, 11u, 13u, 15u, 100u}) {
        // All values are zero, which would mean no distortion at an accepted length, so only the
        // length can cause the NaNs.
        const std::vector<double> k(count, 0.0);
        const Distortion distortion = Distortion::fromOpenCV(k);
        EXPECT_FALSE(distortion.isFinite()) << count;
        EXPECT_TRUE(std::isnan(distortion.validRadius())) << count;
        const NormalisedPoint d = distortion.distort({0.1, 0.2});
        EXPECT_TRUE(std::isnan(d.x) && std::isnan(d.y)) << count;
        EXPECT_FALSE(distortion.undistort({0.1, 0.2}).valid) << count;
        // The centre is tested separately because a shortcut for it could hide the bad
        // coefficients.
        EXPECT_FALSE(distortion.undistort({0.0, 0.0}).valid) << count;
    }
}

// The analytic Jacobian against central differences of OpenCV's own distortion.
TEST(DistortionForward, JacobianMatchesDifferencesOfOpenCv) {
    Random random(7);
    for (const std::size_t count : {5u, 8u, 12u, 14u}) {
        for (int set = 0; set < 10; ++set) {
            const std::vector<double> k = randomCoefficients(random, count, 1.0);
            const Distortion distortion = Distortion::fromOpenCV(k);
            const double x = random.uniform(-0.7, 0.7), y = random.uniform(-0.5, 0.5);
            // Rounding contributes about 1e-16 / 1e-6 = 1e-10 to a difference quotient and
            // truncation is of order h^2 = 1e-12, both well under the 1e-8 allowed.
            const double h = 1e-6;
            const std::vector<NormalisedPoint> d =
                openCvDistort(k, {{x + h, y}, {x - h, y}, {x, y + h}, {x, y - h}});
            const DistortionJacobian j = distortion.jacobian({x, y});
            EXPECT_NEAR(j.xx, (d[0].x - d[1].x) / (2 * h), 1e-8) << count << " values";
            // The first index letter is the output and the second the input: yx is the change of
            // distorted y with x, hence the pair d[0], d[1].
            EXPECT_NEAR(j.yx, (d[0].y - d[1].y) / (2 * h), 1e-8) << count << " values";
            EXPECT_NEAR(j.xy, (d[2].x - d[3].x) / (2 * h), 1e-8) << count << " values";
            EXPECT_NEAR(j.yy, (d[2].y - d[3].y) / (2 * h), 1e-8) << count << " values";
        }
    }
}

TEST(DistortionForward, BatchEqualsSinglePointsBitForBit) {
    Random random(11);
    const Distortion distortion = Distortion::fromOpenCV(randomCoefficients(random, 14, 1.0));
    // 37 = 4 * 9 + 1 leaves a remainder for a loop working in groups of 2, 4 or 8, and the three
    // spare outputs keep their -7 unless overrun.
    std::vector<NormalisedPoint> points(37), out(40, NormalisedPoint{-7.0, -7.0});
    for (NormalisedPoint& p : points) p = {random.uniform(-1, 1), random.uniform(-1, 1)};
    distortion.distort(points, out);
    for (std::size_t i = 0; i < points.size(); ++i) {
        const NormalisedPoint single = distortion.distort(points[i]);
        // Comparing bits also tells 0.0 from -0.0, which == on doubles does not.
        EXPECT_EQ(std::bit_cast<std::uint64_t>(out[i].x), std::bit_cast<std::uint64_t>(single.x));
        EXPECT_EQ(std::bit_cast<std::uint64_t>(out[i].y), std::bit_cast<std::uint64_t>(single.y));
    }
    EXPECT_EQ(out[37].x, -7.0);  // nothing written past the input
}

}  // namespace
}  // namespace orbitview
