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

// Whether a camera sees a projected point where it puts it: in front of a camera without a
// lens (depth > 0), in its lens's view (inView) for a lens camera.
class SeenBy {
  public:
    explicit SeenBy(const Camera&) {}
    bool operator()(const Vec3&, double depth) const { return depth > 0.0; }
};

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

    // (x / z)^2 + (y / z)^2 against the squared radius as x^2 + y^2 against it times z^2:
    // no division, where z^2 is a normal number far from underflow.
    bool operator()(const Distortion& lens, const Vec3& p) const {
        const double q = p.x * p.x + p.y * p.y, zz = p.z * p.z;
        const bool ahead = p.z > 0.0, normal = zz > 1e-150;
        if (ahead & normal & (q < squaredRadius_ * (1.0 - inViewMargin) * zz)) return true;
        if ((!ahead) | (normal & (q > squaredRadius_ * (1.0 + inViewMargin) * zz))) return false;
        return lens.inView(p);
    }

  private:
    double squaredRadius_;
};

class FisheyeInView {
  public:
    explicit FisheyeInView(const Fisheye& lens)
        : sin_(std::sin(lens.validAngle())),
          cos_(std::cos(lens.validAngle())),
          squares_(sin_ >= 1e-6 && std::abs(cos_) >= 1e-6) {}

    // In view where D = z sin(A) - r cos(A) = |p| sin(A - theta) >= 0. Decided where D^2 is
    // certainly beyond margin^2 |p|^2, so that theta is that far from A: from squares, without
    // a square root, where sin(A) and cos(A) are not next to zero (then z^2 sin^2 and
    // r^2 cos^2 are far from each other's rounding); from r itself otherwise.
    bool operator()(const Fisheye& lens, const Vec3& p) const {
        const double rr = p.x * p.x + p.y * p.y, zz = p.z * p.z;
        if (squares_) {
            const double a = zz * (sin_ * sin_), b = rr * (cos_ * cos_);
            const double bound = inViewMargin * inViewMargin * (rr + zz);
            const bool zUp = p.z > 0.0, zDown = p.z < 0.0;
            const bool cUp = cos_ > 0.0;
            // z sin(A) and r cos(A) of opposite signs (or one zero): D has z's sign, or
            // -cos's, and D^2 >= a + b.
            const bool opposite = cUp ? !zUp : !zDown;
            if (opposite) {
                if (a + b > bound) return cUp ? false : true;
            } else {
                // The same signs: |D| = |a - b| / (|z sin| + |r cos|), D^2 >= (a - b)^2 / 2(a + b).
                const double d = a - b;
                if (d * d > 2.0 * bound * (a + b)) return cUp ? d > 0.0 : d < 0.0;
            }
            return lens.inView(p);
        }
        const double r = std::sqrt(rr);
        const double ahead = p.z * sin_ - r * cos_;
        const double margin = inViewMargin * (r + std::abs(p.z));
        // Both false for NaN, and a point on the axis (r = 0) goes to the lens.
        if ((ahead > margin) & (r > 0.0)) return true;
        if (ahead < -margin) return false;
        return lens.inView(p);
    }

  private:
    double sin_, cos_;
    bool squares_;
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
class SeenByLens {
  public:
    explicit SeenByLens(const LensCamera<Lens>& camera)
        : lens_(camera.lens()),
          r0_(camera.pinhole().rotation.row(0)),
          r1_(camera.pinhole().rotation.row(1)),
          r2_(camera.pinhole().rotation.row(2)),
          t_(camera.pinhole().translation),
          inView_(camera.lens()) {}

    // LensCamera::inView of world point p: its camera-frame point R p + t in the same order.
    bool operator()(const Vec3& p, double) const {
        return inView_(lens_, Vec3(r0_.dot(p) + t_.x, r1_.dot(p) + t_.y, r2_.dot(p) + t_.z));
    }

  private:
    const Lens& lens_;
    Vec3 r0_, r1_, r2_, t_;
    typename InViewFor<Lens>::type inView_;
};

template <class Lens>
SeenByLens<Lens> seenBy(const LensCamera<Lens>& camera) {
    return SeenByLens<Lens>(camera);
}
inline SeenBy seenBy(const Camera& camera) { return SeenBy(camera); }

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
