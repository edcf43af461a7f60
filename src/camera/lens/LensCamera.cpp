/*
 * Takes points both ways between world space and the distorted image. Forward, the camera without
 * the lens supplies depth and zOverW, while the lens arithmetic supplies x and y. Backward, a
 * pixel becomes a distorted normalised point, the lens's inverse turns that into a direction in
 * the camera's frame, and the direction is finished as either an undistorted point or a world ray.
 * Both inverse span forms go through inverseOfEach, which feeds directions one stack buffer at a
 * time. Failure travels as a false valid flag with NaN fields, so each step tests the flag before
 * computing further.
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
#include <type_traits>

namespace orbitview {

namespace {

std::size_t smallest(std::size_t a, std::size_t b, std::size_t c) { return std::min({a, b, c}); }

using detail::nan;

// The points of the span forms of undistort and unproject a chunk at a time.
constexpr std::size_t inverseChunk = 256;

}  // namespace

template <class Lens>
LensCamera<Lens>::LensCamera(const Pinhole& pinhole, const Lens& lens, std::int32_t width,
                             std::int32_t height)
    : pinhole_(pinhole), lens_(lens), camera_(cameraFromPinhole(pinhole, width, height)) {}

// R X + t, one row of R per component. Only inView needs it here, since project hands the pinhole
// to lensImage with the world point.
template <class Lens>
Vec3 LensCamera<Lens>::cameraPoint(const Vec3& point) const {
    const Matrix3& r = pinhole_.rotation;
    const Vec3& t = pinhole_.translation;
    return Vec3(r.row(0).dot(point) + t.x, r.row(1).dot(point) + t.y, r.row(2).dot(point) + t.z);
}

template <class Lens>
ImagePoint LensCamera<Lens>::project(const Vec3& point) const {
    // This call must come first: it fills all of image, and lensImage then replaces x and y,
    // leaving depth and zOverW as they were.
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
    const NormalisedPoint distorted = detail::normalisedOf(pinhole_.intrinsics, x, y);
    // A lens whose inverse projects its result anyway gives it.
    NormalisedPoint back;
    // Chosen at compile time per lens. The two-argument unproject also fills back, the image of
    // its result, which saves the second projection that seenFromPixel would make.
    if constexpr (requires { lens_.unproject(distorted, back); }) {
        const LensDirection d = lens_.unproject(distorted, back);
        return d.valid ? withFinitePixel(d, back) : d;
    } else {
        return seenFromPixel(lens_.unproject(distorted));
    }
}

template <class Lens>
LensDirection LensCamera<Lens>::seenFromPixel(const LensDirection& d) const {
    // An invalid direction is returned as it is, without being projected.
    return d.valid ? withFinitePixel(d, lens_.project(d.direction)) : d;
}

// Intrinsics so large or non-finite that the pixel of the result overflows or is NaN cannot
// have given the pixel.
template <class Lens>
LensDirection LensCamera<Lens>::withFinitePixel(const LensDirection& d,
                                                NormalisedPoint back) const {
    const PinholeIntrinsics& k = pinhole_.intrinsics;
    // One non-finite coordinate is enough to reject the direction, and all its components then
    // become NaN along with the flag.
    if (!std::isfinite(detail::imageX(k, back)) || !std::isfinite(detail::imageY(k, back))) {
        return LensDirection{Vec3(nan, nan, nan), false};
    }
    return d;
}

// x and y must hold at least out.size() values, as neither is checked. For Distortion, out may
// hold at most inverseChunk entries, because any past that are left unwritten; inverseOfEach keeps
// to both limits.
template <class Lens>
void LensCamera<Lens>::directions(std::span<const double> x, std::span<const double> y,
                                  std::span<LensDirection> out) const {
    if constexpr (std::is_same_v<Lens, Distortion>) {
        // Distortion's unproject is its undistort on the plane z = 1: the lens's batch gives
        // the same bits.
        NormalisedPoint distorted[inverseChunk];
        UndistortedPoint u[inverseChunk];
        const std::size_t n = std::min(inverseChunk, out.size());
        for (std::size_t i = 0; i < n; ++i) {
            distorted[i] = detail::normalisedOf(pinhole_.intrinsics, x[i], y[i]);
        }
        lens_.undistort(std::span(distorted, n), std::span(u, n));
        for (std::size_t i = 0; i < n; ++i) {
            // When u is invalid its x is NaN, so using it for z makes the whole direction NaN; a
            // valid point lies on the plane z = 1.
            out[i] = seenFromPixel({Vec3(u[i].x, u[i].y, u[i].valid ? 1.0 : u[i].x), u[i].valid});
        }
    } else {
        for (std::size_t i = 0; i < out.size(); ++i) out[i] = direction(x[i], y[i]);
    }
}

template <class Lens>
UndistortedPoint LensCamera<Lens>::undistortedOf(const LensDirection& d) {
    // The negated comparison also turns away a NaN z. A direction (0.6, 0, 0.8) gives the point
    // (0.75, 0), while one with z = 0 or below has no point on the plane z = 1.
    if (!d.valid || !(d.direction.z > 0.0)) return UndistortedPoint{nan, nan, false};
    return UndistortedPoint{d.direction.x / d.direction.z, d.direction.y / d.direction.z, true};
}

template <class Lens>
UndistortedPoint LensCamera<Lens>::undistort(double x, double y) const {
    return undistortedOf(direction(x, y));
}

template <class Lens>
PixelRay LensCamera<Lens>::rayOf(const LensDirection& d) const {
    const PixelRay invalid{Ray{Vec3(nan, nan, nan), Vec3(nan, nan, nan)}, false};
    if (!d.valid) return invalid;
    Ray ray;
    if (d.direction.z > 0.0) {
        // The point at unit depth, R^-1 ((x, y, 1) - t), through the undistorted camera,
        // whose image plane lies at unit depth.
        const NormalisedPoint onPlane{d.direction.x / d.direction.z, d.direction.y / d.direction.z};
        const PinholeIntrinsics& k = pinhole_.intrinsics;
        ray = camera_.unproject(detail::imageX(k, onPlane), detail::imageY(k, onPlane));
    } else {
        // No point at unit depth exists here, so the ray is built directly. The transpose of a
        // rotation is its inverse, and t plays no part because a direction does not move with the
        // origin.
        ray = Ray{camera_.eye, pinhole_.rotation.transposed() * d.direction};
    }
    // A degenerate rotation leaves the undistorted camera without a ray.
    return isFinite(ray.origin) && isFinite(ray.direction) ? PixelRay{ray, true} : invalid;
}

template <class Lens>
PixelRay LensCamera<Lens>::unproject(double x, double y) const {
    return rayOf(direction(x, y));
}

template <class Lens>
void LensCamera<Lens>::project(std::span<const Vec3> points, const ImagePoints& out) const {
    std::size_t n = smallest(points.size(), out.x.size(), out.y.size());
    if (!out.depth.empty()) n = std::min(n, out.depth.size());
    if (!out.zOverW.empty()) n = std::min(n, out.zOverW.size());
    // depth and zOverW are the undistorted camera's; its x and y are then written over.
    if (!out.depth.empty() || !out.zOverW.empty()) camera_.project(points.first(n), out);
    // The batch receives bare pointers, so n is its only bound and must already be the smallest of
    // the span sizes.
    detail::selectedLensBatch().run(*this, points.data(), out.x.data(), out.y.data(), n);
}

template <class Lens>
void LensCamera<Lens>::project(std::span<const Vec3> points,
                               const InterleavedImagePoints& out) const {
    // Halving rounds down, so an xy span of 7 doubles takes 3 points and its last element stays
    // untouched.
    std::size_t n = std::min(points.size(), out.xy.size() / 2);
    if (!out.depth.empty()) n = std::min(n, out.depth.size());
    if (!out.zOverW.empty()) n = std::min(n, out.zOverW.size());
    if (!out.depth.empty() || !out.zOverW.empty()) camera_.project(points.first(n), out);
    // The two-array batch a chunk at a time, into buffers that stay in the cache, then
    // interleaved: the same bits.
    constexpr std::size_t chunk = 512;
    double x[chunk], y[chunk];
    for (std::size_t begin = 0; begin < n; begin += chunk) {
        // The last chunk may be short: n = 1200 runs as 512, 512 and 176.
        const std::size_t count = std::min(chunk, n - begin);
        detail::selectedLensBatch().run(*this, points.data() + begin, x, y, count);
        double* xy = out.xy.data() + 2 * begin;
        for (std::size_t i = 0; i < count; ++i) {
            xy[2 * i] = x[i];
            xy[2 * i + 1] = y[i];
        }
    }
}

// The directions a chunk at a time, into a buffer that stays in the cache.
template <class Lens>
template <class Result, class Finish>
void LensCamera<Lens>::inverseOfEach(std::span<const double> x, std::span<const double> y,
                                     std::span<Result> out, Finish finish) const {
    // Taking the smallest size keeps every subspan below in range; entries of out past n are not
    // written.
    const std::size_t n = smallest(x.size(), y.size(), out.size());
    constexpr std::size_t chunk = inverseChunk;
    LensDirection d[chunk];
    for (std::size_t begin = 0; begin < n; begin += chunk) {
        const std::size_t count = std::min(chunk, n - begin);
        directions(x.subspan(begin, count), y.subspan(begin, count), std::span(d, count));
        for (std::size_t i = 0; i < count; ++i) out[begin + i] = finish(d[i]);
    }
}

template <class Lens>
void LensCamera<Lens>::undistort(std::span<const double> x, std::span<const double> y,
                                 std::span<UndistortedPoint> out) const {
    inverseOfEach(x, y, out, [](const LensDirection& d) { return undistortedOf(d); });
}

template <class Lens>
void LensCamera<Lens>::unproject(std::span<const double> x, std::span<const double> y,
                                 std::span<PixelRay> out) const {
    inverseOfEach(x, y, out, [this](const LensDirection& d) { return rayOf(d); });
}

#define ORBITVIEW_LENS_CAMERA(Lens, LensCameraType) template class LensCamera<Lens>;
// The member templates are defined in this source file, so other files can link only to the
// instantiations made here, one for each lens in the list. The camera name in each entry is not
// used.
ORBITVIEW_FOR_EACH_LENS(ORBITVIEW_LENS_CAMERA)
#undef ORBITVIEW_LENS_CAMERA

}  // namespace orbitview
