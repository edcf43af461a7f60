#pragma once

#include <orbitview/camera/Camera.h>
#include <orbitview/camera/lens/DistortedPinhole.h>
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

template <class AnyCamera>
ReferenceRaster referenceRaster(const AnyCamera& camera, int width, int height,
                                const std::vector<Vec3>& points, double tolerance = 0.0) {
    const std::size_t pixels = static_cast<std::size_t>(width) * height;
    ReferenceRaster r{std::vector<double>(pixels, std::numeric_limits<double>::infinity()),
                      std::vector<std::int64_t>(pixels, -1), std::vector<bool>(points.size())};
    std::vector<long> pixelOf(points.size(), -1);
    for (std::size_t i = 0; i < points.size(); ++i) {
        const ImagePoint p = camera.project(points[i]);
        if (!plainlyInView(camera, points[i], p.depth)) continue;
        if (!(p.x >= 0 && p.x < width && p.y >= 0 && p.y < height)) continue;
        pixelOf[i] =
            static_cast<long>(std::floor(p.y)) * width + static_cast<long>(std::floor(p.x));
        if (p.depth < r.depth[pixelOf[i]]) {
            r.depth[pixelOf[i]] = p.depth;
            r.index[pixelOf[i]] = static_cast<std::int64_t>(i);
        }
    }
    for (std::size_t i = 0; i < points.size(); ++i) {
        r.visible[i] = pixelOf[i] >= 0 &&
                       camera.project(points[i]).depth <= r.depth[pixelOf[i]] * (1 + tolerance);
    }
    return r;
}

}  // namespace orbitview::testing
