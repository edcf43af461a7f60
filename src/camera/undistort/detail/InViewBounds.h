#pragma once

#include <orbitview/camera/Camera.h>
#include <orbitview/camera/lens/LensCamera.h>
#include <orbitview/camera/lens/Lenses.h>
#include <orbitview/camera/lens/detail/LensMath.h>

#include <cmath>

// Whether a camera sees a projected point where it puts it. The bounds are written over a math
// type M (LensArithmetic.h), so that a vector build decides every lane as the single point does.
// Internal linkage, as every header whose templates a vector build instantiates.
namespace orbitview::detail {
namespace {

constexpr double inViewMargin = 1e-9;

// Not m, lane by lane, for a bool and for a vector's mask alike.
template <class Mask>
ORBITVIEW_LENS_INLINE Mask notMask(Mask m) {
    return m == 0;
}

// In front of a camera without a lens (depth > 0).
class SeenBy {
  public:
    explicit SeenBy(const Camera&) {}
    bool operator()(const Vec3&, double depth) const { return depth > 0.0; }
};

// The lens's inView of camera-frame points, the same answers: decide<M> says which points are
// certainly in view (`in`) and which only the lens can tell (`unsure`); the rest are out.
// Distortion's and Fisheye's decide most points from a bound computed once, by a margin far
// beyond the rounding of either side: Distortion's squared radius against validRadius()^2,
// Fisheye's angle from the axis against validAngle() through
// |p| sin(validAngle - theta) = z sin(validAngle) - r cos(validAngle), which needs no atan2.
// Any other lens leaves every point to itself.
class InViewOf {
  public:
    template <class Lens>
    explicit InViewOf(const Lens&) {}

    template <class M, class Mask>
    ORBITVIEW_LENS_INLINE void decide(typename M::V x, typename M::V, typename M::V, Mask& in,
                                      Mask& unsure) const {
        in = (x == x) & (x != x);
        unsure = (x == x) | (x != x);
    }
};

class DistortionInView {
  public:
    explicit DistortionInView(const Distortion& lens)
        : inside_(lens.validRadius() * lens.validRadius() * (1.0 - inViewMargin)),
          outside_(lens.validRadius() * lens.validRadius() * (1.0 + inViewMargin)) {}

    // (x / z)^2 + (y / z)^2 against the squared radius as x^2 + y^2 against it times z^2:
    // no division, where z^2 is a normal number far from underflow.
    template <class M, class Mask>
    ORBITVIEW_LENS_INLINE void decide(typename M::V x, typename M::V y, typename M::V z, Mask& in,
                                      Mask& unsure) const {
        using V = typename M::V;
        const V q = x * x + y * y, zz = z * z;
        const auto ahead = z > 0.0, normal = zz > 1e-150;
        in = ahead & normal & (q < inside_ * zz);
        const auto behind = notMask(ahead);
        const auto out = behind | (normal & (q > outside_ * zz));
        unsure = notMask(in | out);
    }

  private:
    double inside_, outside_;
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
    template <class M, class Mask>
    ORBITVIEW_LENS_INLINE void decide(typename M::V x, typename M::V y, typename M::V z, Mask& in,
                                      Mask& unsure) const {
        using V = typename M::V;
        const V rr = x * x + y * y, zz = z * z;
        if (squares_) {
            const V a = zz * (sin_ * sin_), b = rr * (cos_ * cos_);
            const V bound = inViewMargin * inViewMargin * (rr + zz);
            const bool cUp = cos_ > 0.0;
            // z sin(A) and r cos(A) of opposite signs (or one zero): D has z's sign, or
            // -cos's, and D^2 >= a + b. The same signs: |D| = |a - b| / (|z sin| + |r cos|),
            // D^2 >= (a - b)^2 / 2(a + b).
            const auto opposite = cUp ? notMask(z > 0.0) : notMask(z < 0.0);
            const V sum = a + b, d = a - b;
            const auto oppositeSure = opposite & (sum > bound);
            const auto same = notMask(opposite);
            const auto sameSure = same & (d * d > 2.0 * bound * sum);
            if (cUp)
                in = sameSure & (d > 0.0);
            else
                in = oppositeSure | (sameSure & (d < 0.0));
            unsure = notMask(oppositeSure | sameSure);
            return;
        }
        const V r = M::sqrt(rr);
        const V ahead = z * sin_ - r * cos_;
        const V margin = inViewMargin * (r + M::abs(z));
        // Both false for NaN, and a point on the axis (r = 0) goes to the lens.
        in = (ahead > margin) & (r > 0.0);
        unsure = notMask(in | (ahead < -margin));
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

// The answer for one camera-frame point: the bound's, or the lens's.
template <class Lens>
bool inViewOf(const typename InViewFor<Lens>::type& bounds, const Lens& lens, const Vec3& p) {
    bool in, unsure;
    bounds.template decide<ScalarMath>(p.x, p.y, p.z, in, unsure);
    if (in) return true;
    if (!unsure) return false;
    return lens.inView(p);
}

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
        return inViewOf(inView_, lens_,
                        Vec3(r0_.dot(p) + t_.x, r1_.dot(p) + t_.y, r2_.dot(p) + t_.z));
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

}  // namespace
}  // namespace orbitview::detail
