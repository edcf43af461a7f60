#pragma once

#include <orbitview/camera/Camera.h>
#include <orbitview/camera/lens/DistortedPinhole.h>
#include <orbitview/camera/raster/RasterImages.h>
#include <orbitview/geometry/Vec3.h>

#include <array>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <limits>
#include <vector>

namespace orbitview::testing {

// The rasteriser's rule written plainly, one point at a time through the single-point
// projection: the result every build and thread count must give bit for bit.
struct ReferenceRaster {
    std::vector<double> depth;
    std::vector<std::int64_t> index;
    std::vector<bool> visible;
};

inline bool plainlyInView(const Camera&, const Vec3&, double depth) {
    return depth > 0 && std::isfinite(depth);
}

inline bool plainlyInView(const DistortedPinhole& camera, const Vec3& point, double depth) {
    const std::array<double, 9>& r = camera.pinhole().rotation;
    const Vec3& t = camera.pinhole().translation;
    const double xc = r[0] * point.x + r[1] * point.y + r[2] * point.z + t.x;
    const double yc = r[3] * point.x + r[4] * point.y + r[5] * point.z + t.y;
    const double zc = r[6] * point.x + r[7] * point.y + r[8] * point.z + t.z;
    return depth > 0 && std::isfinite(depth) &&
           camera.distortion().withinValidRadius({xc / zc, yc / zc});
}

// Any other lens camera: in front, and where its lens sees the point.
template <class AnyLensCamera>
bool plainlyInView(const AnyLensCamera& camera, const Vec3& point, double depth) {
    return depth > 0 && std::isfinite(depth) && camera.inView(point);
}

// |offset| as sqrt(x^2 + y^2) and then with z: the rasteriser's norm wherever no square
// overflows or underflows.
inline double plainNorm(double x, double y, double z) {
    const double xy = std::sqrt(x * x + y * y);
    return std::sqrt(xy * xy + z * z);
}

// The distance from the eye; parallel projection has none, and keeps its depth.
inline double plainRange(const Camera& camera, const Vec3& point, double depth) {
    if (!camera.perspective) return depth;
    return plainNorm(point.x - camera.eye.x, point.y - camera.eye.y, point.z - camera.eye.z);
}

template <class AnyLensCamera>
double plainRange(const AnyLensCamera& camera, const Vec3& point, double /*depth*/) {
    const std::array<double, 9>& r = camera.pinhole().rotation;
    const Vec3& t = camera.pinhole().translation;
    return plainNorm(r[0] * point.x + r[1] * point.y + r[2] * point.z + t.x,
                     r[3] * point.x + r[4] * point.y + r[5] * point.z + t.y,
                     r[6] * point.x + r[7] * point.y + r[8] * point.z + t.z);
}

// Under range a lens camera draws what its lens sees, whatever z; Camera keeps z > 0.
inline bool plainlyInRangeView(const Camera& camera, const Vec3& point, double depth) {
    return plainlyInView(camera, point, depth);
}

template <class AnyLensCamera>
bool plainlyInRangeView(const AnyLensCamera& camera, const Vec3& point, double /*depth*/) {
    return camera.inView(point);
}

// A point's depth under the measure, and whether it is in view; NaN for out of view.
template <class AnyCamera>
double plainDepth(const AnyCamera& camera, const Vec3& point, RasterDepth measure) {
    const double z = camera.project(point).depth;
    if (measure == RasterDepth::z) {
        return plainlyInView(camera, point, z) ? z : std::numeric_limits<double>::quiet_NaN();
    }
    const double range = plainRange(camera, point, z);
    const bool in = plainlyInRangeView(camera, point, z) && range > 0 && std::isfinite(range);
    return in ? range : std::numeric_limits<double>::quiet_NaN();
}

template <class AnyCamera>
ReferenceRaster referenceRaster(const AnyCamera& camera, int width, int height,
                                const std::vector<Vec3>& points, double tolerance = 0.0,
                                RasterDepth measure = RasterDepth::z) {
    const std::size_t pixels = static_cast<std::size_t>(width) * height;
    ReferenceRaster r{std::vector<double>(pixels, std::numeric_limits<double>::infinity()),
                      std::vector<std::int64_t>(pixels, -1), std::vector<bool>(points.size())};
    std::vector<long> pixelOf(points.size(), -1);
    std::vector<double> depthOf(points.size());
    for (std::size_t i = 0; i < points.size(); ++i) {
        const ImagePoint p = camera.project(points[i]);
        depthOf[i] = plainDepth(camera, points[i], measure);
        if (std::isnan(depthOf[i])) continue;
        if (!(p.x >= 0 && p.x < width && p.y >= 0 && p.y < height)) continue;
        pixelOf[i] =
            static_cast<long>(std::floor(p.y)) * width + static_cast<long>(std::floor(p.x));
        if (depthOf[i] < r.depth[pixelOf[i]]) {
            r.depth[pixelOf[i]] = depthOf[i];
            r.index[pixelOf[i]] = static_cast<std::int64_t>(i);
        }
    }
    for (std::size_t i = 0; i < points.size(); ++i) {
        r.visible[i] = pixelOf[i] >= 0 && depthOf[i] <= r.depth[pixelOf[i]] * (1 + tolerance);
    }
    return r;
}

}  // namespace orbitview::testing
