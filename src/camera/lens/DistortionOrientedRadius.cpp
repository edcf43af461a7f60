#include <orbitview/camera/detail/PolynomialRoots.h>
#include <orbitview/camera/lens/detail/DistortionDeterminant.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <limits>

namespace orbitview::detail {

namespace {

// Radius intervals examined before the search gives up and keeps the disk it has proved.
constexpr int budget = 1000;

double valueAt(const CircleTerms<double>& f, double side, double t) {
    const double w = 1.0 + t * t;
    const double cosine = side * ((1.0 - t * t) / w), sine = side * (2.0 * t / w);
    return f.c0 + f.c1 * cosine + f.d1 * sine + f.c2 * (cosine * cosine - sine * sine) +
           f.d2 * (2.0 * sine * cosine);
}

double magnitude(const Interval& i) { return std::max(std::fabs(i.low), std::fabs(i.high)); }

// A lower bound of the function over the annulus r0 <= r <= r1: the least value on the
// middle circle less how far each coefficient can move, its enclosed slope times half the
// width, and the rounding of the coefficients.
template <typename Terms>
double lowerBound(const Terms& terms, double r0, double r1) {
    const double middle = r0 + 0.5 * (r1 - r0), half = 0.5 * (r1 - r0);
    const CircleTerms<double> f = terms(middle);
    const CircleTerms<Jet<Interval>> slope =
        terms(Jet<Interval>(Interval(r0, r1), Interval(1.0), Interval(0.0)));
    const double moved =
        half * (magnitude(slope.c0.dx) + magnitude(slope.c1.dx) + magnitude(slope.d1.dx) +
                magnitude(slope.c2.dx) + magnitude(slope.d2.dx));
    const double rounding =
        16.0 * std::numeric_limits<double>::epsilon() *
        (std::fabs(f.c0) + std::fabs(f.c1) + std::fabs(f.d1) + std::fabs(f.c2) + std::fabs(f.d2));
    // Every term at its least, which often settles it without solving for the angle.
    const double crude =
        f.c0 - std::fabs(f.c1) - std::fabs(f.d1) - std::fabs(f.c2) - std::fabs(f.d2);
    if (crude - moved - rounding > 0.0) return crude - moved - rounding;
    return circleMinimum(f) - moved - rounding;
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
        least = std::min({least, valueAt(f, side, -1.0), valueAt(f, side, 1.0)});
        if (std::isnan(valueAt(f, side, 0.0))) return std::numeric_limits<double>::quiet_NaN();
    }
    return least;
}

namespace {

// Intervals of radius from the axis outward, each either proved positive by its lower bound
// or split in two, until one's inner circle has a point where the function is not positive,
// or it cannot be split or comes after the budget: the search ends at its inner radius.
// Every circle nearer than that was proved positive at every angle, the angle being solved
// exactly and the radius bounded over each interval, so a fold of any width is found.
template <typename Terms>
double positiveRadius(const Terms& terms, double limit) {
    std::array<double, 2100> ends{};  // the right ends of the intervals still to examine
    std::size_t pending = 0;
    double r0 = 0.0, r1 = limit;
    for (int examined = 0;; ++examined) {
        if (examined == budget) return r0;
        if (!(lowerBound(terms, r0, r1) > 0.0)) {
            if (!(circleMinimum(terms(r0)) > 0.0)) return r0;
            const double middle = r0 + 0.5 * (r1 - r0);
            if (!(middle > r0 && middle < r1) || r1 - r0 <= 1e-15 * r1 || pending == ends.size()) {
                return r0;
            }
            ends[pending++] = r1;
            r1 = middle;
            continue;
        }
        if (pending == 0) return limit;
        r0 = r1;
        r1 = ends[--pending];
    }
}

}  // namespace

double orientedRadius(const DistortionCoefficients& c, double limit) {
    return positiveRadius([&c](const auto& r) { return circleDeterminant(c, r); }, limit);
}

double frontRadius(const DistortionCoefficients& c, double m6, double m7, double m8, double limit) {
    return positiveRadius(
        [&c, m6, m7, m8](const auto& r) { return circleTiltDepth(c, r, m6, m7, m8); }, limit);
}

}  // namespace orbitview::detail
