#pragma once

#include <orbitview/camera/detail/LensMath.h>
#include <orbitview/camera/lens/Fisheye.h>
#include <orbitview/camera/lens/detail/LensForward.h>

#include <cstddef>
#include <cstring>

// The fisheye's inverse of normalised points, written once over a math type (see
// LensArithmetic.h) so that the single point and every vector build give the same bits: Newton
// on the undistorted radius r from a first guess out of the lens's radius table, a fixed number
// of steps in every lane, and the acceptance test of the bracketed inverse (the residual of
// distort within inverseTolerance, the angle within the valid one). A point that fails it is
// left to the bracketed inverse.
namespace orbitview::detail {

struct FisheyeInverseAccess {
    static double radiusGuess(const Fisheye& lens, double distortedRadius) {
        return lens.radiusGuess(distortedRadius);
    }
    static double radiusLimit(const Fisheye& lens) { return lens.radiusLimit_; }
    static UndistortedPoint bracketed(const Fisheye& lens, NormalisedPoint distorted) {
        return lens.undistortBracketed(distorted);
    }
};

namespace {

constexpr int fisheyeNewtonSteps = 4;

// Newton on f(r) = thetaD(atan r) - rho, f'(r) = thetaD'(theta) / (1 + r^2), from r; then
// u = (r / rho) (x, y), accepted where distort(u) is within inverseTolerance of (x, y) and
// |u| is within the radius limit (an angle within the valid one and below 90 degrees).
template <class M>
ORBITVIEW_LENS_INLINE auto undistortByNewton(const FisheyeCoefficients& c, double radiusLimit,
                                             typename M::V x, typename M::V y,
                                             typename M::V rho, typename M::V r,
                                             typename M::V& ux, typename M::V& uy) {
    using V = typename M::V;
    const V one = M::splat(1.0);
    for (int i = 0; i < fisheyeNewtonSteps; ++i) {
        const V theta = atan2<M>(r, one);
        const V value = distortAngle<M>(c, theta) - rho;
        r = r - value * (1.0 + r * r) / angleSlope<M>(c, theta);
    }
    const V scale = r / rho;
    ux = scale * x;
    uy = scale * y;
    V bx, by;
    lensProject<M>(c, ux, uy, one, bx, by);
    const V dx = bx - x, dy = by - y;
    constexpr double tolerance = Fisheye::inverseTolerance;
    return (dx * dx + dy * dy <= tolerance * tolerance) & (r >= 0.0) & (r <= radiusLimit) &
           (rho > 0.0);
}

// Whole blocks of Isa::width points in lanes, the rest and every lane that fails its test one
// by one: the same bits as the single-point undistort.
template <class Isa>
ORBITVIEW_INSTRUCTION_SET void undistortBlocks(const Fisheye& lens, const NormalisedPoint* in,
                                               UndistortedPoint* out, std::size_t count) {
    using V = typename Isa::V;
    constexpr std::size_t w = Isa::width;
    const FisheyeCoefficients c = lens.coefficients();
    const double limit = FisheyeInverseAccess::radiusLimit(lens);
    std::size_t i = 0;
    for (; i + w <= count; i += w) {
        alignas(64) double xs[w], ys[w], rhos[w], guesses[w], uxs[w], uys[w], oks[w];
        for (std::size_t j = 0; j < w; ++j) {
            xs[j] = in[i + j].x;
            ys[j] = in[i + j].y;
        }
        V x, y, rho, r, ux, uy;
        std::memcpy(&x, xs, sizeof x);
        std::memcpy(&y, ys, sizeof y);
        rho = norm<Isa>(x, y);
        std::memcpy(rhos, &rho, sizeof rho);
        for (std::size_t j = 0; j < w; ++j) {
            guesses[j] = FisheyeInverseAccess::radiusGuess(lens, rhos[j]);
        }
        std::memcpy(&r, guesses, sizeof r);
        const auto ok = undistortByNewton<Isa>(c, limit, x, y, rho, r, ux, uy);
        const V okValue = ok ? Isa::splat(1.0) : Isa::splat(0.0);
        std::memcpy(uxs, &ux, sizeof ux);
        std::memcpy(uys, &uy, sizeof uy);
        std::memcpy(oks, &okValue, sizeof okValue);
        for (std::size_t j = 0; j < w; ++j) {
            out[i + j] = oks[j] != 0.0 ? UndistortedPoint{uxs[j], uys[j], true}
                                       : FisheyeInverseAccess::bracketed(lens, in[i + j]);
        }
    }
    for (; i < count; ++i) out[i] = lens.undistort(in[i]);
}

}  // namespace
}  // namespace orbitview::detail
