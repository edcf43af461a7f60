#pragma once

namespace orbitview {

// The result of inverting a lens distortion. When valid is true, (x, y) is the undistorted
// normalised point that the distortion takes to the given point, to a residual of at most
// Distortion::inverseTolerance, inside the distortion's valid radius. When valid is false,
// no such point was found: x and y are then NaN, so that a caller who ignores the flag
// gets NaN rather than a wrong point.
struct UndistortedPoint {
    double x;
    double y;
    bool valid;
};

}  // namespace orbitview
