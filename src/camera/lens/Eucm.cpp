#include <orbitview/camera/lens/Eucm.h>
#include <orbitview/camera/lens/detail/LensDirections.h>
#include <orbitview/camera/lens/detail/LensForward.h>
#include <orbitview/camera/lens/detail/QuietNaN.h>

#include <cmath>
#include <limits>

namespace orbitview {

namespace {

using detail::nan;

bool inRange(double alpha, double beta) {
    return alpha >= 0.0 && alpha <= 1.0 && beta > 0.0 &&
           beta < std::numeric_limits<double>::infinity();
}

double edgeOf(double alpha) { return alpha <= 0.5 ? alpha / (1.0 - alpha) : (1.0 - alpha) / alpha; }

// The edge Z = -w rho, rho^2 = beta sin^2 + cos^2 on the unit sphere: cos = -w sqrt(beta) sin /
// sqrt(1 - w^2), which is past 90 degrees for w > 0.
double validAngleOf(double w, double beta) {
    return std::atan2(std::sqrt(1.0 - w * w), -w * std::sqrt(beta));
}

}  // namespace

Eucm::Eucm(const std::array<double, 2>& parameters)
    : alpha_(parameters[0]),
      beta_(parameters[1]),
      sqrtBeta_(nan),
      oneMinusAlpha_(nan),
      twoAlphaMinusOne_(nan),
      edge_(nan),
      validAngle_(nan) {
    if (!inRange(alpha_, beta_)) return;
    sqrtBeta_ = std::sqrt(beta_);
    oneMinusAlpha_ = 1.0 - alpha_;
    twoAlphaMinusOne_ = 2.0 * alpha_ - 1.0;
    edge_ = edgeOf(alpha_);
    validAngle_ = validAngleOf(edge_, beta_);
}

NormalisedPoint Eucm::project(const Vec3& cameraPoint) const {
    return detail::projectOne(*this, cameraPoint);
}

bool Eucm::inView(const Vec3& p) const {
    if (!isFinite(p) || !(edge_ >= 0.0)) return false;
    const NormalisedPoint image = project(p);
    if (!std::isfinite(image.x) || !std::isfinite(image.y)) return false;  // d <= 0
    if (p.z >= 0.0) return p.z > 0.0 || edge_ > 0.0 || alpha_ > 0.5;
    // The sign of Z + w rho, for Z < 0 that of w^2 a^2 - (1 - w^2) Z^2 (a = sqrt(beta) |(X, Y)|),
    // over rho^2 so that nothing overflows. Up to alpha = 1/2 the edge is d = 0, where the image
    // is at infinity; beyond, the map folds over at the edge, which is in view, with 2^-50 of
    // w^2 a^2 to spare: the inverse's direction of a point on the fold's circle may round to just
    // outside.
    const double a = sqrtBeta_ * detail::norm<detail::ScalarMath>(p.x, p.y);
    const double rho = detail::norm<detail::ScalarMath>(a, p.z);
    const double ar = a / rho, zr = p.z / rho;
    const double outward = (edge_ * ar) * (edge_ * ar);
    const double margin = outward - (1.0 - edge_ * edge_) * (zr * zr);
    return alpha_ > 0.5 ? margin >= -0x1p-50 * outward : margin > 0.0;
}

LensDirection Eucm::unproject(NormalisedPoint m) const {
    if (!detail::finitePoint(m) || !(edge_ >= 0.0)) return detail::noDirection();
    const double r2 = m.x * m.x + m.y * m.y;
    const double q = 1.0 - ((2.0 * alpha_ - 1.0) * beta_) * r2;
    if (!(q >= 0.0)) return detail::noDirection();
    const double denominator = alpha_ * std::sqrt(q) + oneMinusAlpha_;
    // Only alpha = 1 on the circle itself has a zero denominator: there z = sqrt(Q) = 0.
    const double z = denominator > 0.0
                         ? (q - (oneMinusAlpha_ * oneMinusAlpha_) * beta_ * r2) / denominator
                         : 0.0;
    return detail::unitDirection(Vec3(m.x, m.y, z));
}

}  // namespace orbitview
