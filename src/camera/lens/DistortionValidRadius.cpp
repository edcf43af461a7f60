#include <orbitview/camera/detail/DistortionRadial.h>

#include <limits>

namespace orbitview::detail {

namespace {

// d/dr (r N/D) = g / D^2 with g = N D + 2 s (N' D - N D'): the map increases while g > 0.
// NaN counts as the end of the valid range.
bool increasing(const DistortionCoefficients& c, double s) {
    const RadialTerms t = radialTerms(c, s);
    const double g =
        t.numerator * t.denominator +
        2.0 * s * (t.numeratorSlope * t.denominator - t.numerator * t.denominatorSlope);
    return g > 0.0 && t.denominator > 0.0;
}

}  // namespace

double validSquaredRadius(const DistortionCoefficients& c) {
    // Steps of 2 % in s from 1e-12 to 1e12, then bisection to the last bit. A fold narrower
    // than a step can slip through; undistort still rejects any result where the
    // distortion reverses orientation.
    constexpr double first = 1e-12, last = 1e12, growth = 1.02;
    double below = 0.0;
    double above = first;
    while (increasing(c, above)) {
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
