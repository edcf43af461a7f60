/*
 * Maps world points to distorted pixels, and distorted pixels back to undistorted points or world
 * rays. Projection applies the pose, the division by zc, the distortion and then the intrinsics;
 * the way back removes the intrinsics first and the distortion second. An undistorted camera built
 * from the same pinhole supplies depth, zOverW and the rays. The span overloads loop over the
 * single-point ones, so both give the same results.
 */
#include <orbitview/camera/DistortedPinhole.h>

#include <algorithm>
#include <cmath>
#include <limits>

namespace orbitview {

namespace {

Vec3 rotationRow(const std::array<double, 9>& r, int row) {
    return Vec3(r[3 * row], r[3 * row + 1], r[3 * row + 2]);
}

bool isFinite(const Vec3& v) {
    return std::isfinite(v.x) && std::isfinite(v.y) && std::isfinite(v.z);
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
    // Nothing is rejected here when zc is zero or negative; the division gives what it gives, and
    // the caller has to test depth.
    const NormalisedPoint d = distortion_.distort({xc / zc, yc / zc});
    const ImagePoint undistorted = camera_.project(point);
    return ImagePoint{pixelX(d), pixelY(d), undistorted.depth, undistorted.zOverW};
}

double DistortedPinhole::pixelX(NormalisedPoint p) const {
    const PinholeIntrinsics& k = pinhole_.intrinsics;
    // The 0.5 puts pixel centres at half-integers: with fx = 1000, skew = 0 and cx = 320, p.x =
    // 0.1 gives 100 + 320 + 0.5 = 420.5.
    return ((k.fx * p.x + k.skew * p.y) + k.cx) + 0.5;
}

double DistortedPinhole::pixelY(NormalisedPoint p) const {
    const PinholeIntrinsics& k = pinhole_.intrinsics;
    return (k.fy * p.y + k.cy) + 0.5;
}

NormalisedPoint DistortedPinhole::normalisedOf(double x, double y) const {
    const PinholeIntrinsics& k = pinhole_.intrinsics;
    // Undoes pixelY before pixelX, because the skew term of x needs yn. With the same numbers, x =
    // 420.5 gives (420 - 320) / 1000 = 0.1.
    const double yn = ((y - 0.5) - k.cy) / k.fy;
    return {(((x - 0.5) - k.cx) - k.skew * yn) / k.fx, yn};
}

UndistortedPoint DistortedPinhole::undistort(double x, double y) const {
    const UndistortedPoint u = distortion_.undistort(normalisedOf(x, y));
    if (!u.valid) return u;
    // Intrinsics so large or non-finite that the pixel of the result overflows or is NaN
    // cannot have given (x, y).
    const NormalisedPoint back = distortion_.distort({u.x, u.y});
    if (!std::isfinite(pixelX(back)) || !std::isfinite(pixelY(back))) {
        const double nan = std::numeric_limits<double>::quiet_NaN();
        return UndistortedPoint{nan, nan, false};
    }
    return u;
}

PixelRay DistortedPinhole::unproject(double x, double y) const {
    const double nan = std::numeric_limits<double>::quiet_NaN();
    const PixelRay invalid{Ray{Vec3(nan, nan, nan), Vec3(nan, nan, nan)}, false};
    const UndistortedPoint u = undistort(x, y);
    if (!u.valid) return invalid;
    // The point at unit depth, R^-1 ((u.x, u.y, 1) - t), through the undistorted camera,
    // whose image plane lies at unit depth.
    const NormalisedPoint onPlane{u.x, u.y};
    // pixelX and pixelY apply only the intrinsics, so undistorted coordinates give the pixel where
    // camera_, which knows no distortion, sees the point.
    const Ray ray = camera_.unproject(pixelX(onPlane), pixelY(onPlane));
    // A degenerate rotation leaves the undistorted camera without a ray.
    return isFinite(ray.origin) && isFinite(ray.direction) ? PixelRay{ray, true} : invalid;
}

void DistortedPinhole::project(std::span<const Vec3> points, const ImagePoints& out) const {
    // The shortest span sets the count. An empty depth or zOverW means the field is not wanted and
    // does not shorten it: 10 points with x and y of 8 and depth of 5 write 5, but 8 when depth is
    // empty.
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
    // Elements of out beyond the shortest span keep their old values.
    const std::size_t n = smallest(x.size(), y.size(), out.size());
    for (std::size_t i = 0; i < n; ++i) out[i] = undistort(x[i], y[i]);
}

void DistortedPinhole::unproject(std::span<const double> x, std::span<const double> y,
                                 std::span<PixelRay> out) const {
    const std::size_t n = smallest(x.size(), y.size(), out.size());
    for (std::size_t i = 0; i < n; ++i) out[i] = unproject(x[i], y[i]);
}

}  // namespace orbitview
