#pragma once

#include <orbitview/camera/Camera.h>

#include <array>
#include <cstdint>

namespace orbitview {

// Three rows of a 3x4 matrix acting on the column (X, 1) of a world point X.
using ProjectionRows = std::array<std::array<double, 4>, 3>;

// The columns of the inverse of the left 3x3 block of a ProjectionRows, each
// formed as a cross product of two rows times the reciprocal of the
// determinant: a block whose determinant is zero gives infinities or NaN.
struct InverseColumns {
    Vec3 c0, c1, c2;
};

InverseColumns inverseColumns(const Vec3& row0, const Vec3& row1, const Vec3& row2);
InverseColumns inverseColumns(const ProjectionRows& rows);

// The point where all three rows give zero.
Vec3 rootOf(const ProjectionRows& rows);

// The central camera through eye whose homogeneous image coordinates (xh, yh, wh)
// are M (X - eye), M having the columns of inverse as its inverse and forward as
// its last row: in front of the eye where wh > 0, the image plane where wh = 1.
Camera centralCameraFromInverse(const Vec3& eye, const InverseColumns& inverse, const Vec3& forward,
                                std::int32_t width, std::int32_t height);

// The parallel camera whose image coordinates are rows 0 and 1 times (X, 1).
// Row 2 gives a third coordinate that grows away from the viewer: its zero is
// the image plane, and w is the unit direction of projection toward the viewer.
Camera parallelCameraFromProjection(const ProjectionRows& rows, std::int32_t width,
                                    std::int32_t height);

}  // namespace orbitview
