#pragma once

#include <orbitview/camera/Camera.h>
#include <orbitview/camera/lens/LensCamera.h>
#include <orbitview/camera/lens/Lenses.h>

#include <cmath>
#include <cstddef>
#include <limits>

namespace orbitview::detail {

// The point handed from one camera to another for image point (x, y): the ray at parameter 1;
// false where the camera has no ray there.
// For a camera without a lens that is its image plane's point, origin + x u + y v, which
// unproject's ray reaches at parameter 1.
inline bool rayPoint(const Camera& camera, double x, double y, Vec3& point) {
    point = (camera.origin + camera.u * x) + camera.v * y;
    return camera.perspective && isFinite(point);
}

template <class Lens>
bool rayPoint(const LensCamera<Lens>& camera, double x, double y, Vec3& point) {
    const PixelRay ray = camera.unproject(x, y);
    point = ray.ray.origin + ray.ray.direction;
    return ray.valid && isFinite(point);
}

// The batch projection of `count` points into x and y, and whether the camera sees each where
// it puts it (in view and inside its image); depth is scratch of count values.
inline void projectSeen(const Camera& camera, const Vec3* points, std::size_t count, double* x,
                        double* y, double* depth, bool* seen) {
    camera.project({points, count}, ImagePoints{{x, count}, {y, count}, {depth, count}, {}});
    for (std::size_t i = 0; i < count; ++i) seen[i] = depth[i] > 0.0;
}

// The lens's inView of camera-frame points, the same answers. Distortion's and Fisheye's
// decide most points from a bound computed once, by a margin far beyond the rounding of
// either side, and ask the lens only next to its boundary: Distortion's squared radius against
// validRadius()^2, Fisheye's angle from the axis against validAngle() through
// |p| sin(validAngle - theta) = z sin(validAngle) - r cos(validAngle), which needs no atan2.
class InViewOf {
  public:
    template <class Lens>
    explicit InViewOf(const Lens&) {}

    template <class Lens>
    bool operator()(const Lens& lens, const Vec3& p) const {
        return lens.inView(p);
    }
};

constexpr double inViewMargin = 1e-9;

class DistortionInView {
  public:
    explicit DistortionInView(const Distortion& lens)
        : squaredRadius_(lens.validRadius() * lens.validRadius()) {}

    bool operator()(const Distortion& lens, const Vec3& p) const {
        if (!(p.z > 0.0)) return false;
        const double x = p.x / p.z, y = p.y / p.z;
        const double s = x * x + y * y;
        if (s < squaredRadius_ * (1.0 - inViewMargin)) return true;
        if (s > squaredRadius_ * (1.0 + inViewMargin)) return false;
        return lens.withinValidRadius({x, y});
    }

  private:
    double squaredRadius_;
};

class FisheyeInView {
  public:
    explicit FisheyeInView(const Fisheye& lens)
        : sin_(std::sin(lens.validAngle())), cos_(std::cos(lens.validAngle())) {}

    bool operator()(const Fisheye& lens, const Vec3& p) const {
        const double r = std::sqrt(p.x * p.x + p.y * p.y);
        const double ahead = p.z * sin_ - r * cos_;
        const double margin = inViewMargin * (r + std::abs(p.z));
        // Both false for NaN, and a point on the axis (r = 0) goes to the lens.
        if (ahead > margin && r > 0.0) return true;
        if (ahead < -margin) return false;
        return lens.inView(p);
    }

  private:
    double sin_, cos_;
};

template <class Lens>
struct InViewFor {
    using type = InViewOf;
};
template <>
struct InViewFor<Distortion> {
    using type = DistortionInView;
};
template <>
struct InViewFor<Fisheye> {
    using type = FisheyeInView;
};

template <class Lens>
void projectSeen(const LensCamera<Lens>& camera, const Vec3* points, std::size_t count, double* x,
                 double* y, double*, bool* seen) {
    camera.project({points, count}, ImagePoints{{x, count}, {y, count}, {}, {}});
    // LensCamera::inView's camera-frame point, R p + t, in the same order.
    const Matrix3& r = camera.pinhole().rotation;
    const Vec3& t = camera.pinhole().translation;
    const Vec3 r0 = r.row(0), r1 = r.row(1), r2 = r.row(2);
    const typename InViewFor<Lens>::type inView(camera.lens());
    for (std::size_t i = 0; i < count; ++i) {
        const Vec3& p = points[i];
        seen[i] = inView(camera.lens(), Vec3(r0.dot(p) + t.x, r1.dot(p) + t.y, r2.dot(p) + t.z));
    }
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
