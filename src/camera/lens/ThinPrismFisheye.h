#pragma once

#include <orbitview/camera/lens/EquidistantPoint.h>
#include <orbitview/camera/lens/LensArithmetic.h>
#include <orbitview/camera/lens/LensCamera.h>
#include <orbitview/camera/lens/LensPoints.h>
#include <orbitview/geometry/Vec3.h>

#include <array>
#include <string_view>

namespace orbitview {

// A fisheye lens with tangential and thin prism terms on the equidistant point. A
// camera-frame point (X, Y, Z) at the angle theta = atan2(r, Z) from the axis,
// r = sqrt(X^2 + Y^2), has the equidistant point (a, b) = (X, Y) theta / r, of length theta
// (also past 90 degrees; on the axis in front it is (0, 0), straight behind there is none),
// and with rho^2 = a^2 + b^2 goes to
//
//   g = 1 + k1 rho^2 + k2 rho^4 + k3 rho^6 + k4 rho^8
//   xd = a g + 2 p1 a b + p2 (rho^2 + 2 a^2) + sx1 rho^2
//   yd = b g + 2 p2 a b + p1 (rho^2 + 2 b^2) + sy1 rho^2
//
// which K takes to pixels. theta and r come from the library's own atan2 and norm, so that
// every build gives the same bits.
//
// The valid region is the disk |(a, b)| <= validAngle(), which is the angle from the axis up
// to which the lens sees: where the radial map rho -> rho g first stops increasing (or pi),
// and, with tangential or prism terms, no farther than the largest disk on which the
// Jacobian's determinant of (a, b) -> (xd, yd) stays positive, proved circle by circle as
// for Distortion (see docs/camera.md). unproject finds the preimage of every distorted point
// of the region, and only ever returns points of it.
class ThinPrismFisheye {
  public:
    static constexpr std::string_view description =
        "fisheye lens with radial, tangential and thin prism terms on the equidistant point";
    static constexpr std::array<std::string_view, 8> parameterNames{"k1", "k2", "p1",  "p2",
                                                                    "k3", "k4", "sx1", "sy1"};
    // The largest residual |distorted point of the result - given point| of a valid inverse,
    // relative to the given point's length where that is more than 1.
    static constexpr double inverseTolerance = 1e-13;

    explicit ThinPrismFisheye(const std::array<double, 8>& parameters);
    std::array<double, 8> parameters() const;

    // The radius of the valid region, an angle from the axis: at most pi, NaN for non-finite
    // parameters.
    double validAngle() const { return validAngle_; }

    template <class M>
    ORBITVIEW_LENS_INLINE void forward(typename M::V x, typename M::V y, typename M::V z,
                                       typename M::V& xd, typename M::V& yd) const {
        forwardOver<M>(*this, x, y, z, xd, yd);
    }
    // The same over t, this lens or its k1_ .. sy1_ in another number type (the Jacobians').
    template <class M, class Terms>
    ORBITVIEW_LENS_INLINE static void forwardOver(const Terms& t, typename M::V x, typename M::V y,
                                                  typename M::V z, typename M::V& xd,
                                                  typename M::V& yd) {
        typename M::V a, b;
        equidistantPoint<M>(x, y, z, a, b);
        distortEquidistantOver<M>(t, a, b, xd, yd);
    }
    // The distortion of the equidistant point.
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
        const V s = a * a + b * b;
        const V g = 1.0 + s * (t.k1_ + s * (t.k2_ + s * (t.k3_ + s * t.k4_)));
        const V ab2 = 2.0 * a * b;
        xd = a * g + t.p1_ * ab2 + t.p2_ * (s + 2.0 * a * a) + t.sx1_ * s;
        yd = b * g + t.p2_ * ab2 + t.p1_ * (s + 2.0 * b * b) + t.sy1_ * s;
    }
    NormalisedPoint distortEquidistant(NormalisedPoint equidistant) const;
    DistortionJacobian jacobian(NormalisedPoint equidistant) const;

    NormalisedPoint project(const Vec3& cameraPoint) const;
    // Within validAngle() of the axis, whatever the sign of Z.
    bool inView(const Vec3& cameraPoint) const;
    LensDirection unproject(NormalisedPoint distorted) const;
    // The equidistant point of a distorted point inside the valid region, valid as unproject.
    UndistortedPoint undistortEquidistant(NormalisedPoint distorted) const;

  private:
    bool hasTangentialOrPrism() const;
    // A bound on the Jacobian's norm within radius rho.
    double slopeBound(double rho) const;
    friend struct ThinPrismFisheyeMap;

    double k1_, k2_, p1_, p2_, k3_, k4_, sx1_, sy1_;
    double validAngle_;
};

using ThinPrismFisheyeCamera = LensCamera<ThinPrismFisheye>;

}  // namespace orbitview
