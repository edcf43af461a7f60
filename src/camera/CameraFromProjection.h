#pragma once

#include <orbitview/camera/Camera.h>

#include <array>
#include <cstdint>

namespace orbitview {

// Three rows of a 3x4 matrix acting on the column (X, 1) of a world point X.
using ProjectionRows = std::array<std::array<double, 4>, 3>;

// The point where all three rows give zero. The left 3x3 block must be
// invertible; otherwise the point is not finite.
Vec3 rootOf(const ProjectionRows& rows);

// The central camera through eye whose homogeneous image coordinates are
// (xh, yh, wh) = rows * (X, 1), in front of the eye where wh > 0; its image
// plane is where wh is 1. eye is where the rows vanish: the caller finds it
// from rows without an image offset (translating image coordinates by c adds
// c times the last row, and would cost the eye digits).
Camera centralCameraFromProjection(const ProjectionRows& rows, const Vec3& eye, std::int32_t width,
                                   std::int32_t height);

// The parallel camera whose image coordinates are rows 0 and 1 times (X, 1).
// Row 2 gives a third coordinate that grows away from the viewer: its zero is
// the image plane, and w is the unit direction of projection toward the viewer.
Camera parallelCameraFromProjection(const ProjectionRows& rows, std::int32_t width,
                                    std::int32_t height);

}  // namespace orbitview
