#pragma once

#include <orbitview/camera/interop/Pinhole.h>
#include <orbitview/camera/lens/Distortion.h>
#include <orbitview/camera/lens/Fisheye.h>
#include <orbitview/camera/lens/detail/LensMath.h>
#include <orbitview/camera/lens/detail/LensPixels.h>
#include <orbitview/geometry/Matrix3.h>
#include <orbitview/geometry/Vec3.h>

#include <limits>
#include <utility>

// The forward arithmetic of the lenses and of the camera over them, shared by the single-point
// and the batch forms (see LensMath.h).
namespace orbitview::detail {
namespace {

// What the distortion's forward map needs.
struct DistortionTerms {
    DistortionCoefficients c;
    Matrix3 tilt;
    bool tilted;
};

inline DistortionTerms termsOf(const Distortion& d) {
    const DistortionCoefficients& c = d.coefficients();
    return {c, d.tiltMatrix(), c.tauX != 0.0 || c.tauY != 0.0};
}

inline FisheyeCoefficients termsOf(const Fisheye& f) { return f.coefficients(); }

// rational false (only where k4 = k5 = k6 = 0) leaves the denominator out, and prism false
// (only where s1..s4 = 0) the thin prism's terms. For every finite s the denominator is then
// exactly 1, a quotient by 1 is the numerator, and the prism adds an exact zero, which changes
// at most the sign of a zero that the half pixel added last takes away. Where s overflows the
// quotient would be NaN: without it those points are made NaN here, so that the image is the
// same, unless cubic is false (only where k3 = 0), where the numerator is NaN there already
// (infinity times zero).
// C is DistortionCoefficients, or the same fields in another number type (the Jacobians').
template <class M, bool rational = true, bool prism = true, bool cubic = true, class C>
ORBITVIEW_LENS_INLINE void distortWithoutTilt(const C& c, typename M::V x, typename M::V y,
                                              typename M::V& xd, typename M::V& yd) {
    using V = typename M::V;
    const V s = x * x + y * y;
    const V numerator = 1.0 + s * (c.k1 + s * (c.k2 + s * c.k3));
    V radial = numerator;
    if constexpr (rational) radial = numerator / (1.0 + s * (c.k4 + s * (c.k5 + s * c.k6)));
    const V xy2 = 2.0 * x * y;
    xd = x * radial + c.p1 * xy2 + c.p2 * (s + 2.0 * x * x);
    yd = y * radial + c.p1 * (s + 2.0 * y * y) + c.p2 * xy2;
    if constexpr (prism) {
        xd = xd + s * (c.s1 + c.s2 * s);
        yd = yd + s * (c.s3 + c.s4 * s);
    }
    if constexpr (!rational && cubic) {
        const auto overflowed = s > std::numeric_limits<double>::max();
        if (M::any(overflowed)) [[unlikely]] {
            const V nan = M::splat(std::numeric_limits<double>::quiet_NaN());
            xd = choose<M>(overflowed, nan, xd);
            yd = choose<M>(overflowed, nan, yd);
        }
    }
}

// The tilted sensor's projective map of (x, y, 1); where its w is zero, (u, v) as they are.
template <class M, class Matrix>
ORBITVIEW_LENS_INLINE void tilt(const Matrix& m, typename M::V& x, typename M::V& y) {
    using V = typename M::V;
    const V u = (m[0] * x + m[1] * y) + m[2];
    const V v = (m[3] * x + m[4] * y) + m[5];
    const V w = (m[6] * x + m[7] * y) + m[8];
    const V scale = choose<M>(w != 0.0, 1.0 / w, M::splat(1.0));
    x = scale * u;
    y = scale * v;
}

template <class M, bool rational = true, class Terms>
ORBITVIEW_LENS_INLINE void distort(const Terms& d, typename M::V& x, typename M::V& y) {
    distortWithoutTilt<M, rational>(d.c, x, y, x, y);
    if (d.tilted) tilt<M>(d.tilt, x, y);
}

// The lens's distorted point of camera-frame point (x, y, z), for DistortionTerms or the same
// fields in another number type.
template <class M, class Terms>
ORBITVIEW_LENS_INLINE void distortionProject(const Terms& d, typename M::V x, typename M::V y,
                                             typename M::V z, typename M::V& xd,
                                             typename M::V& yd) {
    xd = x / z;
    yd = y / z;
    distort<M>(d, xd, yd);
}

template <class M>
ORBITVIEW_LENS_INLINE void lensProject(const DistortionTerms& d, typename M::V x, typename M::V y,
                                       typename M::V z, typename M::V& xd, typename M::V& yd) {
    distortionProject<M>(d, x, y, z, xd, yd);
}

// The distortion of a camera whose sensor is not tilted: what a batch takes once it has looked
// at the tilt and at which terms are zero (see distortWithoutTilt), the operations of
// lensProject above without its test.
template <bool rational, bool prism, bool cubic>
struct UntiltedDistortionTerms {
    DistortionCoefficients c;
};

template <class M, bool rational, bool prism, bool cubic>
ORBITVIEW_LENS_INLINE void lensProject(const UntiltedDistortionTerms<rational, prism, cubic>& d,
                                       typename M::V x, typename M::V y, typename M::V z,
                                       typename M::V& xd, typename M::V& yd) {
    xd = x / z;
    yd = y / z;
    distortWithoutTilt<M, rational, prism, cubic>(d.c, xd, yd, xd, yd);
}

// thetaD = theta (1 + k1 u + k2 u^2 + k3 u^3 + k4 u^4), u = theta^2, and its derivative, by
// Estrin's scheme for a short chain: the inverse solves with them one step after another.
template <class M, class C>
ORBITVIEW_LENS_INLINE typename M::V distortAngle(const C& c, typename M::V theta) {
    using V = typename M::V;
    const V u = theta * theta;
    const V u2 = u * u;
    return theta * ((1.0 + u * c.k1) + u2 * ((c.k2 + u * c.k3) + u2 * c.k4));
}

template <class M>
ORBITVIEW_LENS_INLINE typename M::V angleSlope(const FisheyeCoefficients& c, typename M::V theta) {
    using V = typename M::V;
    const V u = theta * theta;
    const V u2 = u * u;
    return (1.0 + u * (3.0 * c.k1)) + u2 * ((5.0 * c.k2 + u * (7.0 * c.k3)) + u2 * (9.0 * c.k4));
}

// C is FisheyeCoefficients, or the same fields in another number type.
template <class M, class C>
ORBITVIEW_LENS_INLINE void fisheyeProject(const C& c, typename M::V x, typename M::V y,
                                          typename M::V z, typename M::V& xd, typename M::V& yd) {
    using V = typename M::V;
    const V r = norm<M>(x, y);
    const V theta = atan2<M>(r, z);
    const V thetaD = distortAngle<M>(c, theta);
    // On the axis x = y = 0, and the limit thetaD / r -> 1 / z in front leaves them as they
    // are; straight behind there is no image.
    const V onAxis =
        choose<M>(z > 0.0, M::splat(1.0), M::splat(std::numeric_limits<double>::quiet_NaN()));
    const V scale = choose<M>(r > 0.0, thetaD / r, onAxis);
    xd = scale * x;
    yd = scale * y;
}

template <class M>
ORBITVIEW_LENS_INLINE void lensProject(const FisheyeCoefficients& c, typename M::V x,
                                       typename M::V y, typename M::V z, typename M::V& xd,
                                       typename M::V& yd) {
    fisheyeProject<M>(c, x, y, z, xd, yd);
}

// Any other lens brings its own forward arithmetic, as a member template forward<M> over the
// math types of LensArithmetic.h, and is its own terms.
template <class Lens>
concept OwnArithmetic = requires(const Lens& lens, double x, double& xd) {
    lens.template forward<LensFunctions<ScalarMath>>(x, x, x, xd, xd);
};

// A lens whose forward map also comes in two parts, with the same operations: forwardFirst of
// the camera-frame point (x, y, z) gives one value, and forwardRest of the point and that value
// gives the distorted point (see LensBlockLoop.h).
template <class Lens>
concept TwoPartForward = OwnArithmetic<Lens> && requires(const Lens& lens, double x, double& xd) {
    Lens::template forwardFirst<LensFunctions<ScalarMath>>(lens, x, x, x);
    Lens::template forwardRest<LensFunctions<ScalarMath>>(lens, x, x, x, x, xd, xd);
};

template <OwnArithmetic Lens>
Lens termsOf(const Lens& lens) {
    return lens;
}

template <class M, OwnArithmetic Lens>
ORBITVIEW_LENS_INLINE void lensProject(const Lens& lens, typename M::V x, typename M::V y,
                                       typename M::V z, typename M::V& xd, typename M::V& yd) {
    lens.template forward<LensFunctions<M>>(x, y, z, xd, yd);
}

// The distorted point of a camera-frame point through the lens's own forward arithmetic, one
// point at a time: what a lens's project(const Vec3&) gives.
template <class Lens>
NormalisedPoint projectOne(const Lens& lens, const Vec3& cameraPoint) {
    NormalisedPoint p;
    lensProject<ScalarMath>(termsOf(lens), cameraPoint.x, cameraPoint.y, cameraPoint.z, p.x, p.y);
    return p;
}

// A lens camera's view of the world: R, t, K and the lens's terms, copied so that the stores
// of a batch cannot make the compiler read them again.
template <class Terms>
struct LensView {
    Matrix3 rotation;
    Vec3 translation;
    PinholeIntrinsics k;
    Terms lens;
};

template <class Lens>
LensView<decltype(termsOf(std::declval<const Lens&>()))> viewOf(const Pinhole& pinhole,
                                                                const Lens& lens) {
    return {pinhole.rotation, pinhole.translation, pinhole.intrinsics, termsOf(lens)};
}

// The camera-frame point (x, y, z) of world point p: R p + t.
template <class M, class Terms>
ORBITVIEW_LENS_INLINE void cameraFrame(const LensView<Terms>& view, typename M::V px,
                                       typename M::V py, typename M::V pz, typename M::V& x,
                                       typename M::V& y, typename M::V& z) {
    const Matrix3& r = view.rotation;
    x = ((r[0] * px + r[1] * py) + r[2] * pz) + view.translation.x;
    y = ((r[3] * px + r[4] * py) + r[5] * pz) + view.translation.y;
    z = ((r[6] * px + r[7] * py) + r[8] * pz) + view.translation.z;
}

// The image point (x, y) of distorted point (xd, yd): K and the half pixel, every NaN made the
// positive quiet NaN.
template <class M>
ORBITVIEW_LENS_INLINE void imageOf(const PinholeIntrinsics& k, typename M::V xd, typename M::V yd,
                                   typename M::V& x, typename M::V& y) {
    x = canonical<M>(((k.fx * xd + k.skew * yd) + k.cx) + halfPixel);
    y = canonical<M>((k.fy * yd + k.cy) + halfPixel);
}

// The image point (x, y) of world point p: R p + t, the lens, K and the half pixel.
template <class M, class Terms>
ORBITVIEW_LENS_INLINE void lensImage(const LensView<Terms>& view, typename M::V px,
                                     typename M::V py, typename M::V pz, typename M::V& x,
                                     typename M::V& y) {
    typename M::V cx, cy, cz, xd, yd;
    cameraFrame<M>(view, px, py, pz, cx, cy, cz);
    lensProject<M>(view.lens, cx, cy, cz, xd, yd);
    imageOf<M>(view.k, xd, yd, x, y);
}

}  // namespace
}  // namespace orbitview::detail
