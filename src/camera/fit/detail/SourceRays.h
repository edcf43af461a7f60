#pragma once

#include <orbitview/camera/ImagePoint.h>
#include <orbitview/camera/interop/Pinhole.h>
#include <orbitview/camera/lens/CameraSize.h>
#include <orbitview/camera/lens/Lenses.h>
#include <orbitview/geometry/Vec3.h>

#include <optional>
#include <span>

namespace orbitview::detail {

// Whether the camera has a centre: a parallel Camera has none, every camera with a lens has.
bool isCentral(const AnyCamera& camera);

// The pose (and K) of a central camera: a lens camera's pinhole, a Camera's toPinhole.
Pinhole poseOf(const AnyCamera& camera);

// A world point on the ray of each image point (x[i], y[i]), origin + direction (for a lens
// camera at unit depth in front, or one unit along a direction at or past 90 degrees), or
// nothing where the camera has no ray. As many as every span holds.
void rayPoints(const AnyCamera& camera, std::span<const double> x, std::span<const double> y,
               std::span<std::optional<Vec3>> out);

// Whether the world point is within the angle from the optical axis of the pose whose cosine is
// cosLimit (-1 for every direction).
bool withinAngle(const Pinhole& pose, const Vec3& point, double cosLimit);

// The cosine of a field angle in radians, -1 at or beyond pi (and for NaN).
double cosineLimit(double maxFieldAngle);

// The camera's pixel of a world point where it sees the point (a lens camera's inView, a
// Camera's positive depth) and the pixel is finite; nothing elsewhere.
std::optional<ImagePoint> seenPixel(const AnyCamera& camera, const Vec3& point);

}  // namespace orbitview::detail
