/*
 * Checks a frame of three axes that is turned by tilting right and up toward back and then
 * rebuilding a right-handed orthonormal set. Single rotations are compared with fixed values, a
 * sequence with the same steps written out by hand, and a long random run with the properties the
 * axes must keep. Many of the comparisons are on bits, so a change in the order of the arithmetic
 * can fail here even when the result is just as accurate.
 */
#include <gtest/gtest.h>
#include <orbitview/geometry/OrbitFrame.h>

#include <cmath>

#include "support/Bits.h"
#include "support/Random.h"

namespace {

using orbitview::OrbitFrame;
using orbitview::Vec3;
using orbitview::testing::Random;
using orbitview::testing::sameBits;
using orbitview::testing::sameValue;

// This is 1 divided by the rounded square root of 2, one unit in the last place below the double
// nearest to sqrt(0.5). Writing it as sqrt(0.5) would break the bit comparisons.
constexpr double h = 0.7071067811865475;

TEST(OrbitFrame, StartsAtTheIdentity) {
    const OrbitFrame frame;
    EXPECT_TRUE(sameBits(frame.right(), Vec3(1, 0, 0)));
    EXPECT_TRUE(sameBits(frame.up(), Vec3(0, 1, 0)));
    EXPECT_TRUE(sameBits(frame.back(), Vec3(0, 0, 1)));
}

// The tilts of right (a) and up (b) toward back, with the axes expected after one rotation from
// the identity. For a = 1, b = 0, right becomes (1, 0, 1), back is right x up = (-1, 0, 1), and
// dividing each by sqrt(2) gives the h entries.
struct RotateCase {
    double a, b;
    Vec3 right, up, back;
};

class RotateFromIdentity : public ::testing::TestWithParam<RotateCase> {};

// Zeros may come out negative; every other bit is fixed.
TEST_P(RotateFromIdentity, GivesTheExactAxes) {
    const RotateCase& c = GetParam();
    OrbitFrame frame;
    frame.rotate(c.a, c.b);
    EXPECT_TRUE(sameValue(frame.right(), c.right));
    EXPECT_TRUE(sameValue(frame.up(), c.up));
    EXPECT_TRUE(sameValue(frame.back(), c.back));
}

INSTANTIATE_TEST_SUITE_P(Cases, RotateFromIdentity,
                         ::testing::Values(RotateCase{0, 0, {1, 0, 0}, {0, 1, 0}, {0, 0, 1}},
                                           RotateCase{1, 0, {h, 0, h}, {0, 1, 0}, {-h, 0, h}},
                                           RotateCase{0, 1, {1, 0, 0}, {0, h, h}, {0, -h, h}},
                                           RotateCase{
                                               0.005,
                                               0,
                                               {0.9999875002343701, 0, 0.004999937501171851},
                                               {0, 1, 0},
                                               {-0.004999937501171851, 0, 0.9999875002343701}}));

// Stricter than the zero case above: here the signs of the zeros must survive too.
TEST(OrbitFrame, RotateByZeroLeavesTheIdentityBitForBit) {
    OrbitFrame frame;
    frame.rotate(0, 0);
    EXPECT_TRUE(sameBits(frame.right(), Vec3(1, 0, 0)));
    EXPECT_TRUE(sameBits(frame.up(), Vec3(0, 1, 0)));
    EXPECT_TRUE(sameBits(frame.back(), Vec3(0, 0, 1)));
}

// rotate rebuilds back from right and up before it normalises; normalising
// first, or crossing the other way round, changes these bits.
TEST(OrbitFrame, RotateRunsItsStepsInOrder) {
    OrbitFrame frame;
    frame.rotate(0.3, -0.7);
    // The second turn starts from a frame that is no longer the identity, so few terms are zero or
    // one and a change of order can show in the bits.
    frame.rotate(-1.1, 0.2);

    OrbitFrame byHand;
    for (auto [a, b] : {std::pair{0.3, -0.7}, std::pair{-1.1, 0.2}}) {
        // Both tilts use the old back, which is replaced only at the end of the step.
        Vec3 right = byHand.right() + a * byHand.back();
        Vec3 up = byHand.up() + b * byHand.back();
        const Vec3 back = right.cross(up);
        up = back.cross(right);
        byHand.right() = right / right.length();
        byHand.up() = up / up.length();
        byHand.back() = back / back.length();
    }
    EXPECT_TRUE(sameBits(frame.right(), byHand.right()));
    EXPECT_TRUE(sameBits(frame.up(), byHand.up()));
    EXPECT_TRUE(sameBits(frame.back(), byHand.back()));
}

TEST(OrbitFrame, StaysOrthonormalOverManyRotations) {
    Random random(42);
    OrbitFrame frame;
    for (int i = 0; i < 100000; ++i) {
        frame.rotate(random.uniform(-0.05, 0.05), random.uniform(-0.05, 0.05));
    }
    // Only a few units of rounding at 1.0. It holds after 100000 turns because every rotation
    // rebuilds the axes, so errors do not add up.
    const double tolerance = 1e-15;
    for (const Vec3& axis : frame.axes) {
        EXPECT_NEAR(axis.length(), 1.0, tolerance);
    }
    EXPECT_NEAR(frame.right().dot(frame.up()), 0.0, tolerance);
    EXPECT_NEAR(frame.up().dot(frame.back()), 0.0, tolerance);
    EXPECT_NEAR(frame.back().dot(frame.right()), 0.0, tolerance);
    // Lengths and dot products would also accept a mirrored frame; the cross product fixes the
    // handedness.
    const Vec3 cross = frame.right().cross(frame.up());
    EXPECT_NEAR(cross.x, frame.back().x, tolerance);
    EXPECT_NEAR(cross.y, frame.back().y, tolerance);
    EXPECT_NEAR(cross.z, frame.back().z, tolerance);
}

TEST(OrbitFrame, OrthogonalizeAndNormalizeWorkInPlace) {
    OrbitFrame frame;
    frame.right() = Vec3(2, 0, 0);
    frame.up() = Vec3(1, 3, 0);
    frame.orthogonalize();
    // right x up = (0, 0, 2 * 3) = (0, 0, 6), then back x right = (0, 6 * 2, 0) = (0, 12, 0). The
    // x part of up is gone, right is untouched, and the lengths stay unscaled until normalize().
    EXPECT_TRUE(sameValue(frame.back(), Vec3(0, 0, 6)));
    EXPECT_TRUE(sameValue(frame.up(), Vec3(0, 12, 0)));
    frame.normalize();
    EXPECT_TRUE(sameValue(frame.right(), Vec3(1, 0, 0)));
    EXPECT_TRUE(sameValue(frame.up(), Vec3(0, 1, 0)));
    EXPECT_TRUE(sameValue(frame.back(), Vec3(0, 0, 1)));
}

}  // namespace
