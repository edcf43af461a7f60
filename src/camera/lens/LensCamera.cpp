/*
 * Takes world points to distorted image points, and image points back to directions, undistorted
 * points or world rays, for the lenses in the list instantiated at the end. Going forward, the
 * undistorted camera supplies depth and zOverW, and the lens's image then replaces its x and y.
 * Going back, undistort and unproject both start from direction(), which settles whether a pixel
 * has an inverse at all. Batch projection runs the selected lens batch, while the batch inverses
 * loop over the single-point forms.
 */
#include <orbitview/camera/lens/LensCamera.h>
#include <orbitview/camera/lens/Lenses.h>
#include <orbitview/camera/lens/detail/LensBatch.h>
#include <orbitview/camera/lens/detail/LensForward.h>
#include <orbitview/camera/lens/detail/LensPixels.h>
#include <orbitview/camera/lens/detail/QuietNaN.h>

#include <algorithm>
#include <cmath>
#include <limits>

namespace orbitview {

namespace {

std::size_t smallest(std::size_t a, std::size_t b, std::size_t c) { return std::min({a, b, c}); }

using detail::nan;

}  // namespace

template <class Lens>
LensCamera<Lens>::LensCamera(const Pinhole& pinhole, const Lens& lens, std::int32_t width,
                             std::int32_t height)
    : pinhole_(pinhole), lens_(lens), camera_(cameraFromPinhole(pinhole, width, height)) {}

// R X + t, row by row, for inView. project does not come through here: it hands the world point to
// lensImage together with viewOf, so a change to the transform has to be made on both paths.
template <class Lens>
Vec3 LensCamera<Lens>::cameraPoint(const Vec3& point) const {
    const Matrix3& r = pinhole_.rotation;
    const Vec3& t = pinhole_.translation;
    return Vec3(r.row(0).dot(point) + t.x, r.row(1).dot(point) + t.y, r.row(2).dot(point) + t.z);
}

template <class Lens>
ImagePoint LensCamera<Lens>::project(const Vec3& point) const {
    // This fills all of image, and lensImage must come second because it replaces x and y and
    // leaves the depth values standing.
    ImagePoint image = camera_.project(point);
    detail::lensImage<detail::ScalarMath>(detail::viewOf(pinhole_, lens_), point.x, point.y,
                                          point.z, image.x, image.y);
    return image;
}

template <class Lens>
bool LensCamera<Lens>::inView(const Vec3& point) const {
    return lens_.inView(cameraPoint(point));
}

template <class Lens>
LensDirection LensCamera<Lens>::direction(double x, double y) const {
    const PinholeIntrinsics& k = pinhole_.intrinsics;
    const NormalisedPoint distorted = detail::normalisedOf(k, x, y);
    // Intrinsics so large or non-finite that the pixel of the result overflows or is NaN
    // cannot have given (x, y). A lens whose inverse projects its result anyway gives it.
    NormalisedPoint back;
    LensDirection d;
    // A lens with the two-argument unproject, such as Fisheye, fills back itself; the others, such
    // as Fov, need a second projection. back is set only for a valid result, so the early return
    // has to precede its use.
    if constexpr (requires { lens_.unproject(distorted, back); }) {
        d = lens_.unproject(distorted, back);
        if (!d.valid) return d;
    } else {
        d = lens_.unproject(distorted);
        if (!d.valid) return d;
        back = lens_.project(d.direction);
    }
    if (!std::isfinite(detail::imageX(k, back)) || !std::isfinite(detail::imageY(k, back))) {
        return LensDirection{Vec3(nan, nan, nan), false};
    }
    return d;
}

template <class Lens>
UndistortedPoint LensCamera<Lens>::undistort(double x, double y) const {
    const LensDirection d = direction(x, y);
    // A direction at or beyond 90 degrees has no normalised point: (0.6, 0, -0.8) would divide to
    // x = -0.75, the mirror image of a point in front. The negated test also turns away a NaN z.
    if (!d.valid || !(d.direction.z > 0.0)) return UndistortedPoint{nan, nan, false};
    return UndistortedPoint{d.direction.x / d.direction.z, d.direction.y / d.direction.z, true};
}

template <class Lens>
PixelRay LensCamera<Lens>::unproject(double x, double y) const {
    const PixelRay invalid{Ray{Vec3(nan, nan, nan), Vec3(nan, nan, nan)}, false};
    const LensDirection d = direction(x, y);
    if (!d.valid) return invalid;
    Ray ray;
    if (d.direction.z > 0.0) {
        // The point at unit depth, R^-1 ((x, y, 1) - t), through the undistorted camera,
        // whose image plane lies at unit depth.
        const NormalisedPoint onPlane{d.direction.x / d.direction.z, d.direction.y / d.direction.z};
        const PinholeIntrinsics& k = pinhole_.intrinsics;
        // onPlane goes through K without the lens, so this pixel generally differs from (x, y);
        // passing x and y here would ignore the distortion.
        ray = camera_.unproject(detail::imageX(k, onPlane), detail::imageY(k, onPlane));
    } else {
        // No point at unit depth lies along such a direction, so it is turned into the world
        // directly. The transpose serves as the inverse, which holds only for an orthonormal
        // rotation.
        ray = Ray{camera_.eye, pinhole_.rotation.transposed() * d.direction};
    }
    // A degenerate rotation leaves the undistorted camera without a ray.
    return isFinite(ray.origin) && isFinite(ray.direction) ? PixelRay{ray, true} : invalid;
}

template <class Lens>
void LensCamera<Lens>::project(std::span<const Vec3> points, const ImagePoints& out) const {
    // x and y always limit the count, so an empty one means no points, whereas an empty depth or
    // zOverW means not wanted and sets no limit.
    std::size_t n = smallest(points.size(), out.x.size(), out.y.size());
    if (!out.depth.empty()) n = std::min(n, out.depth.size());
    if (!out.zOverW.empty()) n = std::min(n, out.zOverW.size());
    // depth and zOverW are the undistorted camera's; its x and y are then written over.
    if (!out.depth.empty() || !out.zOverW.empty()) camera_.project(points.first(n), out);
    detail::selectedLensBatch().run(*this, points.data(), out.x.data(), out.y.data(), n);
}

template <class Lens>
void LensCamera<Lens>::project(std::span<const Vec3> points,
                               const InterleavedImagePoints& out) const {
    // Each point takes two values and the division rounds down, so an xy of 7 values holds 3
    // points.
    std::size_t n = std::min(points.size(), out.xy.size() / 2);
    if (!out.depth.empty()) n = std::min(n, out.depth.size());
    if (!out.zOverW.empty()) n = std::min(n, out.zOverW.size());
    if (!out.depth.empty() || !out.zOverW.empty()) camera_.project(points.first(n), out);
    // The two-array batch a chunk at a time, into buffers that stay in the cache, then
    // interleaved: the same bits.
    constexpr std::size_t chunk = 512;
    double x[chunk], y[chunk];
    for (std::size_t begin = 0; begin < n; begin += chunk) {
        // The last chunk may be short: 1100 points run as 512, 512 and 76, the third writing from
        // xy[2048].
        const std::size_t count = std::min(chunk, n - begin);
        detail::selectedLensBatch().run(*this, points.data() + begin, x, y, count);
        double* xy = out.xy.data() + 2 * begin;
        for (std::size_t i = 0; i < count; ++i) {
            xy[2 * i] = x[i];
            xy[2 * i + 1] = y[i];
        }
    }
}

template <class Lens>
void LensCamera<Lens>::undistort(std::span<const double> x, std::span<const double> y,
                                 std::span<UndistortedPoint> out) const {
    const std::size_t n = smallest(x.size(), y.size(), out.size());
    // A pixel without an inverse still gets its own invalid entry, so out[i] belongs to pixel i.
    for (std::size_t i = 0; i < n; ++i) out[i] = undistort(x[i], y[i]);
}

template <class Lens>
void LensCamera<Lens>::unproject(std::span<const double> x, std::span<const double> y,
                                 std::span<PixelRay> out) const {
    const std::size_t n = smallest(x.size(), y.size(), out.size());
    for (std::size_t i = 0; i < n; ++i) out[i] = unproject(x[i], y[i]);
}

// The member templates are defined in this source file, so each lens needs its explicit
// instantiation here for other sources to link against. The camera's name is not used.
#define ORBITVIEW_LENS_CAMERA(Lens, LensCameraType) template class LensCamera<Lens>;
ORBITVIEW_FOR_EACH_LENS(ORBITVIEW_LENS_CAMERA)
#undef ORBITVIEW_LENS_CAMERA

}  // namespace orbitview
