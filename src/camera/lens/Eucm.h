#pragma once

#include <orbitview/camera/lens/LensArithmetic.h>
#include <orbitview/camera/lens/LensCamera.h>
#include <orbitview/camera/lens/LensPoints.h>
#include <orbitview/geometry/Vec3.h>

#include <array>
#include <limits>
#include <string_view>

namespace orbitview {

// The enhanced unified camera model, for 0 <= alpha <= 1 and beta > 0. A camera-frame point
// (X, Y, Z) goes to
//
//   rho = sqrt(beta (X^2 + Y^2) + Z^2),   d = alpha rho + (1 - alpha) Z,   (xd, yd) = (X, Y) / d
//
// and has no image (NaN) where d <= 0. rho is computed as |(sqrt(beta) |(X, Y)|, Z)|, with
// sqrt(beta) rounded once, so that no square overflows; for Z < 0, d is computed in a form free
// of cancellation (see forward).
//
// The valid region, where d > 0 and the lens is one to one, is Z > -w rho with
// w = alpha / (1 - alpha) for alpha <= 1/2 (there it is exactly d > 0; at the edge the image
// goes to infinity), and Z >= -w rho with w = (1 - alpha) / alpha for alpha > 1/2 (there the
// image folds over at the edge, the circle |m|^2 = 1 / (beta (2 alpha - 1))). For every
// 0 < alpha < 1 it reaches past 90 degrees: validAngle() is the angle of its edge. alpha = 0 is
// the pinhole (Z > 0); alpha = 1 sees up to 90 degrees, the edge included.
//
// The inverse is the model's algebraic one: the distorted point m = (x, y) is seen along
// (x, y, z) with, for r^2 = |m|^2 and Q = 1 - (2 alpha - 1) beta r^2,
//   z = (Q - (1 - alpha)^2 beta r^2) / (alpha sqrt(Q) + 1 - alpha),
// the root of alpha rho + (1 - alpha) z = 1 with rho >= 0; it needs Q >= 0, so for alpha > 1/2
// points beyond the circle are not invertible.
//
// In view (inView) means inside the valid region; a point outside it still gets the model's
// pixel where d > 0. Parameters outside their range (or not finite) see nothing and give NaN.
class Eucm {
  public:
    static constexpr std::string_view description =
        "Enhanced unified camera model: (X, Y) / (alpha rho + (1 - alpha) Z), "
        "rho = sqrt(beta (X^2 + Y^2) + Z^2)";
    static constexpr std::array<std::string_view, 2> parameterNames{"alpha", "beta"};

    explicit Eucm(const std::array<double, 2>& parameters);
    std::array<double, 2> parameters() const { return {alpha_, beta_}; }

    // The largest angle from the optical axis in view, in radians; NaN for parameters out of
    // range.
    double validAngle() const { return validAngle_; }

    template <class M>
    ORBITVIEW_LENS_INLINE void forward(typename M::V x, typename M::V y, typename M::V z,
                                       typename M::V& xd, typename M::V& yd) const {
        forwardOver<M>(*this, x, y, z, xd, yd);
    }
    // The same over t, this lens or its alpha_, sqrtBeta_, oneMinusAlpha_ and twoAlphaMinusOne_ in
    // another number type (the Jacobians').
    template <class M, class Terms>
    ORBITVIEW_LENS_INLINE static void forwardOver(const Terms& t, typename M::V x, typename M::V y,
                                                  typename M::V z, typename M::V& xd,
                                                  typename M::V& yd) {
        forwardRest<M>(t, x, y, z, forwardFirst<M>(t, x, y, z), xd, yd);
    }
    // The same in two parts (see TwoPartForward): sqrt(beta) |(X, Y)|, then the distorted point
    // from it.
    template <class M, class Terms>
    ORBITVIEW_LENS_INLINE static typename M::V forwardFirst(const Terms& t, typename M::V x,
                                                            typename M::V y, typename M::V /*z*/) {
        return t.sqrtBeta_ * M::norm(x, y);
    }
    template <class M, class Terms>
    ORBITVIEW_LENS_INLINE static void forwardRest(const Terms& t, typename M::V x, typename M::V y,
                                                  typename M::V z, typename M::V a,
                                                  typename M::V& xd, typename M::V& yd) {
        using V = typename M::V;
        constexpr double nan = std::numeric_limits<double>::quiet_NaN();
        const V rho = M::norm(a, z);
        // Behind the eye's plane alpha rho and (1 - alpha) Z cancel: there d is taken as
        // (alpha^2 a^2 + (2 alpha - 1) Z^2) / (alpha rho - (1 - alpha) Z), a = sqrt(beta) |(X, Y)|,
        // with numerator and denominator divided by rho so that nothing overflows.
        const V front = t.alpha_ * rho + t.oneMinusAlpha_ * z;
        // Only where a lane is behind: the quotient is never chosen elsewhere.
        V d = front;
        if (M::any(z < 0.0)) {
            const V zr = z / rho;
            const V alphaA = t.alpha_ * a;
            const V behind = (alphaA * (alphaA / rho) + t.twoAlphaMinusOne_ * (z * zr)) /
                             (t.alpha_ - t.oneMinusAlpha_ * zr);
            d = M::select(z < 0.0, behind, front);
        }
        const V scale = M::select(d > 0.0, 1.0 / d, M::splat(nan));
        xd = scale * x;
        yd = scale * y;
    }

    NormalisedPoint project(const Vec3& cameraPoint) const;
    bool inView(const Vec3& cameraPoint) const;
    // The direction (x, y, z) above, made a unit vector; not valid beyond the circle for
    // alpha > 1/2, for a non-finite point or for parameters out of range.
    LensDirection unproject(NormalisedPoint distorted) const;

  private:
    double alpha_;
    double beta_;
    double sqrtBeta_;
    double oneMinusAlpha_;
    double twoAlphaMinusOne_;
    double edge_;  // w: in view where Z + w rho > 0 (>= 0 for alpha > 1/2, see inView)
    double validAngle_;
};

// A camera with the enhanced unified model's lens; see Eucm for the directions it sees.
using EucmCamera = LensCamera<Eucm>;

}  // namespace orbitview
