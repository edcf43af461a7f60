#pragma once

#include <orbitview/camera/lens/detail/LensForward.h>
#include <orbitview/camera/undistort/detail/InViewBounds.h>

#include <cmath>
#include <utility>

// The lenses at unit depth, as the maps take them.
namespace orbitview::detail {
namespace {

// A camera-frame point (x, y, 1) with the products the distortion takes of each coordinate
// alone, x x, 2 x and (2 x) x (the same of y): computed once per column or row where they are
// shared, in the operations the distortion's own arithmetic applies to them.
template <class M>
struct UnitPoint {
    typename M::V x, xx, tx, txx;
    typename M::V y, yy, ty, tyy;
};

template <class M>
ORBITVIEW_LENS_INLINE UnitPoint<M> unitPoint(typename M::V x, typename M::V y) {
    const typename M::V tx = 2.0 * x, ty = 2.0 * y;
    return {x, x * x, tx, tx * x, y, y * y, ty, ty * y};
}

// A lens at unit depth: image(p) is the distorted point of camera-frame point (x, y, 1),
// view(p) says which of them are in view (`in`) and which only the lens's own inView can tell
// (`unsure`, next to the boundary; every point for OwnUnit).
//
// The distortion's map itself, as (x / 1, y / 1) is (x, y): distortWithoutTilt's operations in
// its order with the column's and row's products taken as they are, and without the terms that
// only add an exact zero or divide by an exact one (the denominator with k4 = k5 = k6 = 0, the
// thin prism with s1..s4 = 0). Those change at most the sign of a zero, which the half pixel
// added last takes away, or a point that is infinite or NaN either way. A tilted sensor goes
// through distort itself. In view by the squared radius against validRadius()^2, decided
// within the margin of DistortionInView.
struct DistortionUnit {
    explicit DistortionUnit(const Distortion& lens)
        : terms(termsOf(lens)),
          rational(terms.c.k4 != 0.0 || terms.c.k5 != 0.0 || terms.c.k6 != 0.0),
          prism(terms.c.s1 != 0.0 || terms.c.s2 != 0.0 || terms.c.s3 != 0.0 || terms.c.s4 != 0.0),
          inside(lens.validRadius() * lens.validRadius() * (1.0 - inViewMargin)),
          outside(lens.validRadius() * lens.validRadius() * (1.0 + inViewMargin)) {}

    template <class M>
    ORBITVIEW_LENS_INLINE void image(const UnitPoint<M>& p, typename M::V& xd,
                                     typename M::V& yd) const {
        using V = typename M::V;
        if (terms.tilted) {
            xd = p.x;
            yd = p.y;
            distort<M>(terms, xd, yd);
            return;
        }
        const DistortionCoefficients& c = terms.c;
        const V s = p.xx + p.yy;
        V radial = 1.0 + s * (c.k1 + s * (c.k2 + s * c.k3));
        if (rational) radial = radial / (1.0 + s * (c.k4 + s * (c.k5 + s * c.k6)));
        const V xy2 = p.tx * p.y;
        xd = (p.x * radial + c.p1 * xy2) + c.p2 * (s + p.txx);
        yd = (p.y * radial + c.p1 * (s + p.tyy)) + c.p2 * xy2;
        if (prism) {
            xd = xd + s * (c.s1 + c.s2 * s);
            yd = yd + s * (c.s3 + c.s4 * s);
        }
    }

    template <class M, class Mask>
    ORBITVIEW_LENS_INLINE void view(const UnitPoint<M>& p, Mask& in, Mask& unsure) const {
        const typename M::V q = p.xx + p.yy;
        in = q < inside;
        unsure = (q >= inside) & (q <= outside);
    }

    DistortionTerms terms;
    bool rational, prism;
    double inside, outside;
};

// Any other lens: its own forward at z = 1, and its inView for every point.
template <class Lens>
struct OwnUnit {
    explicit OwnUnit(const Lens& lens) : terms(termsOf(lens)) {}

    template <class M>
    ORBITVIEW_LENS_INLINE void image(const UnitPoint<M>& p, typename M::V& xd,
                                     typename M::V& yd) const {
        lensProject<M>(terms, p.x, p.y, M::splat(1.0), xd, yd);
    }

    template <class M, class Mask>
    ORBITVIEW_LENS_INLINE void view(const UnitPoint<M>& p, Mask& in, Mask& unsure) const {
        const typename M::V zero = p.x - p.x;
        in = zero != zero;
        unsure = zero == zero;
    }

    decltype(termsOf(std::declval<const Lens&>())) terms;
};

// The fisheye's own forward at z = 1; in view by FisheyeInView's bounds at z = 1.
struct FisheyeUnit : OwnUnit<Fisheye> {
    explicit FisheyeUnit(const Fisheye& lens)
        : OwnUnit<Fisheye>(lens),
          sin(std::sin(lens.validAngle())),
          cos(std::cos(lens.validAngle())),
          squares(sin >= 1e-6 && std::abs(cos) >= 1e-6) {}

    template <class M, class Mask>
    ORBITVIEW_LENS_INLINE void view(const UnitPoint<M>& p, Mask& in, Mask& unsure) const {
        using V = typename M::V;
        const V rr = p.xx + p.yy;
        if (squares) {
            const double a = sin * sin;
            const V b = rr * (cos * cos);
            const V bound = (inViewMargin * inViewMargin) * (rr + 1.0);
            if (cos > 0.0) {
                const V d = a - b;
                const V square = d * d, limit = 2.0 * bound * (a + b);
                in = (square > limit) & (d > 0.0);
                unsure = square <= limit;
            } else {
                in = (a + b) > bound;
                unsure = (a + b) <= bound;
            }
            return;
        }
        const V r = M::sqrt(rr);
        const V ahead = sin - r * cos;
        const V margin = inViewMargin * (r + 1.0);
        in = (ahead > margin) & (r > 0.0);
        unsure = ((ahead <= margin) | (r <= 0.0)) & (ahead >= -margin);
    }

    double sin, cos;
    bool squares;
};

template <class Lens>
struct UnitFor {
    using type = OwnUnit<Lens>;
};
template <>
struct UnitFor<Distortion> {
    using type = DistortionUnit;
};
template <>
struct UnitFor<Fisheye> {
    using type = FisheyeUnit;
};

}  // namespace
}  // namespace orbitview::detail
