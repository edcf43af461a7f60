#include <orbitview/camera/DistortedPinhole.h>

#include <algorithm>
#include <limits>

namespace orbitview {

namespace {

Vec3 rotationRow(const std::array<double, 9>& r, int row) {
    return Vec3(r[3 * row], r[3 * row + 1], r[3 * row + 2]);
}

std::size_t smallest(std::size_t a, std::size_t b, std::size_t c) { return std::min({a, b, c}); }

}  // namespace

DistortedPinhole::DistortedPinhole(const Pinhole& pinhole, const Distortion& distortion,
                                   std::int32_t width, std::int32_t height)
    : pinhole_(pinhole),
      distortion_(distortion),
      camera_(cameraFromPinhole(pinhole, width, height)) {}

ImagePoint DistortedPinhole::project(const Vec3& point) const {
    const std::array<double, 9>& r = pinhole_.rotation;
    const Vec3& t = pinhole_.translation;
    const double xc = rotationRow(r, 0).dot(point) + t.x;
    const double yc = rotationRow(r, 1).dot(point) + t.y;
    const double zc = rotationRow(r, 2).dot(point) + t.z;
    const NormalisedPoint d = distortion_.distort({xc / zc, yc / zc});
    const PinholeIntrinsics& k = pinhole_.intrinsics;
    const ImagePoint undistorted = camera_.project(point);
    return ImagePoint{((k.fx * d.x + k.skew * d.y) + k.cx) + 0.5, (k.fy * d.y + k.cy) + 0.5,
                      undistorted.depth, undistorted.zOverW};
}

NormalisedPoint DistortedPinhole::normalisedOf(double x, double y) const {
    const PinholeIntrinsics& k = pinhole_.intrinsics;
    const double yn = ((y - 0.5) - k.cy) / k.fy;
    return {(((x - 0.5) - k.cx) - k.skew * yn) / k.fx, yn};
}

UndistortedPoint DistortedPinhole::undistort(double x, double y) const {
    return distortion_.undistort(normalisedOf(x, y));
}

PixelRay DistortedPinhole::unproject(double x, double y) const {
    const UndistortedPoint u = undistort(x, y);
    if (!u.valid) {
        const double nan = std::numeric_limits<double>::quiet_NaN();
        return PixelRay{Ray{Vec3(nan, nan, nan), Vec3(nan, nan, nan)}, false};
    }
    // The point at unit depth, R^-1 ((u.x, u.y, 1) - t), through the undistorted camera,
    // whose image plane lies at unit depth.
    const PinholeIntrinsics& k = pinhole_.intrinsics;
    const double imageX = ((k.fx * u.x + k.skew * u.y) + k.cx) + 0.5;
    const double imageY = (k.fy * u.y + k.cy) + 0.5;
    return PixelRay{camera_.unproject(imageX, imageY), true};
}

void DistortedPinhole::project(std::span<const Vec3> points, const ImagePoints& out) const {
    std::size_t n = smallest(points.size(), out.x.size(), out.y.size());
    if (!out.depth.empty()) n = std::min(n, out.depth.size());
    if (!out.zOverW.empty()) n = std::min(n, out.zOverW.size());
    for (std::size_t i = 0; i < n; ++i) {
        const ImagePoint p = project(points[i]);
        out.x[i] = p.x;
        out.y[i] = p.y;
        if (!out.depth.empty()) out.depth[i] = p.depth;
        if (!out.zOverW.empty()) out.zOverW[i] = p.zOverW;
    }
}

void DistortedPinhole::undistort(std::span<const double> x, std::span<const double> y,
                                 std::span<UndistortedPoint> out) const {
    const std::size_t n = smallest(x.size(), y.size(), out.size());
    for (std::size_t i = 0; i < n; ++i) out[i] = undistort(x[i], y[i]);
}

void DistortedPinhole::unproject(std::span<const double> x, std::span<const double> y,
                                 std::span<PixelRay> out) const {
    const std::size_t n = smallest(x.size(), y.size(), out.size());
    for (std::size_t i = 0; i < n; ++i) out[i] = unproject(x[i], y[i]);
}

}  // namespace orbitview
