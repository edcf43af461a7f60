#pragma once

#include <orbitview/camera/lens/LensArithmetic.h>
#include <orbitview/camera/lens/detail/LensMath.h>

#include <cmath>
#include <type_traits>

// Dual numbers for the lens arithmetic: a value and its derivatives with respect to N
// variables, carried through every operation by the chain rule (a quotient's by the
// reciprocal of its divisor). DualMath<N> is a math type of
// LensArithmetic.h whose V is Dual<N>, so that a lens's forward<M> over it gives the distorted
// point's exact derivatives from the very arithmetic that projects. The value parts round as
// the double operations do; comparisons compare values and give bool.
namespace orbitview::detail {
namespace {

// Isa is ScalarMath, whose V is a double, or a vector build's primitives, whose V holds as
// many points as it has lanes: each lane then gets exactly the operations of the double, so
// the same bits. A dual of doubles meets one of vectors (a camera's parameters and a block of
// points) lane by lane.
template <int N, class Isa = ScalarMath>
struct Dual {
    using T = typename Isa::V;
    T v;
    T d[N];
};

// The Isa of an operation on two duals: the vectors' where one is of doubles.
template <class A, class B>
using Wider = std::conditional_t<std::is_same_v<A, ScalarMath>, B, A>;

// x in every lane of Isa's V: a double broadcast, a V as it is.
template <class Isa, class A>
ORBITVIEW_LENS_INLINE typename Isa::V lanesOf(const A& x) {
    if constexpr (sizeof(A) == sizeof(double)) {
        return Isa::splat(x);
    } else {
        return x;
    }
}

template <int N, class Isa = ScalarMath>
ORBITVIEW_LENS_INLINE Dual<N, Isa> constant(typename Isa::V value) {
    Dual<N, Isa> r;
    r.v = value;
    for (int i = 0; i < N; ++i) r.d[i] = typename Isa::V{};
    return r;
}

template <int N, class Isa>
ORBITVIEW_LENS_INLINE Dual<N, Isa> constantLike(double value, const Dual<N, Isa>&) {
    return constant<N, Isa>(lanesOf<Isa>(value));
}

// The variable number `index` of N, at value.
template <int N, class Isa = ScalarMath>
ORBITVIEW_LENS_INLINE Dual<N, Isa> variable(typename Isa::V value, int index) {
    Dual<N, Isa> r = constant<N, Isa>(value);
    r.d[index] = lanesOf<Isa>(1.0);
    return r;
}

// a value with derivative slope (a double, or one of Isa's vectors) times a's.
template <int N, class Isa, class S>
ORBITVIEW_LENS_INLINE Dual<N, Isa> chain(const Dual<N, Isa>& a, typename Isa::V value,
                                         const S& slope) {
    Dual<N, Isa> r;
    r.v = value;
    for (int i = 0; i < N; ++i) r.d[i] = slope * a.d[i];
    return r;
}

template <int N, class A, class B>
ORBITVIEW_LENS_INLINE Dual<N, Wider<A, B>> operator+(const Dual<N, A>& a, const Dual<N, B>& b) {
    Dual<N, Wider<A, B>> r;
    r.v = a.v + b.v;
    for (int i = 0; i < N; ++i) r.d[i] = a.d[i] + b.d[i];
    return r;
}

template <int N, class A, class B>
ORBITVIEW_LENS_INLINE Dual<N, Wider<A, B>> operator-(const Dual<N, A>& a, const Dual<N, B>& b) {
    Dual<N, Wider<A, B>> r;
    r.v = a.v - b.v;
    for (int i = 0; i < N; ++i) r.d[i] = a.d[i] - b.d[i];
    return r;
}

template <int N, class Isa>
ORBITVIEW_LENS_INLINE Dual<N, Isa> operator-(const Dual<N, Isa>& a) {
    Dual<N, Isa> r;
    r.v = -a.v;
    for (int i = 0; i < N; ++i) r.d[i] = -a.d[i];
    return r;
}

template <int N, class A, class B>
ORBITVIEW_LENS_INLINE Dual<N, Wider<A, B>> operator*(const Dual<N, A>& a, const Dual<N, B>& b) {
    Dual<N, Wider<A, B>> r;
    r.v = a.v * b.v;
    for (int i = 0; i < N; ++i) r.d[i] = a.d[i] * b.v + a.v * b.d[i];
    return r;
}

template <int N, class A, class B>
ORBITVIEW_LENS_INLINE Dual<N, Wider<A, B>> operator/(const Dual<N, A>& a, const Dual<N, B>& b) {
    Dual<N, Wider<A, B>> r;
    r.v = a.v / b.v;
    // (a' - q b') / b, q = a / b, by the reciprocal: one division instead of N.
    const typename B::V inverse = 1.0 / b.v;
    for (int i = 0; i < N; ++i) r.d[i] = (a.d[i] - r.v * b.d[i]) * inverse;
    return r;
}

template <int N, class Isa>
ORBITVIEW_LENS_INLINE Dual<N, Isa> operator+(const Dual<N, Isa>& a, double b) {
    Dual<N, Isa> r = a;
    r.v = a.v + b;
    return r;
}
template <int N, class Isa>
ORBITVIEW_LENS_INLINE Dual<N, Isa> operator+(double a, const Dual<N, Isa>& b) {
    Dual<N, Isa> r = b;
    r.v = a + b.v;
    return r;
}
template <int N, class Isa>
ORBITVIEW_LENS_INLINE Dual<N, Isa> operator-(const Dual<N, Isa>& a, double b) {
    Dual<N, Isa> r = a;
    r.v = a.v - b;
    return r;
}
template <int N, class Isa>
ORBITVIEW_LENS_INLINE Dual<N, Isa> operator-(double a, const Dual<N, Isa>& b) {
    Dual<N, Isa> r = -b;
    r.v = a - b.v;
    return r;
}
template <int N, class Isa>
ORBITVIEW_LENS_INLINE Dual<N, Isa> operator*(const Dual<N, Isa>& a, double b) {
    return chain(a, a.v * b, b);
}
template <int N, class Isa>
ORBITVIEW_LENS_INLINE Dual<N, Isa> operator*(double a, const Dual<N, Isa>& b) {
    return chain(b, a * b.v, a);
}
template <int N, class Isa>
ORBITVIEW_LENS_INLINE Dual<N, Isa> operator/(const Dual<N, Isa>& a, double b) {
    Dual<N, Isa> r;
    r.v = a.v / b;
    const double inverse = 1.0 / b;
    for (int i = 0; i < N; ++i) r.d[i] = a.d[i] * inverse;
    return r;
}
template <int N, class Isa>
ORBITVIEW_LENS_INLINE Dual<N, Isa> operator/(double a, const Dual<N, Isa>& b) {
    Dual<N, Isa> r;
    r.v = a / b.v;
    const typename Isa::V slope = -r.v / b.v;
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
ORBITVIEW_LENS_INLINE auto valueOf(const T& a) {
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
    requires(DualNumber<A> || DualNumber<B>) ORBITVIEW_LENS_INLINE auto operator op(const A& a,   \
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

// The math type: the primitives of LensArithmetic.h on dual numbers whose values are Isa's
// (ScalarMath's doubles, or a vector build's lanes of points). atan2 and norm take their
// values from the library's own (LensMath.h) and their derivatives from the exact ones of
// atan2 and sqrt(x^2 + y^2).
template <int N, class Isa = ScalarMath>
struct DualMath {
    using Primitives = Isa;
    using T = typename Isa::V;
    using V = Dual<N, Isa>;
    ORBITVIEW_LENS_INLINE static V splat(double value) {
        return constant<N, Isa>(Isa::splat(value));
    }
    ORBITVIEW_LENS_INLINE static V sqrt(const V& a) {
        const T root = Isa::sqrt(a.v);
        return chain(a, root, 0.5 / root);
    }
    ORBITVIEW_LENS_INLINE static auto signBit(const V& a) { return Isa::signBit(a.v); }
    template <class Mask>
    ORBITVIEW_LENS_INLINE static bool any(const Mask& mask) {
        return Isa::any(mask);
    }
    template <class Mask, class A, class B>
    ORBITVIEW_LENS_INLINE static V select(const Mask& mask, const Dual<N, A>& a,
                                          const Dual<N, B>& b) {
        V r;
        r.v = choose<Isa>(mask, lanesOf<Isa>(a.v), lanesOf<Isa>(b.v));
        for (int i = 0; i < N; ++i) {
            r.d[i] = choose<Isa>(mask, lanesOf<Isa>(a.d[i]), lanesOf<Isa>(b.d[i]));
        }
        return r;
    }
    ORBITVIEW_LENS_INLINE static V abs(const V& a) { return select(signBit(a), -a, a); }
    ORBITVIEW_LENS_INLINE static V norm(const V& x, const V& y) {
        V r;
        r.v = detail::norm<Isa>(x.v, y.v);
        const T cx = x.v / r.v, cy = y.v / r.v;
        for (int i = 0; i < N; ++i) r.d[i] = cx * x.d[i] + cy * y.d[i];
        return r;
    }
    // d atan2(y, x) = (x dy - y dx) / (x^2 + y^2), taken as ((x / h) dy - (y / h) dx) / h with
    // h = |(x, y)| so that nothing overflows.
    ORBITVIEW_LENS_INLINE static V atan2(const V& y, const V& x) {
        V r;
        r.v = detail::atan2<Isa>(y.v, x.v);
        const T h = detail::norm<Isa>(x.v, y.v);
        const T cx = (x.v / h) / h, cy = (y.v / h) / h;
        for (int i = 0; i < N; ++i) r.d[i] = cx * y.d[i] - cy * x.d[i];
        return r;
    }
};

}  // namespace
}  // namespace orbitview::detail
