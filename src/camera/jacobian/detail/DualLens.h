#pragma once

#include <orbitview/camera/jacobian/detail/Dual.h>
#include <orbitview/camera/jacobian/detail/LensParameters.h>
#include <orbitview/camera/lens/Lenses.h>
#include <orbitview/camera/lens/detail/LensForward.h>
#include <orbitview/camera/lens/detail/SensorTilt.h>

#include <array>
#include <cmath>
#include <limits>
#include <type_traits>

// Every lens's forward arithmetic over dual numbers whose variables are the camera-frame point
// (0, 1, 2) and the lens's parameters (3 on, in the order of their names). A lens whose forward
// reads members derived from its parameters gets them as duals derived from the parameters'
// duals, so that the parameters' derivatives pass through that derivation too.
namespace orbitview::detail {
namespace {

template <class Lens>
inline constexpr int dualWidth = 3 + LensParameters<Lens>::count;

template <class Lens>
using LensDual = Dual<dualWidth<Lens>>;

template <class Lens>
struct DualLens;

// The sensor's tilt is a map of the distorted point (u, v) and (tauX, tauY) alone: it runs
// over duals of those four, and the chain rule carries the rest through its 2 x 2 Jacobian,
// which is far less work than the whole width. It is always applied: without a tilt it is the
// identity, exact for finite points, whose derivatives with respect to tauX and tauY the
// projection, which leaves it out, still has.
template <>
struct DualLens<Distortion> {
    static constexpr int n = dualWidth<Distortion>;
    struct Coefficients {
        Dual<n> k1, k2, p1, p2, k3, k4, k5, k6, s1, s2, s3, s4;
    };
    struct Terms {
        Coefficients c;
        Matrix3Of<Dual<4>> tilt;  // of (u, v, tauX, tauY)
    };
    ORBITVIEW_LENS_INLINE static Terms terms(const Distortion& lens) {
        const std::array<double, 14> p = lens.toOpenCV();
        std::array<Dual<n>, 12> d;
        for (int i = 0; i < 12; ++i) d[i] = variable<n>(p[i], 3 + i);
        return {{d[0], d[1], d[2], d[3], d[4], d[5], d[6], d[7], d[8], d[9], d[10], d[11]},
                sensorTilt(variable<4>(p[12], 2), variable<4>(p[13], 3))};
    }
    // distortionProject: the division, distortWithoutTilt, then tilt; over doubles, or over
    // lanes of points with Isa's vectors.
    template <class Isa = ScalarMath>
    static ORBITVIEW_LENS_INLINE void forward(const Terms& t, const Dual<n, Isa>& x,
                                              const Dual<n, Isa>& y, const Dual<n, Isa>& z,
                                              Dual<n, Isa>& xd, Dual<n, Isa>& yd) {
        Dual<n, Isa> u = x / z, v = y / z;
        distortWithoutTilt<DualMath<n, Isa>>(t.c, u, v, u, v);
        Dual<4, Isa> a = variable<4, Isa>(u.v, 0), b = variable<4, Isa>(v.v, 1);
        tilt<DualMath<4, Isa>>(t.tilt, a, b);
        throughTilt(a, u, v, xd);
        throughTilt(b, u, v, yd);
    }
    // d out = d out / d (u, v) d (u, v), and d out / d tau in tau's places.
    template <class Isa>
    static ORBITVIEW_LENS_INLINE void throughTilt(const Dual<4, Isa>& from, const Dual<n, Isa>& u,
                                                  const Dual<n, Isa>& v, Dual<n, Isa>& out) {
        out.v = from.v;
        for (int i = 0; i < n; ++i) out.d[i] = from.d[0] * u.d[i] + from.d[1] * v.d[i];
        out.d[n - 2] = out.d[n - 2] + from.d[2];
        out.d[n - 1] = out.d[n - 1] + from.d[3];
    }
};

// The fisheye's forward (LensForward.h) takes its angle through the shared norm and atan2
// templates: over its duals they are DualMath's, whose derivatives are those of sqrt(x^2 + y^2)
// and atan2 themselves, as the lenses that ask their math type for them get.
// For the duals of each Isa: here for the doubles, and by each vector build for its own.
#define ORBITVIEW_FISHEYE_DUAL_ANGLE(Isa)                                                         \
    template <>                                                                                   \
    ORBITVIEW_LENS_INLINE Dual<dualWidth<Fisheye>, Isa> norm<DualMath<dualWidth<Fisheye>, Isa>>(  \
        Dual<dualWidth<Fisheye>, Isa> x, Dual<dualWidth<Fisheye>, Isa> y) {                       \
        return DualMath<dualWidth<Fisheye>, Isa>::norm(x, y);                                     \
    }                                                                                             \
    template <>                                                                                   \
    ORBITVIEW_LENS_INLINE Dual<dualWidth<Fisheye>, Isa> atan2<DualMath<dualWidth<Fisheye>, Isa>>( \
        Dual<dualWidth<Fisheye>, Isa> y, Dual<dualWidth<Fisheye>, Isa> x) {                       \
        return DualMath<dualWidth<Fisheye>, Isa>::atan2(y, x);                                    \
    }
ORBITVIEW_FISHEYE_DUAL_ANGLE(ScalarMath)

template <>
struct DualLens<Fisheye> {
    static constexpr int n = dualWidth<Fisheye>;
    struct Terms {
        Dual<n> k1, k2, k3, k4;
    };
    ORBITVIEW_LENS_INLINE static Terms terms(const Fisheye& lens) {
        const std::array<double, 4> p = lens.toOpenCV();
        return {variable<n>(p[0], 3), variable<n>(p[1], 4), variable<n>(p[2], 5),
                variable<n>(p[3], 6)};
    }
    template <class Isa = ScalarMath>
    static ORBITVIEW_LENS_INLINE void forward(const Terms& t, const Dual<n, Isa>& x,
                                              const Dual<n, Isa>& y, const Dual<n, Isa>& z,
                                              Dual<n, Isa>& xd, Dual<n, Isa>& yd) {
        fisheyeProject<DualMath<n, Isa>>(t, x, y, z, xd, yd);
    }
    // Fisheye::inView of camera-frame points in lanes: finite, and within the valid angle
    // (on the axis, in front where there is one).
    template <class Isa, class T = typename Isa::V>
    static ORBITVIEW_LENS_INLINE auto sees(const Fisheye& lens, T x, T y, T z) {
        constexpr double inf = std::numeric_limits<double>::infinity();
        const auto finite = (Isa::abs(x) < inf) & (Isa::abs(y) < inf) & (Isa::abs(z) < inf);
        const T r = detail::norm<Isa>(x, y);
        const T angle = detail::atan2<Isa>(r, z);
        const double valid = lens.validAngle();
        const auto onAxis = (z > 0.0) & (Isa::splat(valid) >= 0.0);
        return finite & choose<Isa>(r == 0.0, onAxis, angle <= valid);
    }
};

// The lenses whose forward reads their members through forwardOver: the members as duals.
template <>
struct DualLens<Division> {
    static constexpr int n = dualWidth<Division>;
    struct Terms {
        Dual<n> k_, c_, minusTwoK_;
    };
    ORBITVIEW_LENS_INLINE static Terms terms(const Division& lens) {
        const Dual<n> k = variable<n>(lens.parameters()[0], 3);
        // c = 2 sqrt(|k|), whose derivative is infinite at k = 0: see forward.
        Dual<n> c = 2.0 * DualMath<n>::sqrt(DualMath<n>::abs(k));
        if (k.v == 0.0) c = constant<n>(0.0);
        return {k, c, -2.0 * k};
    }
    // At k = 0 the map depends on k through c^2 only, which first-order duals of c cannot
    // carry: there d s / d k = rho^2 / z^3 in front, the limit of the arithmetic's derivative.
    static ORBITVIEW_LENS_INLINE void forward(const Terms& t, const Dual<n>& x, const Dual<n>& y,
                                              const Dual<n>& z, Dual<n>& xd, Dual<n>& yd) {
        Division::forwardOver<DualMath<n>>(t, x, y, z, xd, yd);
        if (t.k_.v == 0.0) {
            const double u = x.v / z.v, w = y.v / z.v;
            const double slope = (u * u + w * w) / z.v;
            xd.d[3] = x.v * slope;
            yd.d[3] = y.v * slope;
        }
    }
};

template <>
struct DualLens<Eucm> {
    static constexpr int n = dualWidth<Eucm>;
    struct Terms {
        Dual<n> alpha_, sqrtBeta_, oneMinusAlpha_, twoAlphaMinusOne_;
    };
    ORBITVIEW_LENS_INLINE static Terms terms(const Eucm& lens) {
        const std::array<double, 2> p = lens.parameters();
        const Dual<n> alpha = variable<n>(p[0], 3), beta = variable<n>(p[1], 4);
        return {alpha, DualMath<n>::sqrt(beta), 1.0 - alpha, 2.0 * alpha - 1.0};
    }
    static ORBITVIEW_LENS_INLINE void forward(const Terms& t, const Dual<n>& x, const Dual<n>& y,
                                              const Dual<n>& z, Dual<n>& xd, Dual<n>& yd) {
        Eucm::forwardOver<DualMath<n>>(t, x, y, z, xd, yd);
    }
};

template <>
struct DualLens<Fov> {
    static constexpr int n = dualWidth<Fov>;
    struct Terms {
        Dual<n> absOmega_, tau_, ratio_;
    };
    // tau = 2 tan(|omega| / 2) is the lens's own value; its derivative 1 + tau^2 / 4 is that of
    // the tangent, which the lens's series gives to rounding.
    ORBITVIEW_LENS_INLINE static Terms terms(const Fov& lens) {
        const Dual<n> omega = variable<n>(lens.parameters()[0], 3);
        const Dual<n> absOmega = DualMath<n>::abs(omega);
        const double tau = lens.twiceTanHalfOmega();
        const Dual<n> t = chain(absOmega, tau, 1.0 + 0.25 * (tau * tau));
        const Dual<n> ratio = absOmega.v == 0.0 ? constant<n>(1.0) : t / absOmega;
        return {absOmega, t, ratio};
    }
    static ORBITVIEW_LENS_INLINE void forward(const Terms& t, const Dual<n>& x, const Dual<n>& y,
                                              const Dual<n>& z, Dual<n>& xd, Dual<n>& yd) {
        Fov::forwardOver<DualMath<n>>(t, x, y, z, xd, yd);
    }
};

template <>
struct DualLens<ThinPrismFisheye> {
    static constexpr int n = dualWidth<ThinPrismFisheye>;
    struct Terms {
        Dual<n> k1_, k2_, p1_, p2_, k3_, k4_, sx1_, sy1_;
    };
    ORBITVIEW_LENS_INLINE static Terms terms(const ThinPrismFisheye& lens) {
        const std::array<double, 8> p = lens.parameters();
        std::array<Dual<n>, 8> d;
        for (int i = 0; i < 8; ++i) d[i] = variable<n>(p[i], 3 + i);
        return {d[0], d[1], d[2], d[3], d[4], d[5], d[6], d[7]};
    }
    static ORBITVIEW_LENS_INLINE void forward(const Terms& t, const Dual<n>& x, const Dual<n>& y,
                                              const Dual<n>& z, Dual<n>& xd, Dual<n>& yd) {
        ThinPrismFisheye::forwardOver<DualMath<n>>(t, x, y, z, xd, yd);
    }
};

template <>
struct DualLens<RadTanThinPrismFisheye> {
    static constexpr int n = dualWidth<RadTanThinPrismFisheye>;
    struct Terms {
        std::array<Dual<n>, 12> p_;
    };
    ORBITVIEW_LENS_INLINE static Terms terms(const RadTanThinPrismFisheye& lens) {
        const std::array<double, 12> p = lens.parameters();
        Terms t;
        for (int i = 0; i < 12; ++i) t.p_[i] = variable<n>(p[i], 3 + i);
        return t;
    }
    static ORBITVIEW_LENS_INLINE void forward(const Terms& t, const Dual<n>& x, const Dual<n>& y,
                                              const Dual<n>& z, Dual<n>& xd, Dual<n>& yd) {
        RadTanThinPrismFisheye::forwardOver<DualMath<n>>(t, x, y, z, xd, yd);
    }
};

template <>
struct DualLens<Equirectangular> {
    static constexpr int n = dualWidth<Equirectangular>;
    struct Terms {
        Equirectangular lens;
    };
    ORBITVIEW_LENS_INLINE static Terms terms(const Equirectangular& lens) { return {lens}; }
    static ORBITVIEW_LENS_INLINE void forward(const Terms& t, const Dual<n>& x, const Dual<n>& y,
                                              const Dual<n>& z, Dual<n>& xd, Dual<n>& yd) {
        t.lens.forward<DualMath<n>>(x, y, z, xd, yd);
    }
};

// The lenses whose forward is singular on the axis, where it takes the image (0, 0) without
// the norm of (x, y), whose derivative is 0 / 0 there.
template <class Lens>
inline constexpr bool singularOnAxis = true;
template <>
inline constexpr bool singularOnAxis<Distortion> = false;
template <>
inline constexpr bool singularOnAxis<Equirectangular> = false;

// The lenses whose dual forward also runs over a vector build's lanes of points.
template <class Lens>
inline constexpr bool forwardInLanes = false;
template <>
inline constexpr bool forwardInLanes<Distortion> = true;
template <>
inline constexpr bool forwardInLanes<Fisheye> = true;

// Whether the values of the dual forward are the projection's bits, so that the pixel can be
// taken from them (in view and off the axis): every lens but the field-of-view one, whose
// tau / |omega| near the axis is its own constructor's rounding. For the distortion the
// always-applied tilt is the identity where there is none, exact for finite points.
template <class Lens>
inline constexpr bool dualValuesProject = true;
template <>
inline constexpr bool dualValuesProject<Fov> = false;

}  // namespace
}  // namespace orbitview::detail
