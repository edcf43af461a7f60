/*
 * Takes camera-frame directions to longitude and latitude through the header's forward map, and
 * back by sines and cosines.
 */
#include <orbitview/camera/lens/Equirectangular.h>
#include <orbitview/camera/lens/detail/LensForward.h>

#include <cmath>
#include <limits>
#include <numbers>

namespace orbitview {

NormalisedPoint Equirectangular::project(const Vec3& cameraPoint) const {
    return detail::projectOne(*this, cameraPoint);
}

bool Equirectangular::inView(const Vec3& p) const {
    // The zero vector is finite but has no direction, so it needs its own test.
    return std::isfinite(p.x) && std::isfinite(p.y) && std::isfinite(p.z) &&
           (p.x != 0.0 || p.y != 0.0 || p.z != 0.0);
}

LensDirection Equirectangular::unproject(NormalisedPoint distorted) const {
    constexpr double pi = std::numbers::pi;
    const double longitude = distorted.x, latitude = distorted.y;
    // Written as negated <= so that NaN, which fails every comparison, is rejected too.
    if (!(std::fabs(longitude) <= pi) || !(std::fabs(latitude) <= pi / 2.0)) {
        constexpr double nan = std::numeric_limits<double>::quiet_NaN();
        return LensDirection{Vec3(nan, nan, nan), false};
    }
    // The direction's distance from the vertical axis: longitude pi / 2 at latitude 0 gives (1, 0,
    // 0) to rounding.
    const double across = std::cos(latitude);
    return LensDirection{
        Vec3(across * std::sin(longitude), std::sin(latitude), across * std::cos(longitude)), true};
}

}  // namespace orbitview
