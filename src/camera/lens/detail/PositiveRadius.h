#pragma once

#include <orbitview/camera/detail/Interval.h>
#include <orbitview/camera/lens/detail/DistortionDeterminant.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstddef>
#include <limits>

// The radius of the largest disk about the axis on which a function of the point stays
// positive, where the function on each circle is a trigonometric polynomial of degree 2 in the
// angle (CircleTerms): the search every lens's oriented region is found by (see docs/camera.md).
namespace orbitview::detail {

namespace positive_radius {

// Radius intervals examined before the search gives up and keeps the disk it has proved.
constexpr int budget = 1000;

inline double magnitude(const Interval& i) { return std::max(std::fabs(i.low), std::fabs(i.high)); }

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

}  // namespace positive_radius

// Intervals of radius from the axis outward, each either proved positive by its lower bound
// or split in two, until one's inner circle has a point where the function is not positive,
// or it cannot be split or comes after the budget: the search ends at its inner radius.
// Every circle nearer than that was proved positive at every angle, the angle being solved
// exactly and the radius bounded over each interval, so a fold of any width is found.
// terms(r) gives the circle's terms for a double r and for a Jet<Interval> r; limit itself is
// returned when the function is positive on the whole disk of that radius.
template <typename Terms>
double positiveRadius(const Terms& terms, double limit) {
    std::array<double, 2100> ends{};  // the right ends of the intervals still to examine
    std::size_t pending = 0;
    double r0 = 0.0, r1 = limit;
    for (int examined = 0;; ++examined) {
        if (examined == positive_radius::budget) return r0;
        if (!(positive_radius::lowerBound(terms, r0, r1) > 0.0)) {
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

}  // namespace orbitview::detail
