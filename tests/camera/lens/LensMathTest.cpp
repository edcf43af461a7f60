#include <gtest/gtest.h>
#include <orbitview/camera/lens/detail/LensMath.h>

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <limits>
#include <numbers>
#include <utility>

#include "support/Numbers.h"
#include "support/Random.h"

namespace orbitview {
namespace {

using detail::ScalarMath;

using orbitview::testing::inf;
using orbitview::testing::nan;

double atan2Of(double y, double x) { return detail::atan2<ScalarMath>(y, x); }
double normOf(double x, double y) { return detail::norm<ScalarMath>(x, y); }

// The distance in units in the last place between two doubles of the same sign.
std::int64_t ulpsBetween(double a, double b) {
    // Makes keys that ascend with the values: a negative double's bits are taken from the minimum,
    // so -0.0, whose bits are the minimum itself, gets key 0 like 0.0, and the negative subnormal
    // nearest zero gets -1.
    const auto key = [](double v) {
        const auto bits = std::bit_cast<std::int64_t>(v);
        return bits < 0 ? std::numeric_limits<std::int64_t>::min() - bits : bits;
    };
    // Keys of one sign lie less than 2^63 apart, so this difference cannot overflow.
    const std::int64_t d = key(a) - key(b);
    return d < 0 ? -d : d;
}

// std::atan2's special values, signs of zero included.
TEST(LensMath, Atan2SpecialValues) {
    const double pi = std::numbers::pi;
    const struct {
        double y, x, expected;
    } cases[] = {{0.0, 1.0, 0.0},         {-0.0, 1.0, -0.0},       {0.0, -1.0, pi},
                 {-0.0, -1.0, -pi},       {0.0, 0.0, 0.0},         {-0.0, 0.0, -0.0},
                 {0.0, -0.0, pi},         {-0.0, -0.0, -pi},       {1.0, 0.0, pi / 2},
                 {1.0, -0.0, pi / 2},     {-1.0, 0.0, -pi / 2},    {inf, 1.0, pi / 2},
                 {1.0, inf, 0.0},         {1.0, -inf, pi},         {-1.0, -inf, -pi},
                 {inf, inf, pi / 4},      {inf, -inf, 3 * pi / 4}, {-inf, -inf, -3 * pi / 4},
                 {1e-320, 1.0, 1e-320},   {1.0, 1e-320, pi / 2},   {1e308, 1e308, pi / 4},
                 {1e-310, 1e-310, pi / 4}};
    for (const auto& c : cases) {
        const double got = atan2Of(c.y, c.x);
        // Compared as bits, since == would accept 0.0 where -0.0 is expected.
        EXPECT_EQ(std::bit_cast<std::uint64_t>(got), std::bit_cast<std::uint64_t>(c.expected))
            << "atan2(" << c.y << ", " << c.x << ") = " << got;
    }
    for (const double other : {0.0, 1.0, inf, -inf}) {
        EXPECT_TRUE(std::isnan(atan2Of(nan, other)));
        EXPECT_TRUE(std::isnan(atan2Of(other, nan)));
    }
}

// Where |x| + |y| overflows, the angle is that of the same point scaled down by a power of two,
// bit for bit: the reduction's ratio does not depend on the scale.
TEST(LensMath, Atan2OfHugeArgumentsIsThatOfThePointScaledDown) {
    const double huge[][2] = {
        {1.7e308, 1e308}, {1e308, 1.7e308}, {1.79e308, 0.8e308}, {1.2e308, 1.0e308}};
    for (const auto& h : huge) {
        for (const double sy : {1.0, -1.0}) {
            for (const double sx : {1.0, -1.0}) {
                const double y = sy * h[0], x = sx * h[1];
                EXPECT_EQ(std::bit_cast<std::uint64_t>(atan2Of(y, x)),
                          std::bit_cast<std::uint64_t>(atan2Of(y / 1024.0, x / 1024.0)))
                    << "atan2(" << y << ", " << x << ")";
            }
        }
    }
}

// Within 2 ulp of the C library's atan2 over ratios near every branch of the reduction and
// magnitudes from subnormal to the largest doubles, in all four quadrants.
TEST(LensMath, Atan2WithinTwoUlpsOfTheCLibrary) {
    testing::Random random(23);
    std::int64_t worst = 0;
    for (int i = 0; i < 2'000'000; ++i) {
        // The scale runs from 2^-1000 to 2^999. A quarter of the ratios crowd around tan(pi / 8),
        // about 0.4142; the others reach from 1 down to 2^-60, which makes the smallest y
        // subnormal.
        const double scale = std::ldexp(1.0, static_cast<int>(random.next() % 2000) - 1000);
        const double ratio = i % 4 == 0 ? random.uniform(0.40, 0.43)
                                        : std::ldexp(random.uniform(0.5, 1.0),
                                                     -static_cast<int>(random.next() % 60));
        double y = scale * ratio, x = scale;
        // The ratio is at most 1, so only the swap gives arguments with |y| above |x|; the two
        // sign flips then reach the other quadrants.
        if (random.next() & 1) std::swap(x, y);
        if (random.next() & 1) x = -x;
        if (random.next() & 1) y = -y;
        const std::int64_t ulps = ulpsBetween(atan2Of(y, x), std::atan2(y, x));
        ASSERT_LE(ulps, 2) << "atan2(" << y << ", " << x << ")";
        worst = std::max(worst, ulps);
    }
    std::printf("largest difference: %lld ulp\n", static_cast<long long>(worst));
}

// sqrt(x^2 + y^2) within 1 ulp of hypot, also where the squares overflow or underflow.
TEST(LensMath, NormWithinOneUlpOfHypot) {
    testing::Random random(29);
    for (int i = 0; i < 1'000'000; ++i) {
        // Exponents from -1074 to 1023 cover the whole range of doubles. Both magnitudes stay
        // within 2^1023, so the true length is below 1.42 * 2^1023 and still finite.
        const double x =
            std::ldexp(random.uniform(-1.0, 1.0), static_cast<int>(random.next() % 2098) - 1074);
        const double y =
            std::ldexp(random.uniform(-1.0, 1.0), static_cast<int>(random.next() % 2098) - 1074);
        ASSERT_LE(ulpsBetween(normOf(x, y), std::hypot(x, y)), 1) << x << ", " << y;
    }
    EXPECT_EQ(normOf(0.0, -0.0), 0.0);
    // The squares, 9e600 and 1.6e601, are beyond the largest double, though the length 5e300 is
    // not.
    EXPECT_EQ(normOf(3e300, 4e300), std::hypot(3e300, 4e300));
    EXPECT_EQ(normOf(inf, 1.0), inf);
    EXPECT_EQ(normOf(1.0, -inf), inf);
    // Here the length itself, sqrt(2) times the largest double, overflows.
    EXPECT_EQ(normOf(std::numeric_limits<double>::max(), std::numeric_limits<double>::max()), inf);
    EXPECT_TRUE(std::isnan(normOf(nan, 1.0)));
    EXPECT_TRUE(std::isnan(normOf(inf, nan)));  // hypot gives inf here: documented
}

}  // namespace
}  // namespace orbitview
