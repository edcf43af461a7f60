#pragma once

#include <orbitview/camera/lens/LensArithmetic.h>
#include <orbitview/camera/lens/detail/LensMath.h>

#include <cmath>

// Dual numbers for the lens arithmetic: a value and its derivatives with respect to N
// variables, carried through every operation by the chain rule (a quotient's by the
// reciprocal of its divisor). DualMath<N> is a math type of
// LensArithmetic.h whose V is Dual<N>, so that a lens's forward<M> over it gives the distorted
// point's exact derivatives from the very arithmetic that projects. The value parts round as
// the double operations do; comparisons compare values and give bool.
namespace orbitview::detail {
namespace {

template <int N>
struct Dual {
    double v;
    double d[N];
};

template <int N>
ORBITVIEW_LENS_INLINE Dual<N> constant(double value) {
    Dual<N> r;
    r.v = value;
    for (int i = 0; i < N; ++i) r.d[i] = 0.0;
    return r;
}

template <int N>
ORBITVIEW_LENS_INLINE Dual<N> constantLike(double value, const Dual<N>&) {
    return constant<N>(value);
}

// The variable number `index` of N, at value.
template <int N>
ORBITVIEW_LENS_INLINE Dual<N> variable(double value, int index) {
    Dual<N> r = constant<N>(value);
    r.d[index] = 1.0;
    return r;
}

// a value with derivative slope times a's.
template <int N>
ORBITVIEW_LENS_INLINE Dual<N> chain(const Dual<N>& a, double value, double slope) {
    Dual<N> r;
    r.v = value;
    for (int i = 0; i < N; ++i) r.d[i] = slope * a.d[i];
    return r;
}

template <int N>
ORBITVIEW_LENS_INLINE Dual<N> operator+(const Dual<N>& a, const Dual<N>& b) {
    Dual<N> r;
    r.v = a.v + b.v;
    for (int i = 0; i < N; ++i) r.d[i] = a.d[i] + b.d[i];
    return r;
}

template <int N>
ORBITVIEW_LENS_INLINE Dual<N> operator-(const Dual<N>& a, const Dual<N>& b) {
    Dual<N> r;
    r.v = a.v - b.v;
    for (int i = 0; i < N; ++i) r.d[i] = a.d[i] - b.d[i];
    return r;
}

template <int N>
ORBITVIEW_LENS_INLINE Dual<N> operator-(const Dual<N>& a) {
    Dual<N> r;
    r.v = -a.v;
    for (int i = 0; i < N; ++i) r.d[i] = -a.d[i];
    return r;
}

template <int N>
ORBITVIEW_LENS_INLINE Dual<N> operator*(const Dual<N>& a, const Dual<N>& b) {
    Dual<N> r;
    r.v = a.v * b.v;
    for (int i = 0; i < N; ++i) r.d[i] = a.d[i] * b.v + a.v * b.d[i];
    return r;
}

template <int N>
ORBITVIEW_LENS_INLINE Dual<N> operator/(const Dual<N>& a, const Dual<N>& b) {
    Dual<N> r;
    r.v = a.v / b.v;
    // (a' - q b') / b, q = a / b, by the reciprocal: one division instead of N.
    const double inverse = 1.0 / b.v;
    for (int i = 0; i < N; ++i) r.d[i] = (a.d[i] - r.v * b.d[i]) * inverse;
    return r;
}

template <int N>
ORBITVIEW_LENS_INLINE Dual<N> operator+(const Dual<N>& a, double b) {
    Dual<N> r = a;
    r.v = a.v + b;
    return r;
}
template <int N>
ORBITVIEW_LENS_INLINE Dual<N> operator+(double a, const Dual<N>& b) {
    Dual<N> r = b;
    r.v = a + b.v;
    return r;
}
template <int N>
ORBITVIEW_LENS_INLINE Dual<N> operator-(const Dual<N>& a, double b) {
    Dual<N> r = a;
    r.v = a.v - b;
    return r;
}
template <int N>
ORBITVIEW_LENS_INLINE Dual<N> operator-(double a, const Dual<N>& b) {
    Dual<N> r = -b;
    r.v = a - b.v;
    return r;
}
template <int N>
ORBITVIEW_LENS_INLINE Dual<N> operator*(const Dual<N>& a, double b) {
    return chain(a, a.v * b, b);
}
template <int N>
ORBITVIEW_LENS_INLINE Dual<N> operator*(double a, const Dual<N>& b) {
    return chain(b, a * b.v, a);
}
template <int N>
ORBITVIEW_LENS_INLINE Dual<N> operator/(const Dual<N>& a, double b) {
    Dual<N> r;
    r.v = a.v / b;
    const double inverse = 1.0 / b;
    for (int i = 0; i < N; ++i) r.d[i] = a.d[i] * inverse;
    return r;
}
template <int N>
ORBITVIEW_LENS_INLINE Dual<N> operator/(double a, const Dual<N>& b) {
    Dual<N> r;
    r.v = a / b.v;
    const double slope = -r.v / b.v;
    for (int i = 0; i < N; ++i) r.d[i] = slope * b.d[i];
    return r;
}

// sin and cos, for what is derived from the parameters once per camera (a sensor's tilt, a
// rotation vector's matrix), not for the lens arithmetic: the C library's values.
template <int N>
ORBITVIEW_LENS_INLINE Dual<N> sin(const Dual<N>& a) {
    return chain(a, std::sin(a.v), std::cos(a.v));
}
template <int N>
ORBITVIEW_LENS_INLINE Dual<N> cos(const Dual<N>& a) {
    return chain(a, std::cos(a.v), -std::sin(a.v));
}

// Comparisons of values, with a dual or a double on either side.
template <class T>
ORBITVIEW_LENS_INLINE double valueOf(const T& a) {
    if constexpr (requires { a.v; }) {
        return a.v;
    } else {
        return a;
    }
}
template <class T>
concept DualNumber = requires(const T& a) {
    a.v;
    a.d;
};
#define ORBITVIEW_DUAL_COMPARISON(op)                                                             \
    template <class A, class B>                                                                   \
    requires(DualNumber<A> || DualNumber<B>) ORBITVIEW_LENS_INLINE bool operator op(const A& a,   \
                                                                                    const B& b) { \
        return valueOf(a) op valueOf(b);                                                          \
    }
ORBITVIEW_DUAL_COMPARISON(<)
ORBITVIEW_DUAL_COMPARISON(>)
ORBITVIEW_DUAL_COMPARISON(<=)
ORBITVIEW_DUAL_COMPARISON(>=)
ORBITVIEW_DUAL_COMPARISON(==)
ORBITVIEW_DUAL_COMPARISON(!=)
#undef ORBITVIEW_DUAL_COMPARISON

// The math type: the primitives of LensArithmetic.h on dual numbers. atan2 and norm take their
// values from the library's own (LensMath.h) and their derivatives from the exact ones of
// atan2 and sqrt(x^2 + y^2).
template <int N>
struct DualMath {
    using V = Dual<N>;
    ORBITVIEW_LENS_INLINE static V splat(double value) { return constant<N>(value); }
    ORBITVIEW_LENS_INLINE static V sqrt(const V& a) {
        const double root = std::sqrt(a.v);
        return chain(a, root, 0.5 / root);
    }
    ORBITVIEW_LENS_INLINE static V abs(const V& a) { return std::signbit(a.v) ? -a : a; }
    ORBITVIEW_LENS_INLINE static bool signBit(const V& a) { return std::signbit(a.v); }
    ORBITVIEW_LENS_INLINE static bool any(bool mask) { return mask; }
    ORBITVIEW_LENS_INLINE static V select(bool mask, const V& a, const V& b) {
        return mask ? a : b;
    }
    ORBITVIEW_LENS_INLINE static V norm(const V& x, const V& y) {
        V r;
        r.v = detail::norm<ScalarMath>(x.v, y.v);
        const double cx = x.v / r.v, cy = y.v / r.v;
        for (int i = 0; i < N; ++i) r.d[i] = cx * x.d[i] + cy * y.d[i];
        return r;
    }
    // d atan2(y, x) = (x dy - y dx) / (x^2 + y^2), taken as ((x / h) dy - (y / h) dx) / h with
    // h = |(x, y)| so that nothing overflows.
    ORBITVIEW_LENS_INLINE static V atan2(const V& y, const V& x) {
        V r;
        r.v = detail::atan2<ScalarMath>(y.v, x.v);
        const double h = detail::norm<ScalarMath>(x.v, y.v);
        const double cx = (x.v / h) / h, cy = (y.v / h) / h;
        for (int i = 0; i < N; ++i) r.d[i] = cx * y.d[i] - cy * x.d[i];
        return r;
    }
};

}  // namespace
}  // namespace orbitview::detail
