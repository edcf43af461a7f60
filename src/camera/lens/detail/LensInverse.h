#pragma once

#include <orbitview/camera/lens/Distortion.h>
#include <orbitview/camera/lens/Fisheye.h>
#include <orbitview/camera/lens/detail/LensForward.h>
#include <orbitview/camera/lens/detail/LensMath.h>

#include <cstddef>
#include <cstring>
#include <limits>

// The Newton inverses of the fisheye and of the untilted distortion, written once over a math
// type (see LensArithmetic.h) so that the single point and every vector build give the same
// bits: a first guess from a table of the lens's inverse (theta of thetaD for the fisheye, the
// radial map's inverse for the distortion), a fixed number of Newton steps in every lane, and
// the acceptance test of the lens's own inverse with a tighter residual (newtonAcceptance; the
// point inside the region where the lens is one to one). A point that fails it is left to the
// lens's bracketed or damped inverse, which decides it as before.
namespace orbitview::detail {

// What the Newton inverses read of a lens.
struct FisheyeNewtonTerms {
    FisheyeCoefficients c;
    double radiusLimit;  // the largest undistorted radius accepted
    double frontEdge;    // beyond this distorted radius, no normalised point
};

struct DistortionNewtonTerms {
    DistortionCoefficients c;
    static constexpr double frontEdge = std::numeric_limits<double>::infinity();
    double validSquaredRadius;
    bool usable;  // false for a tilted sensor, which only the damped inverse solves
};

struct LensInverseAccess {
    static FisheyeNewtonTerms terms(const Fisheye& lens) {
        return {lens.coefficients(), lens.radiusLimit_, lens.frontEdge_};
    }
    static DistortionNewtonTerms terms(const Distortion& lens) {
        return {lens.coefficients_, lens.validSquaredRadius_, !lens.tilted_};
    }
    static double guess(const Fisheye& lens, double distortedRadius) {
        return lens.thetaGuess(distortedRadius);
    }
    static double guess(const Distortion& lens, double distortedRadius) {
        return lens.radiusGuess(distortedRadius);
    }
    static UndistortedPoint fallback(const Fisheye& lens, NormalisedPoint distorted) {
        return lens.undistortBracketed(distorted);
    }
    static UndistortedPoint fallback(const Distortion& lens, NormalisedPoint distorted) {
        return lens.undistortDamped(distorted);
    }
};

namespace {

constexpr double nanValue = std::numeric_limits<double>::quiet_NaN();
// Three for the fisheye: from the table's guess and the rough tangent the third step reaches
// rounding wherever the acceptance test can pass (more only move answers by a few ulps, and
// next to a fold, where no count settles every point, the bracketed inverse decides).
constexpr int fisheyeNewtonSteps = 3;
constexpr int distortionNewtonSteps = 5;
// What the Newton steps must reach to be accepted: eight roundings of the distorted radius, at
// most a 32nd of the lenses' tolerance, so that a lane they have not brought to rounding (next
// to a fold, where they converge slowly) goes to the lens's own inverse, which polishes.
constexpr double newtonAcceptance = 1e-13 / 32;
constexpr double newtonRoundings = 8.0 * std::numeric_limits<double>::epsilon();
static_assert(Fisheye::inverseTolerance == 1e-13 && Distortion::inverseTolerance == 1e-13);

// tan(theta) for theta in [0, pi/2] to about 2e-4: the series of tan on the nearer half of
// the quarter turn, its reciprocal from pi/2 down. Only a start for the Newton steps.
template <class M>
ORBITVIEW_LENS_INLINE typename M::V roughTan(typename M::V theta) {
    using V = typename M::V;
    constexpr double halfPi = 1.5707963267948966, quarterPi = 0.7853981633974483;
    const auto far = theta > quarterPi;
    const V x = far ? halfPi - theta : theta;
    const V s = x * x;
    const V t =
        x + x * s *
                (1.0 / 3 +
                 s * (2.0 / 15 + s * (17.0 / 315 + s * (62.0 / 2835 + s * (1382.0 / 155925)))));
    return far ? 1.0 / t : t;
}

// Newton on f(r) = thetaD(atan r) - rho, f'(r) = thetaD'(theta) / (1 + r^2), from the tangent
// of the guessed angle; then u = (r / rho) (x, y), accepted where distort(u) is within
// newtonAcceptance of (x, y) and |u| within the radius limit (an angle inside the valid one and
// below 90 degrees).
template <class M, int steps = fisheyeNewtonSteps>
ORBITVIEW_LENS_INLINE auto undistortByNewton(const FisheyeNewtonTerms& t, typename M::V x,
                                             typename M::V y, typename M::V rho,
                                             typename M::V thetaGuess, typename M::V& ux,
                                             typename M::V& uy) {
    using V = typename M::V;
    const V one = M::splat(1.0);
    V r = roughTan<M>(thetaGuess);
    for (int i = 0; i < steps; ++i) {
        const V theta = atan2<M>(r, one);
        const V value = distortAngle<M>(t.c, theta) - rho;
        r = r - value * (1.0 + r * r) / angleSlope<M>(t.c, theta);
    }
    const V scale = r / rho;
    ux = scale * x;
    uy = scale * y;
    V bx, by;
    lensProject<M>(t.c, ux, uy, one, bx, by);
    const V dx = bx - x, dy = by - y;
    const V residual = dx * dx + dy * dy;
    return (residual <= newtonAcceptance * newtonAcceptance) &
           (residual <= (newtonRoundings * newtonRoundings) * (rho * rho)) & (r >= 0.0) &
           (r <= t.radiusLimit) & (rho > 0.0);
}

// The Jacobian of the untilted distortion, the operations of Distortion's own in its order.
template <class M>
ORBITVIEW_LENS_INLINE void distortionJacobian(const DistortionCoefficients& c, typename M::V x,
                                              typename M::V y, typename M::V& xx, typename M::V& xy,
                                              typename M::V& yx, typename M::V& yy) {
    using V = typename M::V;
    const V s = x * x + y * y;
    const V numerator = 1.0 + s * (c.k1 + s * (c.k2 + s * c.k3));
    const V denominator = 1.0 + s * (c.k4 + s * (c.k5 + s * c.k6));
    const V numeratorSlope = c.k1 + s * (2.0 * c.k2 + s * (3.0 * c.k3));
    const V denominatorSlope = c.k4 + s * (2.0 * c.k5 + s * (3.0 * c.k6));
    const V radial = numerator / denominator;
    const V slope2 = 2.0 * ((numeratorSlope * denominator - numerator * denominatorSlope) /
                            (denominator * denominator));
    const V prismX = 2.0 * (c.s1 + 2.0 * c.s2 * s);
    const V prismY = 2.0 * (c.s3 + 2.0 * c.s4 * s);
    const V cross = x * y * slope2 + 2.0 * c.p1 * x + 2.0 * c.p2 * y;
    xx = radial + x * x * slope2 + 2.0 * c.p1 * y + 6.0 * c.p2 * x + x * prismX;
    xy = cross + y * prismX;
    yx = cross + x * prismY;
    yy = radial + y * y * slope2 + 6.0 * c.p1 * y + 2.0 * c.p2 * x + y * prismY;
}

// Full Newton steps of the untilted distortion from the radial start q (x, y); accepted where
// the residual is within newtonAcceptance, the point inside the valid radius and the Jacobian's
// determinant there positive: the first test of Distortion's own inverse.
template <class M>
ORBITVIEW_LENS_INLINE auto undistortByNewton(const DistortionNewtonTerms& t, typename M::V x,
                                             typename M::V y, typename M::V rho, typename M::V q,
                                             typename M::V& ux, typename M::V& uy) {
    using V = typename M::V;
    V u = q * x, v = q * y;
    for (int i = 0; i < distortionNewtonSteps; ++i) {
        V xd, yd, xx, xy, yx, yy;
        distortWithoutTilt<M>(t.c, u, v, xd, yd);
        distortionJacobian<M>(t.c, u, v, xx, xy, yx, yy);
        const V det = xx * yy - xy * yx;
        const V fx = xd - x, fy = yd - y;
        u = u - (yy * fx - xy * fy) / det;
        v = v - (xx * fy - yx * fx) / det;
    }
    ux = u;
    uy = v;
    V bx, by, xx, xy, yx, yy;
    distortWithoutTilt<M>(t.c, u, v, bx, by);
    distortionJacobian<M>(t.c, u, v, xx, xy, yx, yy);
    const V dx = bx - x, dy = by - y;
    const V residual = dx * dx + dy * dy;
    return (residual <= newtonAcceptance * newtonAcceptance) &
           (residual <= (newtonRoundings * newtonRoundings) * (rho * rho)) &
           (u * u + v * v <= t.validSquaredRadius) & (xx * yy - xy * yx > 0.0);
}

// The inverse of one point: the Newton steps, or the lens's own inverse.
template <class Lens>
UndistortedPoint undistortOne(const Lens& lens, NormalisedPoint p) {
    const auto terms = LensInverseAccess::terms(lens);
    if constexpr (requires { terms.usable; }) {
        if (!terms.usable) return LensInverseAccess::fallback(lens, p);
    }
    const double rho = norm<ScalarMath>(p.x, p.y);
    if (rho > terms.frontEdge) return UndistortedPoint{nanValue, nanValue, false};
    const double guess = LensInverseAccess::guess(lens, rho);
    double ux, uy;
    if (guess == guess && undistortByNewton<ScalarMath>(terms, p.x, p.y, rho, guess, ux, uy)) {
        return UndistortedPoint{ux, uy, true};
    }
    return LensInverseAccess::fallback(lens, p);
}

// Whole blocks of Isa::width points in lanes; the rest, and every lane that fails its test,
// one by one: the same bits as the lens's single-point undistort, which is undistortOne.
template <class Isa, class Lens>
ORBITVIEW_INSTRUCTION_SET void undistortBlocks(const Lens& lens, const NormalisedPoint* in,
                                               UndistortedPoint* out, std::size_t count) {
    using V = typename Isa::V;
    constexpr std::size_t w = Isa::width;
    const auto terms = LensInverseAccess::terms(lens);
    std::size_t i = 0;
    bool usable = true;
    if constexpr (requires { terms.usable; }) usable = terms.usable;
    for (; usable && i + w <= count; i += w) {
        alignas(64) double xs[w], ys[w], rhos[w], guesses[w], uxs[w], uys[w], oks[w];
        for (std::size_t j = 0; j < w; ++j) {
            xs[j] = in[i + j].x;
            ys[j] = in[i + j].y;
        }
        V x, y, r, ux, uy;
        std::memcpy(&x, xs, sizeof x);
        std::memcpy(&y, ys, sizeof y);
        const V rho = norm<Isa>(x, y);
        std::memcpy(rhos, &rho, sizeof rho);
        for (std::size_t j = 0; j < w; ++j) guesses[j] = LensInverseAccess::guess(lens, rhos[j]);
        std::memcpy(&r, guesses, sizeof r);
        const auto ok = undistortByNewton<Isa>(terms, x, y, rho, r, ux, uy);
        const V okValue = ok ? Isa::splat(1.0) : Isa::splat(0.0);
        std::memcpy(uxs, &ux, sizeof ux);
        std::memcpy(uys, &uy, sizeof uy);
        std::memcpy(oks, &okValue, sizeof okValue);
        for (std::size_t j = 0; j < w; ++j) {
            out[i + j] = oks[j] != 0.0               ? UndistortedPoint{uxs[j], uys[j], true}
                         : rhos[j] > terms.frontEdge ? UndistortedPoint{nanValue, nanValue, false}
                                                     : LensInverseAccess::fallback(lens, in[i + j]);
        }
    }
    for (; i < count; ++i) out[i] = lens.undistort(in[i]);
}

}  // namespace
}  // namespace orbitview::detail
