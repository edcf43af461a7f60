#pragma once

#include <orbitview/camera/lens/LensArithmetic.h>
#include <orbitview/camera/lens/LensCamera.h>
#include <orbitview/camera/lens/LensPoints.h>
#include <orbitview/geometry/Vec3.h>

#include <array>
#include <string_view>

namespace orbitview {

// A full-sphere panorama: a camera-frame direction (X, Y, Z) goes to its longitude and latitude
//
//   xd = atan2(X, Z)                  in (-pi, pi], 0 straight ahead, growing to the right
//   yd = atan2(Y, sqrt(X^2 + Z^2))    in [-pi/2, pi/2], growing downward (y down)
//
// in radians, and K takes them to pixels. With fx = w / (2 pi), fy = h / pi, cx = w / 2 - 0.5,
// cy = h / 2 - 0.5 (what a sparse model's EQUIRECTANGULAR camera of w by h gives), the image
// point is x = (longitude / (2 pi) + 0.5) w and y = (0.5 + yd / pi) h: the optical axis at the
// centre, up (-Y) along the top row. There is no image plane: every non-zero finite direction
// is in view, also behind the camera, and the inverse is closed form (a unit direction) for
// every point of the panorama, longitude in [-pi, pi] and latitude in [-pi/2, pi/2]. atan2 and
// the norm are the library's own (LensArithmetic.h), the same bits in every build.
//
// rasterise by its default depth, z, draws only the points in front of the camera's plane (the
// half of the sphere with |longitude| < 90 degrees), the nearest by z winning each pixel, and
// leaves the rest of the panorama empty; by RasterDepth::range it draws the whole sphere, the
// nearest to the eye winning.
class Equirectangular {
  public:
    static constexpr std::string_view description =
        "full-sphere equirectangular panorama: longitude atan2(X, Z) and latitude "
        "atan2(Y, sqrt(X^2 + Z^2)), y down; no parameters";
    static constexpr std::array<std::string_view, 0> parameterNames{};

    Equirectangular() = default;
    explicit Equirectangular(const std::array<double, 0>& /*parameters*/) {}
    std::array<double, 0> parameters() const { return {}; }

    template <class M>
    ORBITVIEW_LENS_INLINE void forward(typename M::V x, typename M::V y, typename M::V z,
                                       typename M::V& xd, typename M::V& yd) const {
        xd = M::atan2(x, z);
        yd = M::atan2(y, M::norm(x, z));
    }

    NormalisedPoint project(const Vec3& cameraPoint) const;
    // Any direction that is finite and not zero.
    bool inView(const Vec3& cameraPoint) const;
    // The unit direction of longitude distorted.x and latitude distorted.y; not valid (NaN)
    // outside [-pi, pi] x [-pi/2, pi/2] or for NaN.
    LensDirection unproject(NormalisedPoint distorted) const;
};

using EquirectangularCamera = LensCamera<Equirectangular>;

}  // namespace orbitview
