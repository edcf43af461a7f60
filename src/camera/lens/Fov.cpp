#include <orbitview/camera/lens/Fov.h>
#include <orbitview/camera/lens/detail/LensDirections.h>
#include <orbitview/camera/lens/detail/LensForward.h>
#include <orbitview/camera/lens/detail/QuietNaN.h>

#include <cmath>
#include <limits>
#include <numbers>

namespace orbitview {

namespace {

using detail::nan;
constexpr double halfPi = 0x1.921fb54442d18p0, halfPiLow = 0x1.1a62633145c07p-54;

// sin(h) / h for 0 <= h <= pi / 2 by its Taylor series to h^24, whose next term is below
// 2^-60 there, summed from the smallest term.
double sinOverArgument(double h) {
    constexpr int terms = 13;
    double coefficient[terms];
    coefficient[0] = 1.0;
    for (int n = 1; n < terms; ++n) {
        coefficient[n] = -coefficient[n - 1] / ((2.0 * n) * (2.0 * n + 1.0));
    }
    const double h2 = h * h;
    double sum = coefficient[terms - 1];
    for (int n = terms - 2; n >= 0; --n) sum = coefficient[n] + h2 * sum;
    return sum;
}

// 2 tan(a / 2) / a = (sin(h) / h) / cos(h), h = a / 2, with cos(h) = sin(pi / 2 - h) and pi / 2
// in two parts: free of underflow for tiny a.
double twiceTanHalfOver(double a) {
    const double h = 0.5 * a;
    const double complement = (halfPi - h) + halfPiLow;
    return sinOverArgument(h) / (complement * sinOverArgument(complement));
}

}  // namespace

Fov::Fov(const std::array<double, 1>& parameters)
    : omega_(parameters[0]),
      absOmega_(std::fabs(parameters[0])),
      tau_(nan),
      ratio_(nan),
      validAngle_(nan) {
    if (!(absOmega_ < std::numbers::pi)) {
        absOmega_ = nan;
        return;
    }
    ratio_ = twiceTanHalfOver(absOmega_);
    tau_ = absOmega_ * ratio_;
    validAngle_ = absOmega_ == 0.0 ? 0.5 * std::numbers::pi : std::numbers::pi;
}

NormalisedPoint Fov::project(const Vec3& cameraPoint) const {
    return detail::projectOne(*this, cameraPoint);
}

bool Fov::inView(const Vec3& p) const {
    if (!isFinite(p) || !(absOmega_ >= 0.0)) return false;
    if (absOmega_ == 0.0 || (p.x == 0.0 && p.y == 0.0)) return p.z > 0.0;
    return true;
}

LensDirection Fov::unproject(NormalisedPoint m) const {
    if (!detail::finitePoint(m) || !(absOmega_ >= 0.0)) return detail::noDirection();
    if (absOmega_ == 0.0) {
        const double length = std::hypot(m.x, m.y, 1.0);
        return LensDirection{Vec3(m.x / length, m.y / length, 1.0 / length), true};
    }
    const double rd = std::hypot(m.x, m.y);
    const double phi = rd * absOmega_;
    if (!(phi < std::numbers::pi)) return detail::noDirection();
    if (rd == 0.0) return LensDirection{Vec3(0.0, 0.0, 1.0), true};
    // sin(phi) / (rd tau) = (sin(phi) / phi) (|omega| / tau), continuous as omega -> 0.
    const double g = (std::sin(phi) / phi) * (1.0 / ratio_);
    return detail::unitDirection(Vec3(m.x * g, m.y * g, std::cos(phi)));
}

}  // namespace orbitview
