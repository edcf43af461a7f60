#include <orbitview/camera/lens/RadTanThinPrismFisheye.h>
#include <orbitview/camera/lens/detail/DiscInverse.h>
#include <orbitview/camera/lens/detail/DistortionDeterminant.h>
#include <orbitview/camera/lens/detail/Equidistant.h>
#include <orbitview/camera/lens/detail/EquidistantLens.h>
#include <orbitview/camera/lens/detail/LensForward.h>
#include <orbitview/camera/lens/detail/LensMath.h>
#include <orbitview/camera/lens/detail/QuietNaN.h>

#include <cmath>

namespace orbitview {

namespace {

using detail::nan;

detail::RadialMap radialOf(const std::array<double, 12>& p) {
    return detail::RadialMap({p[0], p[1], p[2], p[3], p[4], p[5]});
}

// (m, n) -> (xd, yd) is the distortion's tangential and prism terms without a radial factor:
// p0 in the place of p2, p1 of p1, and s0..s3 of s1..s4.
DistortionCoefficients tangentialAndPrismOf(const std::array<double, 12>& p) {
    DistortionCoefficients c;
    c.p1 = p[7];
    c.p2 = p[6];
    c.s1 = p[8];
    c.s2 = p[9];
    c.s3 = p[10];
    c.s4 = p[11];
    return c;
}

}  // namespace

// The tangential and prism terms on (m, n), for the inverse's search.
struct RadTanThinPrismFisheyeMap {
    const RadTanThinPrismFisheye& lens;
    NormalisedPoint value(NormalisedPoint q) const {
        NormalisedPoint d;
        lens.tangentialAndPrism<detail::ScalarMath>(q.x, q.y, d.x, d.y);
        return d;
    }
    DistortionJacobian jacobian(NormalisedPoint q) const {
        const std::array<double, 12>& p = lens.p_;
        const double m = q.x, n = q.y, s = m * m + n * n;
        const double prismX = 2.0 * p[8] + 4.0 * p[9] * s, prismY = 2.0 * p[10] + 4.0 * p[11] * s;
        return {1.0 + 2.0 * p[7] * n + 6.0 * p[6] * m + prismX * m,
                2.0 * p[7] * m + 2.0 * p[6] * n + prismX * n,
                2.0 * p[6] * n + 2.0 * p[7] * m + prismY * m,
                1.0 + 2.0 * p[6] * m + 6.0 * p[7] * n + prismY * n};
    }
    // I, the tangential terms 2 [(P.q) I + P q^T + q P^T] at most 6 |P| rho, the prism terms
    // a q^T with |a| <= 2 |(s0, s2)| + 4 |(s1, s3)| rho^2.
    double slopeBound(double rho) const {
        const std::array<double, 12>& p = lens.p_;
        return 1.0 + rho * (6.0 * std::hypot(p[6], p[7]) + 2.0 * std::hypot(p[8], p[10]) +
                            4.0 * std::hypot(p[9], p[11]) * (rho * rho));
    }
};

RadTanThinPrismFisheye::RadTanThinPrismFisheye(const std::array<double, 12>& parameters)
    : p_(parameters), validAngle_(nan), scaledRadius_(nan) {
    for (const double value : p_) {
        if (!std::isfinite(value)) return;
    }
    const detail::RadialMap radial = radialOf(p_);
    validAngle_ = radial.increasingUpTo();
    scaledRadius_ = radial(validAngle_);
    if (!hasTangentialOrPrism()) return;
    const double oriented = detail::orientedRadius(tangentialAndPrismOf(p_), scaledRadius_);
    if (oriented < scaledRadius_) {
        // The radial map increases on [0, validAngle]: the disk it takes to the oriented one.
        validAngle_ = radial.inverse(oriented, validAngle_, 0.0);
        scaledRadius_ = oriented;
    }
}

bool RadTanThinPrismFisheye::hasTangentialOrPrism() const {
    for (std::size_t i = 6; i < 12; ++i) {
        if (p_[i] != 0.0) return true;
    }
    return false;
}

NormalisedPoint RadTanThinPrismFisheye::distortEquidistant(NormalisedPoint e) const {
    return detail::distortEquidistantOne(*this, e);
}

NormalisedPoint RadTanThinPrismFisheye::project(const Vec3& cameraPoint) const {
    return detail::projectOne(*this, cameraPoint);
}

bool RadTanThinPrismFisheye::inView(const Vec3& cameraPoint) const {
    return detail::withinAngle(cameraPoint, validAngle_);
}

UndistortedPoint RadTanThinPrismFisheye::undistortEquidistant(NormalisedPoint distorted) const {
    const UndistortedPoint invalid{nan, nan, false};
    const double length = std::hypot(distorted.x, distorted.y);
    if (!std::isfinite(length) || !(validAngle_ >= 0.0)) return invalid;
    const double tolerance = inverseTolerance * (length > 1.0 ? length : 1.0);
    // First (m, n), inside the disk of radius scaledRadius_, then the radial map undone.
    NormalisedPoint q = distorted;
    if (hasTangentialOrPrism()) {
        // The tangential terms move a point by at most 3 |P| s^2, the prism terms by
        // |(s0, s2)| s^2 + |(s1, s3)| s^4.
        const double s = scaledRadius_ * scaledRadius_;
        const double reach =
            scaledRadius_ + s * (3.0 * std::hypot(p_[6], p_[7]) + std::hypot(p_[8], p_[10]) +
                                 std::hypot(p_[9], p_[11]) * s);
        if (!(length <= reach * (1.0 + 1e-12) + tolerance)) return invalid;
        const RadTanThinPrismFisheyeMap map{*this};
        if (!detail::inverseInDisc(map, distorted, distorted, scaledRadius_, tolerance, q)) {
            return invalid;
        }
    }
    const double scaled = std::hypot(q.x, q.y);
    const double rho = radialOf(p_).inverse(scaled, validAngle_, tolerance);
    const double scale = scaled > 0.0 ? rho / scaled : 0.0;
    const NormalisedPoint e{q.x * scale, q.y * scale};
    return detail::acceptedEquidistant(*this, e, distorted, tolerance);
}

LensDirection RadTanThinPrismFisheye::unproject(NormalisedPoint distorted) const {
    return detail::unprojectEquidistant(*this, distorted);
}

}  // namespace orbitview
