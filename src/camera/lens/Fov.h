#pragma once

#include <orbitview/camera/lens/LensArithmetic.h>
#include <orbitview/camera/lens/LensCamera.h>
#include <orbitview/camera/lens/LensPoints.h>
#include <orbitview/geometry/Vec3.h>

#include <array>
#include <limits>
#include <string_view>

namespace orbitview {

// The field-of-view lens model with one parameter omega. In front of the camera the
// normalised point (u, v) = (X, Y) / Z at radius r goes to
//
//   rd = atan(2 r tan(omega / 2)) / omega,   (xd, yd) = (u, v) rd / r,
//
// which is computed, for every direction, from the angle
//   phi = atan2(2 tan(omega / 2) |(X, Y)|, Z),   rd = phi / omega,   (xd, yd) = (X, Y) rd / |(X,
//   Y)|:
// the same in front, and the model's continuation past 90 degrees. The model depends on |omega|
// only, which is what is used. tan(omega / 2) is computed once, in the constructor, as
// sin / cos from their Taylor series with a fixed number of terms (no C library call), so that
// every platform gives the same bits. Where phi < 2^-400, phi = 2 tan(omega / 2) |(X, Y)| / Z to
// the last bit, and the scale is taken as (2 tan(omega / 2) / omega) / Z, so that a tiny or
// subnormal omega loses nothing to underflow. omega = 0 is the pinhole itself, (X, Y) / Z for Z >
// 0; as omega -> 0 the model tends to it.
//
// The valid region: for 0 < |omega| < pi, every direction but straight behind the camera
// (validAngle() = pi, the axis behind excluded): phi rises from 0 to pi with the angle from the
// axis, and the image is the open disc |m| < pi / |omega|. For omega = 0, Z > 0. In view
// (inView) means inside that region. The inverse is closed: phi = |m| |omega|, seen along
// (m sin(phi) / (|m| 2 tan(omega / 2)), cos(phi)), i.e. r = tan(rd omega) / (2 tan(omega / 2))
// in front; it calls std::sin and std::cos, so its last bits may differ between C libraries
// (only the forward map is reproducible bit for bit). Points on or beyond the disc's edge are
// not invertible. |omega| >= pi or a non-finite omega sees nothing and gives NaN.
class Fov {
  public:
    static constexpr std::string_view description =
        "Field-of-view lens: radius atan(2 r tan(omega / 2)) / omega";
    static constexpr std::array<std::string_view, 1> parameterNames{"omega"};

    explicit Fov(const std::array<double, 1>& parameters);
    std::array<double, 1> parameters() const { return {omega_}; }

    // 2 tan(|omega| / 2), as the forward map uses it (NaN for omega out of range).
    double twiceTanHalfOmega() const { return tau_; }
    // The largest angle from the optical axis in view, in radians; NaN for omega out of range.
    double validAngle() const { return validAngle_; }

    template <class M>
    ORBITVIEW_LENS_INLINE void forward(typename M::V x, typename M::V y, typename M::V z,
                                       typename M::V& xd, typename M::V& yd) const {
        forwardOver<M>(*this, x, y, z, xd, yd);
    }
    // The same over t, this lens or its absOmega_, tau_ and ratio_ in another number type (the
    // Jacobians').
    template <class M, class Terms>
    ORBITVIEW_LENS_INLINE static void forwardOver(const Terms& t, typename M::V x, typename M::V y,
                                                  typename M::V z, typename M::V& xd,
                                                  typename M::V& yd) {
        using V = typename M::V;
        constexpr double nan = std::numeric_limits<double>::quiet_NaN();
        if (t.absOmega_ == 0.0) {
            const V depth = M::select(z > 0.0, z, M::splat(nan));
            xd = x / depth;
            yd = y / depth;
            return;
        }
        const V r = M::norm(x, y);
        const V phi = M::atan2(t.tau_ * r, z);
        // Below 2^-400 atan(q) is q to the last bit: phi / (|omega| r) = (tau / |omega|) / z,
        // which neither underflows for tiny omega nor loses digits.
        V scale = phi / (t.absOmega_ * r);
        if (M::any(phi < 0x1p-400)) scale = M::select(phi < 0x1p-400, t.ratio_ / z, scale);
        // On the axis the image is the principal point in front and none behind.
        const V onAxis = M::select(z > 0.0, M::splat(1.0), M::splat(nan));
        const V chosen = M::select(r > 0.0, scale, onAxis);
        xd = chosen * x;
        yd = chosen * y;
    }

    NormalisedPoint project(const Vec3& cameraPoint) const;
    bool inView(const Vec3& cameraPoint) const;
    // The unit direction above; not valid on or beyond the disc's edge or for a non-finite point.
    LensDirection unproject(NormalisedPoint distorted) const;

  private:
    double omega_;
    double absOmega_;
    double tau_;    // 2 tan(|omega| / 2)
    double ratio_;  // tau / |omega|, 1 for omega = 0
    double validAngle_;
};

// A camera with the field-of-view lens; see Fov for the directions it sees.
using FovCamera = LensCamera<Fov>;

}  // namespace orbitview
