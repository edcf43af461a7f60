#include <orbitview/camera/lens/Division.h>
#include <orbitview/camera/lens/detail/LensDirections.h>
#include <orbitview/camera/lens/detail/LensForward.h>
#include <orbitview/camera/lens/detail/QuietNaN.h>

#include <cmath>
#include <limits>
#include <numbers>

namespace orbitview {

namespace {

using detail::nan;

double validAngleOf(double k) {
    if (!std::isfinite(k)) return nan;
    if (k > 0.0) return std::atan(0.5 / std::sqrt(k));
    return k == 0.0 ? 0.5 * std::numbers::pi : std::numbers::pi;
}

}  // namespace

Division::Division(const std::array<double, 1>& parameters)
    : k_(parameters[0]),
      c_(std::isfinite(parameters[0]) ? 2.0 * std::sqrt(std::fabs(parameters[0])) : nan),
      minusTwoK_(-2.0 * parameters[0]),
      validAngle_(validAngleOf(parameters[0])) {}

NormalisedPoint Division::project(const Vec3& cameraPoint) const {
    return detail::projectOne(*this, cameraPoint);
}

bool Division::inView(const Vec3& p) const {
    if (!isFinite(p) || !std::isfinite(k_)) return false;
    const double rho = detail::norm<detail::ScalarMath>(p.x, p.y);
    if (rho == 0.0 || k_ == 0.0) return p.z > 0.0;
    // The same comparison as the forward map's first square root.
    if (k_ > 0.0) return p.z > 0.0 && p.z - c_ * rho >= 0.0;
    return true;
}

LensDirection Division::unproject(NormalisedPoint m) const {
    if (!detail::finitePoint(m) || !std::isfinite(k_)) return detail::noDirection();
    const double rho = detail::norm<detail::ScalarMath>(m.x, m.y);
    if (k_ > 0.0 && !(k_ * (rho * rho) <= 1.0)) return detail::noDirection();
    double w = 1.0 + k_ * (rho * rho);
    // Inside the disc 1 + k rho^2 >= c rho holds exactly; keeping it after rounding keeps the
    // forward map's D >= 0 for this very direction at the disc's edge.
    if (k_ > 0.0) w = std::fmax(w, c_ * rho);
    if (w > 0.0) return LensDirection{Vec3(m.x, m.y, w), true};
    return detail::unitDirection(Vec3(m.x, m.y, w));
}

}  // namespace orbitview
