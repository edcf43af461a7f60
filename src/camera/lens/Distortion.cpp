/*
 * Maps normalised image points through a radial, tangential, thin prism and sensor tilt model, and
 * back. The constructor derives the state the other methods read: the tilt and its inverse up to
 * scale, the radius up to which the model counts as valid, and a table of starting factors for
 * inverting the radial part. Forward calls distort first and tilt second, skipping the tilt when
 * both angles are zero, and the Jacobians follow the same two stages. Undistortion of spans goes
 * to the batch inverse selected at run time.
 */
#include <orbitview/camera/lens/Distortion.h>
#include <orbitview/camera/lens/detail/DistortionDeterminant.h>
#include <orbitview/camera/lens/detail/DistortionRadial.h>
#include <orbitview/camera/lens/detail/LensBatch.h>
#include <orbitview/camera/lens/detail/LensForward.h>
#include <orbitview/camera/lens/detail/SensorTilt.h>

#include <cmath>
#include <limits>

namespace orbitview {

namespace {

Matrix3 sensorTilt(double tauX, double tauY) { return Matrix3(detail::sensorTilt(tauX, tauY)); }

// The inverse times the determinant. The missing division does not matter to untilt, where the
// common factor cancels in u / w and v / w.
Matrix3 adjugate(const Matrix3& m) {
    return {m[4] * m[8] - m[5] * m[7], m[2] * m[7] - m[1] * m[8], m[1] * m[5] - m[2] * m[4],
            m[5] * m[6] - m[3] * m[8], m[0] * m[8] - m[2] * m[6], m[2] * m[3] - m[0] * m[5],
            m[3] * m[7] - m[4] * m[6], m[1] * m[6] - m[0] * m[7], m[0] * m[4] - m[1] * m[3]};
}

}  // namespace

// inverseTilt_ is computed from tilt_, so tilt_ has to be declared before it in the class.
Distortion::Distortion(const DistortionCoefficients& coefficients)
    : coefficients_(coefficients),
      validRadius_(0.0),
      validSquaredRadius_(0.0),
      tilted_(coefficients.tauX != 0.0 || coefficients.tauY != 0.0),
      tilt_(sensorTilt(coefficients.tauX, coefficients.tauY)),
      inverseTilt_(adjugate(tilt_)),
      radiusTable_{},
      radiusScale_(0.0) {
    if (isFinite()) {
        validSquaredRadius_ = detail::validSquaredRadius(coefficients_);
        validRadius_ = std::sqrt(validSquaredRadius_);
        if (!isRadial() || tilted_) {
            // A purely radial lens keeps orientation wherever its radial map increases; other
            // terms can fold the plane sooner, and a tilted sensor sees only what lies in
            // front of it.
            const double limit = std::isinf(validRadius_) ? 1e6 : validRadius_;
            // An infinite valid radius is searched only up to 1e6. If nothing stops the search
            // short of that limit, the radius stays infinite.
            double radius = isRadial() ? limit : detail::orientedRadius(coefficients_, limit);
            if (tilted_) {
                radius = detail::frontRadius(coefficients_, tilt_[6], tilt_[7], tilt_[8], radius);
            }
            if (radius < limit) {
                validRadius_ = radius;
                validSquaredRadius_ = radius * radius;
            }
        }
        // Must follow the narrowing above, as the table's range comes from the final validRadius_.
        fillRadiusTable();
    } else {
        // With NaN here every comparison in withinValidRadius is false, so no point passes.
        validSquaredRadius_ = std::numeric_limits<double>::quiet_NaN();
        validRadius_ = validSquaredRadius_;
    }
}

// Short of the valid radius, whose end may sit on a pole of the rational factor.
void Distortion::fillRadiusTable() {
    // An infinite valid radius gives top = 3.996, and a valid radius of 1 gives 0.999.
    const double top = 0.999 * std::fmin(validRadius_, 4.0);
    const detail::RadialTerms t = detail::radialTerms(coefficients_, top * top);
    const double radiusTop = top * (t.numerator / t.denominator);
    // Written as a negation so that NaN also returns; the table and its scale then stay zero.
    if (!(radiusTop > 0.0) || !std::isfinite(radiusTop)) return;
    // The limit of undistorted over distorted radius at the centre, where the quotient itself
    // would be 0 / 0.
    radiusTable_[0] = 1.0;
    for (int i = 1; i <= radiusSteps; ++i) {
        const double rho = radiusTop * i / radiusSteps;
        radiusTable_[i] = radialInverse(rho) / rho;
    }
    radiusScale_ = radiusSteps / radiusTop;
}

// Returns a factor to multiply the distorted radius by, not a radius. At x = 2.25 it is entry 2
// plus a quarter of the step to entry 3.
double Distortion::radiusGuess(double distortedRadius) const {
    const double x = distortedRadius * radiusScale_;
    // NaN fails this test too, before the cast to int; excluding the upper end keeps entry i + 1
    // inside the table.
    if (!(x >= 0.0 && x < radiusSteps)) return std::numeric_limits<double>::quiet_NaN();
    const int i = static_cast<int>(x);
    return radiusTable_[i] + (radiusTable_[i + 1] - radiusTable_[i]) * (x - i);
}

Distortion Distortion::fromOpenCV(std::span<const double> coefficients) {
    const std::size_t n = coefficients.size();
    if (!isOpenCVCount(n)) {
        const double nan = std::numeric_limits<double>::quiet_NaN();
        return Distortion(DistortionCoefficients{nan, nan, nan, nan, nan, nan, nan, nan, nan, nan,
                                                 nan, nan, nan, nan});
    }
    // Coefficients not given stay zero and switch their terms off: five values set k1, k2, p1, p2
    // and k3.
    std::array<double, 14> k{};
    for (std::size_t i = 0; i < n; ++i) k[i] = coefficients[i];
    return Distortion(DistortionCoefficients{k[0], k[1], k[2], k[3], k[4], k[5], k[6], k[7], k[8],
                                             k[9], k[10], k[11], k[12], k[13]});
}

// The order has to mirror the indices in fromOpenCV, with k3 after p1 and p2.
std::array<double, 14> Distortion::toOpenCV() const {
    const DistortionCoefficients& c = coefficients_;
    return {c.k1, c.k2, c.p1, c.p2, c.k3, c.k4, c.k5, c.k6, c.s1, c.s2, c.s3, c.s4, c.tauX, c.tauY};
}

bool Distortion::isFinite() const {
    for (const double value : toOpenCV()) {
        if (!std::isfinite(value)) return false;
    }
    return true;
}

// Ignores the tilt, which is why the constructor tests tilted_ as well.
bool Distortion::isRadial() const {
    const DistortionCoefficients& c = coefficients_;
    return c.p1 == 0.0 && c.p2 == 0.0 && c.s1 == 0.0 && c.s2 == 0.0 && c.s3 == 0.0 && c.s4 == 0.0;
}

bool Distortion::withinValidRadius(NormalisedPoint undistorted) const {
    return undistorted.x * undistorted.x + undistorted.y * undistorted.y <= validSquaredRadius_;
}

NormalisedPoint Distortion::distortWithoutTilt(double x, double y) const {
    NormalisedPoint d;
    detail::distortWithoutTilt<detail::ScalarMath>(coefficients_, x, y, d.x, d.y);
    return d;
}

// With only k1 = 0.1 at (1, 0), radial is 1.1 and slope2 is 0.2, so xx = 1.3, yy = 1.1 and the
// cross terms are 0.
DistortionJacobian Distortion::jacobianWithoutTilt(double x, double y) const {
    const DistortionCoefficients& c = coefficients_;
    const double s = x * x + y * y;
    const detail::RadialTerms t = detail::radialTerms(c, s);
    const double radial = t.numerator / t.denominator;
    // d radial / ds, times 2 for d/dx = 2x d/ds.
    const double slope2 =
        2.0 * ((t.numeratorSlope * t.denominator - t.numerator * t.denominatorSlope) /
               (t.denominator * t.denominator));
    const double prismX = 2.0 * (c.s1 + 2.0 * c.s2 * s);
    const double prismY = 2.0 * (c.s3 + 2.0 * c.s4 * s);
    // The radial and tangential parts contribute equally to xy and yx; only the prism terms
    // differ.
    const double cross = x * y * slope2 + 2.0 * c.p1 * x + 2.0 * c.p2 * y;
    return {radial + x * x * slope2 + 2.0 * c.p1 * y + 6.0 * c.p2 * x + x * prismX,
            cross + y * prismX, cross + x * prismY,
            radial + y * y * slope2 + 6.0 * c.p1 * y + 2.0 * c.p2 * x + y * prismY};
}

NormalisedPoint Distortion::tilt(NormalisedPoint p) const {
    detail::tilt<detail::ScalarMath>(tilt_, p.x, p.y);
    return p;
}

// The quotient rule on the projective division, with q the already divided point; where w is 0 the
// scale is 1.
DistortionJacobian Distortion::tiltJacobian(NormalisedPoint p) const {
    const Matrix3& m = tilt_;
    const NormalisedPoint q = tilt(p);
    const double w = (m[6] * p.x + m[7] * p.y) + m[8];
    const double scale = w != 0.0 ? 1.0 / w : 1.0;
    return {scale * (m[0] - q.x * m[6]), scale * (m[1] - q.x * m[7]), scale * (m[3] - q.y * m[6]),
            scale * (m[4] - q.y * m[7])};
}

// False when the division by w gives an infinity or NaN; untilted is written even then.
bool Distortion::untilt(NormalisedPoint p, NormalisedPoint& untilted) const {
    const Matrix3& m = inverseTilt_;
    const double u = (m[0] * p.x + m[1] * p.y) + m[2];
    const double v = (m[3] * p.x + m[4] * p.y) + m[5];
    const double w = (m[6] * p.x + m[7] * p.y) + m[8];
    untilted = {u / w, v / w};
    return std::isfinite(untilted.x) && std::isfinite(untilted.y);
}

NormalisedPoint Distortion::distort(NormalisedPoint undistorted) const {
    const NormalisedPoint d = distortWithoutTilt(undistorted.x, undistorted.y);
    return tilted_ ? tilt(d) : d;
}

DistortionJacobian Distortion::jacobian(NormalisedPoint undistorted) const {
    const DistortionJacobian j = jacobianWithoutTilt(undistorted.x, undistorted.y);
    if (!tilted_) return j;
    // The chain rule needs the tilt's derivative at the point the tilt receives, the distorted
    // one, multiplied from the left.
    const DistortionJacobian t = tiltJacobian(distortWithoutTilt(undistorted.x, undistorted.y));
    return {t.xx * j.xx + t.xy * j.yx, t.xx * j.xy + t.xy * j.yy, t.yx * j.xx + t.yy * j.yx,
            t.yx * j.xy + t.yy * j.yy};
}

void Distortion::distort(std::span<const NormalisedPoint> undistorted,
                         std::span<NormalisedPoint> out) const {
    // The shorter span sets the count; further output elements are left untouched.
    const std::size_t n = undistorted.size() < out.size() ? undistorted.size() : out.size();
    for (std::size_t i = 0; i < n; ++i) out[i] = distort(undistorted[i]);
}

void Distortion::undistort(std::span<const NormalisedPoint> distorted,
                           std::span<UndistortedPoint> out) const {
    const std::size_t n = distorted.size() < out.size() ? distorted.size() : out.size();
    detail::selectedLensInverse().distortion(*this, distorted.data(), out.data(), n);
}

}  // namespace orbitview
