#pragma once

#include <orbitview/camera/lens/EquidistantPoint.h>
#include <orbitview/camera/lens/LensArithmetic.h>
#include <orbitview/camera/lens/LensCamera.h>
#include <orbitview/camera/lens/LensPoints.h>
#include <orbitview/geometry/Vec3.h>

#include <array>
#include <string_view>

namespace orbitview {

// A fisheye lens whose radial factor scales the equidistant point before tangential and thin
// prism terms act on the result. A camera-frame point (X, Y, Z) at the angle
// theta = atan2(r, Z) from the axis, r = sqrt(X^2 + Y^2), has the equidistant point
// (a, b) = (X, Y) theta / r (see EquidistantPoint.h), and goes to
//
//   g = 1 + k0 theta^2 + k1 theta^4 + k2 theta^6 + k3 theta^8 + k4 theta^10 + k5 theta^12
//   (m, n) = g (a, b),  s^2 = m^2 + n^2
//   xd = m + 2 p1 m n + p0 (s^2 + 2 m^2) + s0 s^2 + s1 s^4
//   yd = n + 2 p0 m n + p1 (s^2 + 2 n^2) + s2 s^2 + s3 s^4
//
// with theta^2 taken as a^2 + b^2, which K takes to pixels.
//
// The valid region is the disk |(a, b)| <= validAngle(), an angle from the axis: where the
// radial map theta -> theta g first stops increasing (or pi), and, with tangential or prism
// terms, no farther than where the radial map reaches the largest disk about the axis on
// which the Jacobian's determinant of (m, n) -> (xd, yd) stays positive (the determinant of
// the whole is that times the radial map's, positive where it increases), proved circle by
// circle as for Distortion (see docs/camera.md). unproject finds the preimage of every
// distorted point of the region, and only ever returns points of it.
class RadTanThinPrismFisheye {
  public:
    static constexpr std::string_view description =
        "fisheye lens with a six-term radial factor, then tangential and thin prism terms";
    static constexpr std::array<std::string_view, 12> parameterNames{
        "k0", "k1", "k2", "k3", "k4", "k5", "p0", "p1", "s0", "s1", "s2", "s3"};
    // The largest residual |distorted point of the result - given point| of a valid inverse,
    // relative to the given point's length where that is more than 1.
    static constexpr double inverseTolerance = 1e-13;

    explicit RadTanThinPrismFisheye(const std::array<double, 12>& parameters);
    std::array<double, 12> parameters() const { return p_; }

    // The radius of the valid region in (a, b), at most pi; NaN for non-finite parameters.
    double validAngle() const { return validAngle_; }

    template <class M>
    ORBITVIEW_LENS_INLINE void forward(typename M::V x, typename M::V y, typename M::V z,
                                       typename M::V& xd, typename M::V& yd) const {
        forwardOver<M>(*this, x, y, z, xd, yd);
    }
    // The same over t, this lens or its p_ in another number type (the Jacobians').
    template <class M, class Terms>
    ORBITVIEW_LENS_INLINE static void forwardOver(const Terms& t, typename M::V x, typename M::V y,
                                                  typename M::V z, typename M::V& xd,
                                                  typename M::V& yd) {
        typename M::V a, b;
        equidistantPoint<M>(x, y, z, a, b);
        distortEquidistantOver<M>(t, a, b, xd, yd);
    }
    template <class M>
    ORBITVIEW_LENS_INLINE void distortEquidistant(typename M::V a, typename M::V b,
                                                  typename M::V& xd, typename M::V& yd) const {
        distortEquidistantOver<M>(*this, a, b, xd, yd);
    }
    template <class M, class Terms>
    ORBITVIEW_LENS_INLINE static void distortEquidistantOver(const Terms& t, typename M::V a,
                                                             typename M::V b, typename M::V& xd,
                                                             typename M::V& yd) {
        using V = typename M::V;
        const auto& p = t.p_;
        const V u = a * a + b * b;
        const V g = 1.0 + u * (p[0] + u * (p[1] + u * (p[2] + u * (p[3] + u * (p[4] + u * p[5])))));
        tangentialAndPrismOver<M>(t, g * a, g * b, xd, yd);
    }
    // (m, n) -> (xd, yd).
    template <class M>
    ORBITVIEW_LENS_INLINE void tangentialAndPrism(typename M::V m, typename M::V n,
                                                  typename M::V& xd, typename M::V& yd) const {
        tangentialAndPrismOver<M>(*this, m, n, xd, yd);
    }
    template <class M, class Terms>
    ORBITVIEW_LENS_INLINE static void tangentialAndPrismOver(const Terms& t, typename M::V m,
                                                             typename M::V n, typename M::V& xd,
                                                             typename M::V& yd) {
        using V = typename M::V;
        const auto& p = t.p_;
        const V s = m * m + n * n;
        const V mn2 = 2.0 * m * n;
        xd = m + p[7] * mn2 + p[6] * (s + 2.0 * m * m) + s * (p[8] + p[9] * s);
        yd = n + p[6] * mn2 + p[7] * (s + 2.0 * n * n) + s * (p[10] + p[11] * s);
    }
    NormalisedPoint distortEquidistant(NormalisedPoint equidistant) const;

    NormalisedPoint project(const Vec3& cameraPoint) const;
    // Within validAngle() of the axis, whatever the sign of Z.
    bool inView(const Vec3& cameraPoint) const;
    LensDirection unproject(NormalisedPoint distorted) const;
    // The equidistant point of a distorted point inside the valid region, valid as unproject.
    UndistortedPoint undistortEquidistant(NormalisedPoint distorted) const;

  private:
    bool hasTangentialOrPrism() const;
    friend struct RadTanThinPrismFisheyeMap;

    std::array<double, 12> p_;
    double validAngle_;
    // Where the radial map takes validAngle(): the radius in (m, n) of the valid region.
    double scaledRadius_;
};

using RadTanThinPrismFisheyeCamera = LensCamera<RadTanThinPrismFisheye>;

}  // namespace orbitview
