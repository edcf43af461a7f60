#pragma once

#include <orbitview/camera/lens/LensArithmetic.h>

#include <cmath>
#include <limits>

// The math types of the lens arithmetic (see LensArithmetic.h): ScalarMath for single points,
// and the shared functions every build's primitives are given by LensFunctions. Everything
// here has internal linkage, so that the builds for different targets never meet.
namespace orbitview::detail {
namespace {

struct ScalarMath {
    using V = double;
    ORBITVIEW_LENS_INLINE static double splat(double value) { return value; }
    ORBITVIEW_LENS_INLINE static double sqrt(double value) { return std::sqrt(value); }
    ORBITVIEW_LENS_INLINE static double abs(double value) { return std::fabs(value); }
    ORBITVIEW_LENS_INLINE static bool signBit(double value) { return std::signbit(value); }
    ORBITVIEW_LENS_INLINE static bool any(bool mask) { return mask; }
};

// mask ? a : b lane by lane: the math type's own select where it has one (a V that is not one
// of the compiler's vectors, as LensBlocks.h's), else the operator.
template <class M, class Mask, class V>
ORBITVIEW_LENS_INLINE V choose(const Mask& mask, const V& a, const V& b) {
    if constexpr (requires { M::select(mask, a, b); }) {
        return M::select(mask, a, b);
    } else {
        return mask ? a : b;
    }
}

// A NaN made the positive quiet NaN, as canonicalNaN does for single values.
template <class M>
ORBITVIEW_LENS_INLINE typename M::V canonical(typename M::V value) {
    return choose<M>(value == value, value, M::splat(std::numeric_limits<double>::quiet_NaN()));
}

// sqrt(x^2 + y^2). Where the sum of squares overflows or falls below 2^-1000 (losing digits
// to underflow), both are scaled by a power of two first; NaN if either is NaN, even with
// the other infinite.
// Where a sum of squares s is below low or above high; a math type may tell in one comparison
// of the bits (outsideRange), which also counts a NaN, and norm's scaled way gives a NaN sum
// the same NaN.
template <class M>
ORBITVIEW_LENS_INLINE auto outsideRange(const typename M::V& s, double low, double high) {
    if constexpr (requires { M::outsideRange(s, low, high); }) {
        return M::outsideRange(s, low, high);
    } else {
        return (s < low) | (s > high);
    }
}

template <class M>
ORBITVIEW_LENS_INLINE typename M::V norm(typename M::V x, typename M::V y) {
    using V = typename M::V;
    const V s = x * x + y * y;
    V r = M::sqrt(s);
    const auto outside = outsideRange<M>(s, 0x1p-1000, std::numeric_limits<double>::max());
    if (M::any(outside)) [[unlikely]] {
        const V up = choose<M>(s < 1.0, M::splat(0x1p600), M::splat(0x1p-600));
        const V down = choose<M>(s < 1.0, M::splat(0x1p-600), M::splat(0x1p600));
        const V xs = x * up, ys = y * up;
        r = choose<M>(outside, M::sqrt(xs * xs + ys * ys) * down, r);
    }
    return r;
}

// atan2(y, x) within 2 ulp of the C library's (as tested), with its special values except
// that a NaN argument always gives NaN. The smaller of |x| and |y| over the larger is t in [0, 1];
// above tan(pi/8) atan(t) = pi/4 + atan((t - 1) / (t + 1)), taken as (a - b) / (a + b) so that one
// division serves both; then atan(t) = t + t s P(s), s = t^2, with P a polynomial fitted on
// s <= 0.175, and the octant put back with pi/2 and pi in two parts.
template <class M>
ORBITVIEW_LENS_INLINE typename M::V atan2(typename M::V y, typename M::V x) {
    using V = typename M::V;
    constexpr double tanEighthPi = 0.41421356237309503;
    constexpr double quarterPi = 0x1.921fb54442d18p-1, quarterPiLow = 0x1.1a62633145c07p-55;
    constexpr double halfPi = 0x1.921fb54442d18p0, halfPiLow = 0x1.1a62633145c07p-54;
    constexpr double pi = 0x1.921fb54442d18p1, piLow = 0x1.1a62633145c07p-53;
    constexpr double inf = std::numeric_limits<double>::infinity();
    const V ax = M::abs(x), ay = M::abs(y);
    const auto steep = ay > ax;
    const V a = choose<M>(steep, ax, ay);
    const V b = choose<M>(steep, ay, ax);
    const auto far = a > tanEighthPi * b;
    const V sum = a + b;
    V t = choose<M>(far, a - b, a) / choose<M>(far, sum, b);
    if (M::any(sum > std::numeric_limits<double>::max())) [[unlikely]] {
        // Where a + b overflows, both halved above 1 (there a > 0.4, so halving is exact);
        // elsewhere halving both changes neither the difference's nor the sum's digits, so
        // the quotient is the same.
        const V half = choose<M>(b > 1.0, M::splat(0.5), M::splat(1.0));
        t = choose<M>(far, a * half - b * half, a) / choose<M>(far, a * half + b * half, b);
    }
    const V s = t * t;
    // P by Estrin's scheme: pairs of coefficients, then powers of s, for a short chain.
    const V s2 = s * s;
    const V s4 = s2 * s2;
    const V p03 = (-0.3333333333333333 + s * 0.19999999999994625) +
                  s2 * (-0.14285714284481604 + s * 0.1111111100053189);
    const V p47 = (-0.09090903985875583 + s * 0.07692169570404024) +
                  s2 * (-0.06664321511766867 + s * 0.05856515406881564);
    const V p810 = (-0.050769866434841826 + s * 0.03898958622591852) + s2 * -0.018883355808384617;
    const V p = p03 + s4 * (p47 + s4 * p810);
    const V small = t + t * (s * p);
    V angle = choose<M>(far, quarterPi + (small + quarterPiLow), small);
    // Both zero and both infinite are 0 / 0 and inf / inf, where t is NaN.
    if (M::any(t != t)) [[unlikely]] {
        angle = choose<M>((a == 0.0) & (b == 0.0), M::splat(0.0), angle);
        angle = choose<M>((a == inf) & (b == inf), M::splat(quarterPi), angle);
    }
    // The octant: pi/2 - angle where |y| > |x|, pi - angle for x behind, pi/2 + angle for both.
    const auto behind = M::signBit(x);
    const V high =
        choose<M>(steep, M::splat(halfPi), choose<M>(behind, M::splat(pi), M::splat(0.0)));
    const V low =
        choose<M>(steep, M::splat(halfPiLow), choose<M>(behind, M::splat(piLow), M::splat(0.0)));
    angle = high + (choose<M>(steep ^ behind, -angle, angle) + low);
    return choose<M>(M::signBit(y), -angle, angle);
}

// The primitives of an instruction set with the shared functions that the lenses call: the M
// that a lens's forward arithmetic is given.
template <class Isa>
struct LensFunctions : Isa {
    using V = typename Isa::V;
    ORBITVIEW_LENS_INLINE static V atan2(V y, V x) { return detail::atan2<Isa>(y, x); }
    ORBITVIEW_LENS_INLINE static V norm(V x, V y) { return detail::norm<Isa>(x, y); }
    template <class Mask>
    ORBITVIEW_LENS_INLINE static V select(const Mask& mask, const V& a, const V& b) {
        return choose<Isa>(mask, a, b);
    }
};

}  // namespace
}  // namespace orbitview::detail
