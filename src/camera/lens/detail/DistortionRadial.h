#pragma once

#include <orbitview/camera/lens/Distortion.h>

namespace orbitview::detail {

// The radial factor's numerator and denominator at squared radius s, with their derivatives
// with respect to s.
struct RadialTerms {
    double numerator;
    double denominator;
    double numeratorSlope;
    double denominatorSlope;
};

inline RadialTerms radialTerms(const DistortionCoefficients& c, double s) {
    return RadialTerms{
        1.0 + s * (c.k1 + s * (c.k2 + s * c.k3)), 1.0 + s * (c.k4 + s * (c.k5 + s * c.k6)),
        c.k1 + s * (2.0 * c.k2 + s * (3.0 * c.k3)), c.k4 + s * (2.0 * c.k5 + s * (3.0 * c.k6))};
}

// The smallest squared radius where the radial map r -> r * radial(r^2) stops increasing or
// the denominator stops being positive; infinity if there is none up to 1e12.
double validSquaredRadius(const DistortionCoefficients& c);

}  // namespace orbitview::detail
