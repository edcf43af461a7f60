/*
 * Turns equidistant points into unit directions, tests angles from the axis, and evaluates and
 * inverts an odd radial polynomial. The constructor derives four polynomials in s = rho^2 from one
 * coefficient set; the other methods only read them. The inverse needs a high within
 * increasingUpTo(), since its bracket relies on a rising map.
 */
#include <orbitview/camera/lens/detail/Equidistant.h>
#include <orbitview/camera/lens/detail/LensMath.h>
#include <orbitview/camera/lens/detail/QuietNaN.h>

#include <cmath>
#include <numbers>

namespace orbitview::detail {

namespace {

constexpr int maxIterations = 200;

}  // namespace

Vec3 directionOfEquidistant(NormalisedPoint ab) {
    const double theta = std::hypot(ab.x, ab.y);
    if (theta == 0.0) return Vec3(0.0, 0.0, 1.0);
    const double sine = std::sin(theta);
    return Vec3(sine * (ab.x / theta), sine * (ab.y / theta), std::cos(theta));
}

bool withinAngle(const Vec3& p, double angle) {
    if (!isFinite(p)) return false;
    const double r = norm<ScalarMath>(p.x, p.y);
    // On the axis only points in front pass; the origin and points straight behind fail even at
    // angle pi.
    if (r == 0.0) return p.z > 0.0 && angle >= 0.0;
    return atan2<ScalarMath>(r, p.z) <= angle;
}

RadialMap::RadialMap(const std::array<double, 6>& c) {
    factor_.c[0] = 1.0;
    slope_.c[0] = 1.0;
    magnitudes_.c[0] = 1.0;
    // Term c s^i of g becomes (2i + 1) c s^i in the slope: c1 = 0.1 gives 1 + 0.3 s.
    for (std::size_t i = 1; i <= 6; ++i) {
        const double power = static_cast<double>(i);
        factor_.c[i] = c[i - 1];
        slope_.c[i] = (2.0 * power + 1.0) * c[i - 1];
        factorSlope_.c[i - 1] = power * c[i - 1];
        magnitudes_.c[i] = (2.0 * power + 1.0) * std::fabs(c[i - 1]);
    }
}

double RadialMap::increasingUpTo() const {
    const double halfTurn = std::numbers::pi * std::numbers::pi;
    const double s = firstNonPositive(slope_, halfTurn);
    return s == halfTurn ? std::numbers::pi : std::sqrt(s);
}

double RadialMap::stretchBound(double rho) const { return magnitudes_(rho * rho); }

double RadialMap::inverse(double value, double high, double tolerance) const {
    // The negated comparisons also reject NaN.
    if (!(value >= 0.0) || !(high >= 0.0)) return nan;
    const double edge = (*this)(high)-value;
    if (edge < 0.0) return -edge <= tolerance ? high : nan;
    if (edge == 0.0) return high;
    double low = 0.0;
    double rho = value < high ? value : 0.5 * high;
    for (int i = 0; i < maxIterations; ++i) {
        const double residual = (*this)(rho)-value;
        if (residual == 0.0) return rho;
        low = residual < 0.0 ? rho : low;
        high = residual < 0.0 ? high : rho;
        double next = rho - residual / slope(rho);
        // A Newton step that leaves the bracket, or is NaN, is replaced by the midpoint.
        if (!(next > low && next < high)) next = low + 0.5 * (high - low);
        if (next == rho || high - low <= 4 * std::numeric_limits<double>::epsilon() * high) {
            return next;
        }
        rho = next;
    }
    return rho;
}

}  // namespace orbitview::detail
