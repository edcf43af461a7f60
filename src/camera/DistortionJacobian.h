#pragma once

namespace orbitview {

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
