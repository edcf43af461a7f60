#pragma once

#include <orbitview/camera/lens/LensArithmetic.h>
#include <orbitview/camera/lens/LensCamera.h>
#include <orbitview/camera/lens/LensPoints.h>
#include <orbitview/geometry/Vec3.h>

#include <array>
#include <limits>
#include <string_view>

namespace orbitview {

// The division lens model with one coefficient k. A camera-frame point (X, Y, Z), with
// rho = sqrt(X^2 + Y^2), goes to
//
//   D = Z^2 - 4 k rho^2,   s = 2 / (Z + sqrt(D)),   (xd, yd) = s (X, Y)
//
// and has no image (NaN) where D < 0. Its inverse is closed: the distorted point m is seen
// along (m, 1 + k |m|^2). The forward map solves k rho^2 s^2 - Z s + 1 = 0 for the root that
// tends to 1 / Z as k -> 0; it is computed as sqrt(D) = sqrt(|Z| - c rho) sqrt(|Z| + c rho) for
// k >= 0 and sqrt(D) = |(Z, c rho)| for k < 0, with c = 2 sqrt(|k|) rounded once, and behind the
// eye's plane (Z <= 0) as s = (sqrt(D) - Z) / (-2 k rho^2), the same root without cancellation.
//
// The valid region, where the lens is one to one:
//   k > 0:  Z > 0 and Z >= c rho, i.e. within validAngle() = atan(1 / (2 sqrt(k))) of the axis;
//           its image is the disc |m| <= 1 / sqrt(k). A distorted point beyond that disc has
//           the preimage of the point inverted in the circle, which the forward map does not
//           give back: it is not invertible. A point behind the eye's plane with D >= 0 still
//           gets the model's (mirrored) pixel but is not in view.
//   k = 0:  the pinhole, Z > 0.
//   k < 0:  every direction but straight behind the camera (validAngle() = pi, the axis behind
//           excluded). Directions at or past 90 degrees are the distorted points with
//           1 + k |m|^2 <= 0.
// In view (inView) means inside that region; a point outside it still gets the model's pixel,
// or NaN where it has none. Non-finite k sees nothing.
class Division {
  public:
    static constexpr std::string_view description =
        "Division lens: distorted point m seen along (m, 1 + k |m|^2)";
    static constexpr std::array<std::string_view, 1> parameterNames{"k"};

    explicit Division(const std::array<double, 1>& parameters);
    std::array<double, 1> parameters() const { return {k_}; }

    // The largest angle from the optical axis in view, in radians (see above); NaN for
    // non-finite k.
    double validAngle() const { return validAngle_; }

    template <class M>
    ORBITVIEW_LENS_INLINE void forward(typename M::V x, typename M::V y, typename M::V z,
                                       typename M::V& xd, typename M::V& yd) const {
        forwardOver<M>(*this, x, y, z, xd, yd);
    }
    // The same over t, this lens or its k_, c_ and minusTwoK_ in another number type (the
    // Jacobians').
    template <class M, class Terms>
    ORBITVIEW_LENS_INLINE static void forwardOver(const Terms& t, typename M::V x, typename M::V y,
                                                  typename M::V z, typename M::V& xd,
                                                  typename M::V& yd) {
        forwardRest<M>(t, x, y, z, forwardFirst<M>(t, x, y, z), xd, yd);
    }
    // The same in two parts (see TwoPartForward): rho, then the distorted point from it.
    template <class M, class Terms>
    ORBITVIEW_LENS_INLINE static typename M::V forwardFirst(const Terms& /*t*/, typename M::V x,
                                                            typename M::V y, typename M::V /*z*/) {
        return M::norm(x, y);
    }
    template <class M, class Terms>
    ORBITVIEW_LENS_INLINE static void forwardRest(const Terms& t, typename M::V x, typename M::V y,
                                                  typename M::V z, typename M::V rho,
                                                  typename M::V& xd, typename M::V& yd) {
        using V = typename M::V;
        constexpr double nan = std::numeric_limits<double>::quiet_NaN();
        const V q = t.c_ * rho;
        V root;
        if (t.k_ >= 0.0) {
            const V az = M::abs(z);
            root = M::sqrt(az - q) * M::sqrt(az + q);
        } else {
            root = M::norm(z, q);
        }
        const V front = 2.0 / (z + root);
        // On the axis the image is the principal point in front and none behind. Behind the
        // eye's plane (or NaN) only where a lane is: where none is, the choices below are those
        // of z > 0 everywhere, and the quotient behind is never chosen.
        V s;
        if (M::any(z <= 0.0) || M::any(z != z)) {
            const V behind = (root - z) / ((t.minusTwoK_ * rho) * rho);
            const V onAxis = M::select(z > 0.0, M::splat(1.0), M::splat(nan));
            s = M::select(rho > 0.0, M::select(z > 0.0, front, behind), onAxis);
        } else {
            s = M::select(rho > 0.0, front, M::splat(1.0));
        }
        xd = s * x;
        yd = s * y;
    }

    NormalisedPoint project(const Vec3& cameraPoint) const;
    bool inView(const Vec3& cameraPoint) const;
    // The direction (m, 1 + k |m|^2), left as it is where its z is positive and made a unit
    // vector elsewhere; not valid beyond the disc for k > 0 or for a non-finite point.
    LensDirection unproject(NormalisedPoint distorted) const;

  private:
    double k_;
    double c_;          // 2 sqrt(|k|)
    double minusTwoK_;  // -2 k
    double validAngle_;
};

// A camera with the division lens; see Division for the directions it sees.
using DivisionCamera = LensCamera<Division>;

}  // namespace orbitview
