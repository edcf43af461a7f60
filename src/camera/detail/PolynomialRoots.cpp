#include <orbitview/camera/detail/PolynomialRoots.h>

#include <array>
#include <cstddef>

namespace orbitview::detail {

namespace {

constexpr std::size_t maxCoefficients = 7;

struct Polynomial {
    std::array<double, maxCoefficients> c{};
    std::size_t size = 0;

    double operator()(double x) const {
        double value = 0.0;
        for (std::size_t i = size; i-- > 0;) value = value * x + c[i];
        return value;
    }

    Polynomial derivative() const {
        Polynomial d;
        d.size = size > 1 ? size - 1 : 0;
        for (std::size_t i = 1; i < size; ++i) d.c[i - 1] = static_cast<double>(i) * c[i];
        return d;
    }
};

// The first double of [low, high] where p, monotone there with p(low) > 0 and p(high) <= 0,
// is not positive.
double boundary(const Polynomial& p, double low, double high) {
    for (int i = 0; i < 2100; ++i) {
        const double middle = low + 0.5 * (high - low);
        if (middle <= low || middle >= high) break;
        if (p(middle) > 0.0) {
            low = middle;
        } else {
            high = middle;
        }
    }
    return high;
}

// Every point of (low, high) where p changes sign or touches zero, in increasing order, as
// the breakpoints of the monotone pieces of p: appended to points.
void turningPoints(const Polynomial& p, double low, double high, std::array<double, 8>& points,
                   std::size_t& count) {
    if (p.size <= 2) return;  // p is linear: monotone on the whole interval
    const Polynomial d = p.derivative();
    std::array<double, 8> inner{};
    std::size_t innerCount = 0;
    turningPoints(d, low, high, inner, innerCount);
    // d is monotone between its own turning points: each piece holds at most one root of d.
    double from = low;
    for (std::size_t i = 0; i <= innerCount; ++i) {
        const double to = i < innerCount ? inner[i] : high;
        const double a = d(from), b = d(to);
        if ((a > 0.0) != (b > 0.0) || a == 0.0 || b == 0.0) {
            double root;
            if (a == 0.0) {
                root = from;
            } else if (b == 0.0) {
                root = to;
            } else {
                // Bisect on the sign of d.
                double lo = from, hi = to;
                const bool risingAtLow = a > 0.0;
                for (int k = 0; k < 2100; ++k) {
                    const double middle = lo + 0.5 * (hi - lo);
                    if (middle <= lo || middle >= hi) break;
                    if ((d(middle) > 0.0) == risingAtLow) {
                        lo = middle;
                    } else {
                        hi = middle;
                    }
                }
                root = lo;
            }
            if (root > low && root < high && (count == 0 || root > points[count - 1]) &&
                count < points.size()) {
                points[count++] = root;
            }
        }
        from = to;
    }
}

}  // namespace

double firstNonPositive(std::span<const double> coefficients, double upper) {
    Polynomial p;
    p.size = coefficients.size() < maxCoefficients ? coefficients.size() : maxCoefficients;
    for (std::size_t i = 0; i < p.size; ++i) p.c[i] = coefficients[i];
    std::array<double, 8> points{};
    std::size_t count = 0;
    turningPoints(p, 0.0, upper, points, count);
    double from = 0.0;
    for (std::size_t i = 0; i <= count; ++i) {
        const double to = i < count ? points[i] : upper;
        if (!(p(to) > 0.0)) return boundary(p, from, to);
        from = to;
    }
    return upper;
}

}  // namespace orbitview::detail
