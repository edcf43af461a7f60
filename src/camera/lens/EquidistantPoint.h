#pragma once

#include <orbitview/camera/lens/LensArithmetic.h>

#include <limits>

namespace orbitview {

// A camera-frame point (X, Y, Z) at the angle theta = atan2(r, Z) from the axis,
// r = sqrt(X^2 + Y^2), has the equidistant point (a, b) = (X, Y) theta / r, whose length is
// theta, also past 90 degrees: what the lenses that distort the equidistant point start from.
// It is taken through the library's atan2 and norm (M's), as the fisheye lens takes its
// angle, so that every build gives the same bits. On the axis in front it is (0, 0) (the limit
// theta / r -> 1 / z leaves x and y as they are); straight behind there is none (NaN).
template <class M>
ORBITVIEW_LENS_INLINE void equidistantPoint(typename M::V x, typename M::V y, typename M::V z,
                                            typename M::V& a, typename M::V& b) {
    using V = typename M::V;
    const V r = M::norm(x, y);
    const V theta = M::atan2(r, z);
    const V onAxis =
        M::select(z > 0.0, M::splat(1.0), M::splat(std::numeric_limits<double>::quiet_NaN()));
    const V scale = M::select(r > 0.0, theta / r, onAxis);
    a = scale * x;
    b = scale * y;
}

}  // namespace orbitview
