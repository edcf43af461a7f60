#pragma once

#include <orbitview/camera/lens/LensPoints.h>
#include <orbitview/camera/lens/detail/Equidistant.h>
#include <orbitview/camera/lens/detail/LensDirections.h>
#include <orbitview/camera/lens/detail/LensMath.h>
#include <orbitview/camera/lens/detail/QuietNaN.h>
#include <orbitview/geometry/Vec3.h>

#include <cmath>
#include <limits>

// What the lenses that distort the equidistant point with their own arithmetic share around
// it: a lens with distortEquidistant<M>, validAngle() and undistortEquidistant.
namespace orbitview::detail {
namespace {

template <class Lens>
NormalisedPoint distortEquidistantOne(const Lens& lens, NormalisedPoint e) {
    NormalisedPoint d;
    lens.template distortEquidistant<ScalarMath>(e.x, e.y, d.x, d.y);
    return d;
}

// The equidistant point e found for a distorted point, if it lies in the valid region and the
// lens takes it back to within tolerance of the distorted point; otherwise none.
template <class Lens>
UndistortedPoint acceptedEquidistant(const Lens& lens, NormalisedPoint e, NormalisedPoint distorted,
                                     double tolerance) {
    const NormalisedPoint back = distortEquidistantOne(lens, e);
    // On the edge the radial inverse's radius can grow by a rounding when it scales the point.
    const double edge = lens.validAngle() * (1.0 + 4.0 * std::numeric_limits<double>::epsilon());
    if (!(std::hypot(e.x, e.y) <= edge) ||
        !(std::hypot(back.x - distorted.x, back.y - distorted.y) <= tolerance)) {
        return UndistortedPoint{nan, nan, false};
    }
    return UndistortedPoint{e.x, e.y, true};
}

// The unit direction of a distorted point, through the lens's equidistant inverse.
template <class Lens>
LensDirection unprojectEquidistant(const Lens& lens, NormalisedPoint distorted) {
    const UndistortedPoint e = lens.undistortEquidistant(distorted);
    if (!e.valid) return noDirection();
    return LensDirection{directionOfEquidistant({e.x, e.y}), true};
}

}  // namespace
}  // namespace orbitview::detail
