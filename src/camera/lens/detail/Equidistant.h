#pragma once

#include <orbitview/camera/detail/PolynomialRoots.h>
#include <orbitview/camera/lens/LensPoints.h>
#include <orbitview/geometry/Vec3.h>

#include <array>

// What the lenses that distort the equidistant point share: a camera-frame point (X, Y, Z) at
// the angle theta = atan2(r, Z) from the axis, r = sqrt(X^2 + Y^2), has the equidistant point
// (a, b) = (X, Y) theta / r, whose length is theta, also past 90 degrees.
namespace orbitview::detail {

// The unit direction of equidistant point (a, b): theta = |(a, b)| from the axis, towards
// (a, b) around it.
Vec3 directionOfEquidistant(NormalisedPoint ab);

// Whether a camera-frame point lies within the angle from the axis (at most pi).
bool withinAngle(const Vec3& cameraPoint, double angle);

// The radial map rho -> rho g(rho^2) of a lens, g(s) = 1 + c1 s + c2 s^2 + ... + c6 s^6.
class RadialMap {
  public:
    explicit RadialMap(const std::array<double, 6>& coefficients);

    double operator()(double rho) const { return rho * factor_(rho * rho); }
    double factor(double s) const { return factor_(s); }
    // d(rho g) / d rho, a polynomial in s = rho^2.
    double slope(double rho) const { return slope_(rho * rho); }
    // g'(s), the factor's derivative with respect to s.
    double factorSlope(double s) const { return factorSlope_(s); }
    // Where the map first stops increasing, found among the roots of its slope (a polynomial
    // in s), or pi: the map is one to one on [0, increasingUpTo()].
    double increasingUpTo() const;
    // rho in [0, high] with map(rho) = value, high within increasingUpTo(); NaN if none (a
    // value past map(high) by more than tolerance).
    double inverse(double value, double high, double tolerance) const;
    // A bound on |g(s)| + 2 s |g'(s)| for s <= rho^2: the largest stretch of the radial map.
    double stretchBound(double rho) const;

  private:
    Polynomial factor_, slope_, factorSlope_, magnitudes_;
};

}  // namespace orbitview::detail
