#pragma once

#include <orbitview/camera/lens/LensPoints.h>
#include <orbitview/camera/lens/detail/QuietNaN.h>
#include <orbitview/geometry/Vec3.h>

#include <cmath>

// The rays that the lenses' inverses answer.
namespace orbitview::detail {

inline LensDirection noDirection() { return LensDirection{Vec3(nan, nan, nan), false}; }

// Whether a distorted point can have a ray at all: both its coordinates finite.
inline bool finitePoint(NormalisedPoint m) { return std::isfinite(m.x) && std::isfinite(m.y); }

// The unit vector along d; none where d's length is not finite and positive.
inline LensDirection unitDirection(const Vec3& d) {
    const double length = std::hypot(d.x, d.y, d.z);
    if (!std::isfinite(length) || !(length > 0.0)) return noDirection();
    return LensDirection{Vec3(d.x / length, d.y / length, d.z / length), true};
}

}  // namespace orbitview::detail
