#include <gtest/gtest.h>
#include <orbitview/geometry/Vec3.h>

#include <cmath>
#include <limits>

#include "support/Bits.h"
#include "support/Numbers.h"
#include "support/Random.h"

namespace {

using orbitview::Vec3;
using orbitview::testing::Random;
using orbitview::testing::sameBits;
using orbitview::testing::sameValue;

using orbitview::testing::inf;
using orbitview::testing::nan;

TEST(Vec3, ConstructorStoresComponentsInOrder) {
    const Vec3 v(1, 2, 3);
    EXPECT_EQ(v.x, 1);
    EXPECT_EQ(v.y, 2);
    EXPECT_EQ(v.z, 3);
}

TEST(Vec3, CrossIsRightHanded) {
    struct Case {
        Vec3 a, b, expected;
    };
    const Case cases[] = {
        {{1, 0, 0}, {0, 1, 0}, {0, 0, 1}},   {{0, 1, 0}, {1, 0, 0}, {0, 0, -1}},
        {{0, 0, 1}, {1, 0, 0}, {0, 1, 0}},   {{0, 1, 0}, {0, 0, 1}, {1, 0, 0}},
        {{1, 2, 3}, {4, 5, 6}, {-3, 6, -3}},
    };
    for (const Case& c : cases) {
        EXPECT_TRUE(sameValue(c.a.cross(c.b), c.expected));
    }
}

TEST(Vec3, ExactScalarResults) {
    const Vec3 v(1, 2, 2);
    EXPECT_EQ(Vec3(1, 2, 3).dot(Vec3(4, 5, 6)), 32);
    EXPECT_EQ(Vec3(1, 0, 0).dot(Vec3(0, 1, 0)), 0);
    EXPECT_EQ(v.length(), 3);
    EXPECT_EQ(v.squaredLength(), 9);
    EXPECT_EQ(Vec3(0, 0, 0).distance(v), 3);
    EXPECT_EQ(Vec3(0, 0, 0).squaredDistance(v), 9);
}

// Each product is rounded before it is added: x * x loses 2^-60 that a fused
// multiply-add would keep, so any contraction shows up here.
TEST(Vec3, ProductsAreRoundedBeforeTheyAreAdded) {
    volatile double fromMemory = 1 + 0x1p-30;
    const double x = fromMemory;
    const Vec3 a(x, 1, 0);
    EXPECT_TRUE(sameBits(a.dot(Vec3(x, -(1 + 0x1p-29), 0)), 0.0));
    EXPECT_TRUE(sameBits(Vec3(x, 1 + 0x1p-29, 0).cross(Vec3(1, x, 0)).z, 0.0));
    EXPECT_TRUE(sameBits(Vec3(x, 0, 0).squaredLength() - (1 + 0x1p-29), 0.0));
}

// Three-term sums run from the left. Each case is chosen so that both other
// groupings give another result: x + (y + z) and (x + z) + y.
TEST(Vec3, ThreeTermSumsRunLeftToRight) {
    // (1e16 - 1e16) + 1 is 1; 1e16 + (-1e16 + 1) and (1e16 + 1) - 1e16 are 0.
    EXPECT_EQ(Vec3(1e16, -1e16, 1).dot(Vec3(1, 1, 1)), 1.0);
    // Squares 2.25, 2.25 and 2^54: 2.25 + 2.25 is exact and 4.5 + 2^54 rounds
    // to 2^54 + 4, while either grouping that adds 2.25 to 2^54 first rounds
    // up twice, to 2^54 + 8.
    EXPECT_EQ(Vec3(1.5, 1.5, 0x1p27).squaredLength(), 0x1p54 + 4);
    EXPECT_EQ(Vec3(2.5, -0.5, 0x1p27 + 1).squaredDistance(Vec3(1, -2, 1)), 0x1p54 + 4);
}

TEST(Vec3, NormalizedMultipliesByTheRoundedReciprocal) {
    EXPECT_TRUE(sameBits(Vec3(3, 0, 4).normalized(), Vec3(0.6000000000000001, 0, 0.8)));
    EXPECT_TRUE(sameBits(Vec3(0, 0, 2).normalized(), Vec3(0, 0, 1)));
    EXPECT_TRUE(sameBits(Vec3(3, 0, 4) / 5.0, Vec3(0.6000000000000001, 0, 0.8)));
}

TEST(Vec3, DegenerateInputGivesNonFiniteValuesQuietly) {
    struct Case {
        Vec3 actual, expected;
    };
    const Case cases[] = {
        {Vec3(0, 0, 0).normalized(), {nan, nan, nan}},
        {Vec3(1, 0, -2) / 0.0, {inf, nan, -inf}},
        {Vec3(nan, 1, 2) + Vec3(1, 1, 1), {nan, 2, 3}},
        {Vec3(inf, 0, 0).cross(Vec3(0, 1, 0)), {0, nan, inf}},
    };
    for (const Case& c : cases) {
        EXPECT_TRUE(sameValue(c.actual, c.expected));
    }
}

// 0 times infinity makes a NaN whose sign is the processor's choice (set, on x86)
// where it is computed at run time and the compiler's where it folds a
// constant: normalized() gives the one positive quiet NaN either way, whatever
// NaN went in, as projection does.
TEST(Vec3, NormalizedGivesThePositiveQuietNaN) {
    volatile double runTimeZero = 0.0;
    const double zero = runTimeZero;
    const double negativeNaN = std::copysign(nan, -1.0);
    const Vec3 cases[] = {
        Vec3(zero, zero, zero),  Vec3(-zero, zero, -zero),   Vec3(0, 0, 0),
        Vec3(negativeNaN, 1, 2), Vec3(1, negativeNaN, zero),
    };
    for (const Vec3& v : cases) {
        const Vec3 unit = v.normalized();
        EXPECT_EQ(orbitview::testing::bitsOf(unit.x), 0x7ff8000000000000u);
        EXPECT_EQ(orbitview::testing::bitsOf(unit.y), 0x7ff8000000000000u);
        EXPECT_EQ(orbitview::testing::bitsOf(unit.z), 0x7ff8000000000000u);
    }
}

TEST(Vec3, ScalingIsBitIdenticalInBothOperandOrders) {
    Random random(1);
    for (int i = 0; i < 100000; ++i) {
        const Vec3 v = random.vec3(-1e6, 1e6);
        const double s = random.uniform(-1e3, 1e3);
        ASSERT_TRUE(sameBits(s * v, v * s));
        Vec3 scaled = v;
        scaled *= s;
        ASSERT_TRUE(sameBits(scaled, v * s));
    }
}

TEST(Vec3, CompoundAssignmentReadsItsOwnOperandComponentwise) {
    Vec3 v(1.5, -2, 3);
    const Vec3& alias = v;
    v += alias;
    EXPECT_TRUE(sameBits(v, Vec3(3, -4, 6)));
    v -= alias;
    EXPECT_TRUE(sameBits(v, Vec3(0, 0, 0)));

    Vec3 a(1, 2, 3);
    const Vec3 b(10, 20, 30);
    a += b;
    EXPECT_TRUE(sameBits(a, Vec3(11, 22, 33)));
    a -= b;
    EXPECT_TRUE(sameBits(a, Vec3(1, 2, 3)));
}

}  // namespace
