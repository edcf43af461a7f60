#pragma once

#include <algorithm>
#include <cmath>
#include <limits>

namespace orbitview::detail {

// A closed interval of reals, with the arithmetic that encloses every result of its
// operands (up to the rounding of its ends, a few units in the last place). Dividing by an
// interval that holds zero, or a product of zero and infinity, gives the whole line; NaN
// never narrows an interval.
struct Interval {
    double low;
    double high;

    Interval(double value = 0.0) : low(value), high(value) {}  // NOLINT: a point is an interval
    Interval(double l, double h) : low(l), high(h) {}

    static Interval whole() {
        const double inf = std::numeric_limits<double>::infinity();
        return {-inf, inf};
    }

    friend Interval operator+(Interval a, Interval b) { return {a.low + b.low, a.high + b.high}; }
    friend Interval operator-(Interval a, Interval b) { return {a.low - b.high, a.high - b.low}; }
    friend Interval operator-(Interval a) { return {-a.high, -a.low}; }
    friend Interval operator*(Interval a, Interval b) {
        const double p[] = {a.low * b.low, a.low * b.high, a.high * b.low, a.high * b.high};
        if (std::isnan(p[0] + p[1] + p[2] + p[3])) return whole();  // zero times infinity
        return {std::min({p[0], p[1], p[2], p[3]}), std::max({p[0], p[1], p[2], p[3]})};
    }
    friend Interval operator/(Interval a, Interval b) {
        if (!(b.low > 0.0 || b.high < 0.0)) return whole();
        return a * Interval(1.0 / b.high, 1.0 / b.low);
    }
    friend Interval square(Interval a) {
        const double l = a.low * a.low, h = a.high * a.high;
        if (a.low <= 0.0 && a.high >= 0.0) return {0.0, std::max(l, h)};
        return {std::min(l, h), std::max(l, h)};
    }
};

inline double square(double a) { return a * a; }

// A value with its derivatives along x and y: forward differentiation over any number type.
template <typename T>
struct Jet {
    T value;
    T dx;
    T dy;

    Jet(double constant = 0.0) : value(constant), dx(0.0), dy(0.0) {}  // NOLINT: a constant
    Jet(T v, T x, T y) : value(v), dx(x), dy(y) {}

    friend Jet operator+(const Jet& a, const Jet& b) {
        return {a.value + b.value, a.dx + b.dx, a.dy + b.dy};
    }
    friend Jet operator-(const Jet& a, const Jet& b) {
        return {a.value - b.value, a.dx - b.dx, a.dy - b.dy};
    }
    friend Jet operator*(const Jet& a, const Jet& b) {
        return {a.value * b.value, a.dx * b.value + a.value * b.dx,
                a.dy * b.value + a.value * b.dy};
    }
    friend Jet operator/(const Jet& a, const Jet& b) {
        const T q = a.value / b.value;
        return {q, (a.dx - q * b.dx) / b.value, (a.dy - q * b.dy) / b.value};
    }
    friend Jet square(const Jet& a) { return a * a; }
};

}  // namespace orbitview::detail
