#pragma once

#include <orbitview/camera/Camera.h>
#include <orbitview/camera/lens/LensCamera.h>
#include <orbitview/camera/lens/Lenses.h>
#include <orbitview/camera/undistort/detail/InViewBounds.h>

#include <cstddef>
#include <limits>

namespace orbitview::detail {

// The point handed from one camera to another for image point (x, y): the ray at parameter 1;
// false where the camera has no ray there.
// For a camera without a lens that is its image plane's point, origin + x u + y v, which
// unproject's ray reaches at parameter 1.
inline bool rayPoint(const Camera& camera, double x, double y, Vec3& point) {
    point = (camera.origin + camera.u * x) + camera.v * y;
    // isFinite without a branch: v - v is 0 for a finite v, NaN otherwise.
    const bool finite =
        ((point.x - point.x) == 0.0) & ((point.y - point.y) == 0.0) & ((point.z - point.z) == 0.0);
    return camera.perspective & finite;
}

template <class Lens>
bool rayPoint(const LensCamera<Lens>& camera, double x, double y, Vec3& point) {
    const PixelRay ray = camera.unproject(x, y);
    point = ray.ray.origin + ray.ray.direction;
    return ray.valid && isFinite(point);
}

// The batch projection of `count` points into x and y, and depth where the camera's test of
// what it sees needs it (depth: scratch of count values).
inline void projectPoints(const Camera& camera, const Vec3* points, std::size_t count, double* x,
                          double* y, double* depth) {
    camera.project({points, count}, ImagePoints{{x, count}, {y, count}, {depth, count}, {}});
}
template <class Lens>
void projectPoints(const LensCamera<Lens>& camera, const Vec3* points, std::size_t count, double* x,
                   double* y, double*) {
    camera.project({points, count}, ImagePoints{{x, count}, {y, count}, {}, {}});
}

inline std::int32_t widthOf(const Camera& camera) { return camera.width; }
template <class Lens>
std::int32_t widthOf(const LensCamera<Lens>& camera) {
    return camera.width();
}
inline std::int32_t heightOf(const Camera& camera) { return camera.height; }
template <class Lens>
std::int32_t heightOf(const LensCamera<Lens>& camera) {
    return camera.height();
}

}  // namespace orbitview::detail
