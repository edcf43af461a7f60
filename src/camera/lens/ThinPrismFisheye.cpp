#include <orbitview/camera/lens/ThinPrismFisheye.h>
#include <orbitview/camera/lens/detail/DiscInverse.h>
#include <orbitview/camera/lens/detail/Equidistant.h>
#include <orbitview/camera/lens/detail/EquidistantLens.h>
#include <orbitview/camera/lens/detail/LensForward.h>
#include <orbitview/camera/lens/detail/LensMath.h>
#include <orbitview/camera/lens/detail/PositiveRadius.h>
#include <orbitview/camera/lens/detail/QuietNaN.h>

#include <cmath>

namespace orbitview {

namespace {

using detail::nan;

detail::RadialMap radialOf(double k1, double k2, double k3, double k4) {
    return detail::RadialMap({k1, k2, k3, k4, 0.0, 0.0});
}

}  // namespace

// The lens's distortion of the equidistant point, for the inverse's search.
struct ThinPrismFisheyeMap {
    const ThinPrismFisheye& lens;
    NormalisedPoint value(NormalisedPoint x) const { return lens.distortEquidistant(x); }
    DistortionJacobian jacobian(NormalisedPoint x) const { return lens.jacobian(x); }
    double slopeBound(double rho) const { return lens.slopeBound(rho); }
};

ThinPrismFisheye::ThinPrismFisheye(const std::array<double, 8>& p)
    : k1_(p[0]),
      k2_(p[1]),
      p1_(p[2]),
      p2_(p[3]),
      k3_(p[4]),
      k4_(p[5]),
      sx1_(p[6]),
      sy1_(p[7]),
      validAngle_(nan) {
    for (const double value : p) {
        if (!std::isfinite(value)) return;
    }
    const double radialLimit = radialOf(k1_, k2_, k3_, k4_).increasingUpTo();
    if (!hasTangentialOrPrism()) {
        validAngle_ = radialLimit;
        return;
    }
    // The radial map's slopes on the circle of radius r: along it d(r g)/dr = g + 2 s g'(s),
    // across it g; the prism terms sx1 s, sy1 s have the slopes sx1, sy1 along s.
    const auto determinant = [this](const auto& r) {
        using T = std::decay_t<decltype(r)>;
        const T s = r * r;
        const T g = T(1.0) + s * (T(k1_) + s * (T(k2_) + s * (T(k3_) + s * T(k4_))));
        const T gSlope = T(k1_) + s * (T(2.0 * k2_) + s * (T(3.0 * k3_) + s * T(4.0 * k4_)));
        const T alongU = g + T(2.0) * s * gSlope;
        return detail::circleDeterminant(r, alongU, g, p1_, p2_, T(2.0 * sx1_), T(2.0 * sy1_));
    };
    validAngle_ = detail::positiveRadius(determinant, radialLimit);
}

std::array<double, 8> ThinPrismFisheye::parameters() const {
    return {k1_, k2_, p1_, p2_, k3_, k4_, sx1_, sy1_};
}

bool ThinPrismFisheye::hasTangentialOrPrism() const {
    return p1_ != 0.0 || p2_ != 0.0 || sx1_ != 0.0 || sy1_ != 0.0;
}

NormalisedPoint ThinPrismFisheye::distortEquidistant(NormalisedPoint e) const {
    return detail::distortEquidistantOne(*this, e);
}

DistortionJacobian ThinPrismFisheye::jacobian(NormalisedPoint e) const {
    const double a = e.x, b = e.y, s = a * a + b * b;
    const double g = 1.0 + s * (k1_ + s * (k2_ + s * (k3_ + s * k4_)));
    const double gSlope2 = 2.0 * (k1_ + s * (2.0 * k2_ + s * (3.0 * k3_ + s * (4.0 * k4_))));
    const double ab = gSlope2 * (a * b);
    return {g + gSlope2 * (a * a) + 2.0 * p1_ * b + 6.0 * p2_ * a + 2.0 * sx1_ * a,
            ab + 2.0 * p1_ * a + 2.0 * p2_ * b + 2.0 * sx1_ * b,
            ab + 2.0 * p2_ * b + 2.0 * p1_ * a + 2.0 * sy1_ * a,
            g + gSlope2 * (b * b) + 2.0 * p2_ * a + 6.0 * p1_ * b + 2.0 * sy1_ * b};
}

// The radial part stretches by at most |g| + 2 s |g'|, the tangential terms
// 2 [(P.x) I + P x^T + x P^T] by 6 |P| rho and the prism terms 2 (sx1, sy1) x^T by
// 2 |(sx1, sy1)| rho.
double ThinPrismFisheye::slopeBound(double rho) const {
    return radialOf(k1_, k2_, k3_, k4_).stretchBound(rho) +
           rho * (6.0 * std::hypot(p1_, p2_) + 2.0 * std::hypot(sx1_, sy1_));
}

NormalisedPoint ThinPrismFisheye::project(const Vec3& cameraPoint) const {
    return detail::projectOne(*this, cameraPoint);
}

bool ThinPrismFisheye::inView(const Vec3& cameraPoint) const {
    return detail::withinAngle(cameraPoint, validAngle_);
}

UndistortedPoint ThinPrismFisheye::undistortEquidistant(NormalisedPoint distorted) const {
    const UndistortedPoint invalid{nan, nan, false};
    const double length = std::hypot(distorted.x, distorted.y);
    if (!std::isfinite(length) || !(validAngle_ >= 0.0)) return invalid;
    const double tolerance = inverseTolerance * (length > 1.0 ? length : 1.0);
    const detail::RadialMap radial = radialOf(k1_, k2_, k3_, k4_);
    // The radial part alone, which is the whole lens without tangential or prism terms.
    const double top = radial(validAngle_);
    const double rho = radial.inverse(length < top ? length : top, validAngle_, tolerance);
    const double scale = length > 0.0 ? rho / length : 0.0;
    NormalisedPoint e{distorted.x * scale, distorted.y * scale};
    if (hasTangentialOrPrism()) {
        // Every distorted point of the region is within the radial map's reach plus what
        // the tangential terms (at most 3 |P| s) and the prism terms add.
        const double s = validAngle_ * validAngle_;
        const double reach = top + s * (3.0 * std::hypot(p1_, p2_) + std::hypot(sx1_, sy1_));
        if (!(length <= reach * (1.0 + 1e-12) + tolerance)) return invalid;
        const ThinPrismFisheyeMap map{*this};
        if (!detail::inverseInDisc(map, distorted, e, validAngle_, tolerance, e)) return invalid;
    }
    return detail::acceptedEquidistant(*this, e, distorted, tolerance);
}

LensDirection ThinPrismFisheye::unproject(NormalisedPoint distorted) const {
    return detail::unprojectEquidistant(*this, distorted);
}

}  // namespace orbitview
