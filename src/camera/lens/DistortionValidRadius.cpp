#include <orbitview/camera/detail/PolynomialRoots.h>
#include <orbitview/camera/lens/detail/DistortionRadial.h>

#include <algorithm>
#include <limits>

namespace orbitview::detail {

namespace {

constexpr double first = 1e-12, last = 1e12, growth = 1.02;

// d/dr (r N/D) = g / D^2 with g = N D + 2 s (N' D - N D'): the map increases while g > 0.
// NaN counts as the end of the valid range.
bool increasing(const DistortionCoefficients& c, double s) {
    const RadialTerms t = radialTerms(c, s);
    const double g =
        t.numerator * t.denominator +
        2.0 * s * (t.numeratorSlope * t.denominator - t.numerator * t.denominatorSlope);
    return g > 0.0 && t.denominator > 0.0;
}

// The first squared radius in (0, last] where the map stops increasing that a fold
// narrower than any search step cannot hide: every stretch where g or D is not positive
// holds a local minimum of g or D, unless it runs on to the end, and the minima are roots of
// g' and D', polynomials that rootsBetween isolates exactly. Infinity if none fails.
double firstFailingTurn(const DistortionCoefficients& c) {
    const Polynomial n{{1.0, c.k1, c.k2, c.k3}};
    const Polynomial d{{1.0, c.k4, c.k5, c.k6}};
    const Polynomial s{{0.0, 2.0}};
    const Polynomial g = n * d + s * (n.derivative() * d - n * d.derivative());
    std::array<double, 12> turns{};
    std::array<double, 6> roots{};
    const int fromG = rootsBetween(g.derivative(), 0.0, last, roots);
    std::copy_n(roots.begin(), fromG, turns.begin());
    const int fromD = rootsBetween(d.derivative(), 0.0, last, roots);
    std::copy_n(roots.begin(), fromD, turns.begin() + fromG);
    std::sort(turns.begin(), turns.begin() + fromG + fromD);
    for (int i = 0; i < fromG + fromD; ++i) {
        if (!increasing(c, turns[static_cast<std::size_t>(i)])) {
            return turns[static_cast<std::size_t>(i)];
        }
    }
    return std::numeric_limits<double>::infinity();
}

}  // namespace

double validSquaredRadius(const DistortionCoefficients& c) {
    // Steps of 2 % in s from 1e-12 to 1e12, then bisection to the last bit. A fold narrower
    // than a step is caught where a step would pass over it: the bisection then runs from
    // the last step to a point inside the fold.
    const double turn = firstFailingTurn(c);
    double below = 0.0;
    double above = first;
    while (increasing(c, above)) {
        if (turn < above) {
            above = turn;
            break;
        }
        if (above >= last) return std::numeric_limits<double>::infinity();
        below = above;
        above = above * growth;
    }
    for (int i = 0; i < 200; ++i) {
        const double middle = below + 0.5 * (above - below);
        if (middle <= below || middle >= above) break;
        if (increasing(c, middle)) {
            below = middle;
        } else {
            above = middle;
        }
    }
    return below;
}

}  // namespace orbitview::detail
