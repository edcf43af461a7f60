/*
 * Finds the least value of a trigonometric sum around a circle, and hands two functions of a
 * radius, a determinant and a tilt depth, to the shared positiveRadius search. The minimum is
 * taken at the derivative's roots, not at samples.
 */
#include <orbitview/camera/detail/PolynomialRoots.h>
#include <orbitview/camera/lens/detail/DistortionDeterminant.h>
#include <orbitview/camera/lens/detail/PositiveRadius.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <limits>

namespace orbitview::detail {

namespace {

// t is the tangent of half the angle; side -1 adds half a turn, so t in [-1, 1] on both sides
// covers the circle.
double valueAt(const CircleTerms<double>& f, double side, double t) {
    const double w = 1.0 + t * t;
    const double cosine = side * ((1.0 - t * t) / w), sine = side * (2.0 * t / w);
    return f.c0 + f.c1 * cosine + f.d1 * sine + f.c2 * (cosine * cosine - sine * sine) +
           f.d2 * (2.0 * sine * cosine);
}

}  // namespace

double circleMinimum(const CircleTerms<double>& f) {
    double least = std::numeric_limits<double>::infinity();
    for (const double side : {1.0, -1.0}) {
        // The derivative times (1 + t^2)^2, with cos a = (1 - t^2) / (1 + t^2) and
        // sin a = 2 t / (1 + t^2) on the half-circle of this side.
        const double e1 = side * f.c1, f1 = side * f.d1;
        const Polynomial derivative{{f1 + 2.0 * f.d2, -2.0 * e1 - 8.0 * f.c2, -12.0 * f.d2,
                                     -2.0 * e1 + 8.0 * f.c2, 2.0 * f.d2 - f1}};
        std::array<double, 6> roots{};
        const int count = rootsBetween(derivative, -1.0, 1.0, roots);
        for (int i = 0; i < count; ++i) {
            least = std::min(least, valueAt(f, side, roots[static_cast<std::size_t>(i)]));
        }
        // For f = cos a, side 1 gives 1 at its root t = 0 and 0 at the ends; side -1 then gives
        // -1, the result.
        least = std::min({least, valueAt(f, side, -1.0), valueAt(f, side, 1.0)});
        // std::min drops a NaN second argument, so NaN coefficients would otherwise return
        // infinity.
        if (std::isnan(valueAt(f, side, 0.0))) return std::numeric_limits<double>::quiet_NaN();
    }
    return least;
}

double orientedRadius(const DistortionCoefficients& c, double limit) {
    // The generic lambda leaves the type of r to positiveRadius.
    return positiveRadius([&c](const auto& r) { return circleDeterminant(c, r); }, limit);
}

double frontRadius(const DistortionCoefficients& c, double m6, double m7, double m8, double limit) {
    return positiveRadius(
        [&c, m6, m7, m8](const auto& r) { return circleTiltDepth(c, r, m6, m7, m8); }, limit);
}

}  // namespace orbitview::detail
