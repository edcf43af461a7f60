#pragma once

#include <orbitview/geometry/Vec3.h>

namespace orbitview {

// A point in normalised camera coordinates: (X / Z, Y / Z) of a point (X, Y, Z) in the
// camera's frame, where the camera looks along +Z and y grows downward in the image. A lens
// takes the camera's points to distorted normalised points, which K takes to pixels.
struct NormalisedPoint {
    double x;
    double y;
};

// The result of inverting a lens. When valid is true, (x, y) is the undistorted normalised
// point that the lens takes to the given point, to a residual of at most the lens's
// inverseTolerance, inside the lens's valid region. When valid is false, no such point was
// found: x and y are then NaN, so that a caller who ignores the flag gets NaN rather than a
// wrong point.
struct UndistortedPoint {
    double x;
    double y;
    bool valid;
};

// The direction in the camera's frame that a lens sees at a distorted normalised point: what
// undistort gives, also for lenses that see at or beyond 90 degrees from the optical axis,
// where no undistorted normalised point exists. When valid is false every component is NaN.
struct LensDirection {
    Vec3 direction;
    bool valid;
};

// The derivative of a lens distortion at a point: row-major, dxd/dx, dxd/dy, dyd/dx, dyd/dy,
// where (xd, yd) is the distorted point and (x, y) the undistorted one.
struct DistortionJacobian {
    double xx;
    double xy;
    double yx;
    double yy;

    double determinant() const { return xx * yy - xy * yx; }
};

}  // namespace orbitview
