#include <gtest/gtest.h>
#include <orbitview/camera/detail/PolynomialRoots.h>
#include <orbitview/camera/lens/Distortion.h>
#include <orbitview/camera/lens/detail/DistortionDeterminant.h>

#include <array>
#include <cmath>
#include <vector>

namespace orbitview {
namespace {

// The least value of c0 + c1 cos a + d1 sin a + c2 cos 2a + d2 sin 2a around the circle,
// exactly where it lies at a quarter turn: there tan(a / 2) is +-1, the ends of the interval
// on which each half-circle's derivative is solved, and no root inside it finds the least.
TEST(CircleMinimum, AtEveryQuarterTurnAndBetween) {
    struct Case {
        const char* name;
        detail::CircleTerms<double> f;
        double least;
    };
    const Case cases[] = {
        {"sine, least at -90 degrees", {1.0, 0.0, 2.0, 0.0, 0.0}, -1.0},
        {"sine, least at +90 degrees", {1.0, 0.0, -2.0, 0.0, 0.0}, -1.0},
        {"cos 2a, least at both quarter turns", {3.0, 0.0, 0.0, 2.0, 0.0}, 1.0},
        {"sine and cos 2a", {1.0, 0.0, 2.0, 1.0, 0.0}, -2.0},
        {"cosine, least at 180 degrees", {1.0, 2.0, 0.0, 0.0, 0.0}, -1.0},
        {"cosine, least at 0 degrees", {1.0, -2.0, 0.0, 0.0, 0.0}, -1.0},
        {"constant", {0.5, 0.0, 0.0, 0.0, 0.0}, 0.5},
    };
    for (const Case& c : cases) EXPECT_EQ(detail::circleMinimum(c.f), c.least) << c.name;
}

// Roots in the first and the last of the pieces between the derivative's roots, and the
// first non-positive point at the end of the range.
TEST(PolynomialRoots, RootsInTheFirstAndLastPieces) {
    // (x - 0.25)(x - 0.5)(x - 3): the derivative's root between 0.25 and 0.5 splits (0, 1).
    const detail::Polynomial p{{-0.375, 2.375, -3.75, 1.0}};
    std::array<double, 6> roots{};
    ASSERT_EQ(detail::rootsBetween(p, 0.0, 1.0, roots), 2);
    EXPECT_NEAR(roots[0], 0.25, 1e-16);
    EXPECT_NEAR(roots[1], 0.5, 1e-16);
    ASSERT_EQ(detail::rootsBetween(p, 0.0, 4.0, roots), 3);
    EXPECT_NEAR(roots[2], 3.0, 1e-15);
    // 1 - x^2 / 4 first reaches zero at 2; 1 - x at the end of (0, 1].
    EXPECT_NEAR(detail::firstNonPositive({{1.0, 0.0, -0.25}}, 5.0), 2.0, 1e-15);
    EXPECT_EQ(detail::firstNonPositive({{1.0, -1.0}}, 1.0), 1.0);
    EXPECT_EQ(detail::firstNonPositive({{1.0, 1.0}}, 1.0), 1.0);
}

// Lenses whose tangential term p1 alone folds the plane first on the y axis, at a quarter
// turn: just beyond the valid radius the determinant is not positive there, and inside it
// positive all round.
TEST(CircleMinimum, ATangentialFoldOnTheYAxisEndsTheValidRegion) {
    const std::vector<std::vector<double>> lenses = {
        {0.0, 0.0, 0.2, 0.0}, {-0.1, 0.0, 0.1, 0.0}, {0.0, 0.0, -0.3, 0.0}};
    for (const std::vector<double>& k : lenses) {
        const Distortion lens = Distortion::fromOpenCV(k);
        const double r = lens.validRadius();
        ASSERT_TRUE(std::isfinite(r)) << k[2];
        const double beyond = r * (1 + 1e-9), inside = r * (1 - 1e-9);
        EXPECT_FALSE(lens.jacobian({0.0, beyond}).determinant() > 0.0 &&
                     lens.jacobian({0.0, -beyond}).determinant() > 0.0)
            << k[2];
        for (int i = 0; i < 3600; ++i) {
            const double a = i * (2 * M_PI / 3600);
            EXPECT_GT(lens.jacobian({inside * std::cos(a), inside * std::sin(a)}).determinant(),
                      0.0)
                << k[2] << " at " << a;
        }
    }
}

}  // namespace
}  // namespace orbitview
