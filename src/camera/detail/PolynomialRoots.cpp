/*
 * Does arithmetic on polynomials of at most seven coefficients and locates their real roots and
 * sign changes. Both searches cut the range at the roots of the derivative, which rootsBetween
 * finds by calling itself on ever lower degrees, and then compare the signs at the ends of each
 * monotone piece. Where the signs differ, bisect narrows the piece down to the root. No state is
 * kept between calls.
 */
#include <orbitview/camera/detail/PolynomialRoots.h>

#include <cmath>
#include <limits>

namespace orbitview::detail {

// Only exact zeros are skipped, so a tiny leading coefficient still counts; the zero polynomial
// gives 0, like any constant.
int Polynomial::degree() const {
    int d = 6;
    while (d > 0 && c[static_cast<std::size_t>(d)] == 0.0) --d;
    return d;
}

double Polynomial::operator()(double s) const {
    return c[0] + s * (c[1] + s * (c[2] + s * (c[3] + s * (c[4] + s * (c[5] + s * c[6])))));
}

Polynomial Polynomial::derivative() const {
    Polynomial d;
    // The top coefficient of d stays zero, so the degree drops by one and the recursion in
    // rootsBetween ends.
    for (std::size_t i = 1; i < c.size(); ++i) d.c[i - 1] = static_cast<double>(i) * c[i];
    return d;
}

Polynomial Polynomial::operator*(const Polynomial& other) const {
    Polynomial product;
    for (std::size_t i = 0; i < c.size(); ++i) {
        for (std::size_t j = 0; i + j < c.size(); ++j) product.c[i + j] += c[i] * other.c[j];
    }
    return product;
}

Polynomial Polynomial::operator+(const Polynomial& other) const {
    Polynomial sum;
    for (std::size_t i = 0; i < c.size(); ++i) sum.c[i] = c[i] + other.c[i];
    return sum;
}

Polynomial Polynomial::operator-(const Polynomial& other) const {
    Polynomial difference;
    for (std::size_t i = 0; i < c.size(); ++i) difference.c[i] = c[i] - other.c[i];
    return difference;
}

namespace {

// The root in (a, b) of a polynomial monotone there whose values at a and b differ in sign,
// to a few units in the last place, or to eps^2 of the whole range near zero: Newton steps
// while they stay inside the bracket, halvings otherwise.
double bisect(const Polynomial& p, const Polynomial& slope, double a, double b, bool negativeAtA,
              double range) {
    constexpr double eps = std::numeric_limits<double>::epsilon();
    double x = a + 0.5 * (b - a);
    for (int i = 0; i < 2100; ++i) {
        const double value = p(x);
        if (value == 0.0) return x;
        // Moving the end whose sign matches keeps the root between a and b, and negativeAtA true
        // of a.
        if ((value < 0.0) == negativeAtA) {
            a = x;
        } else {
            b = x;
        }
        const double middle = a + 0.5 * (b - a);
        // The middle meets an end once no double lies between a and b.
        if (!(middle > a && middle < b) ||
            b - a <= 4.0 * eps * std::fmax(std::fabs(a), std::fabs(b)) + eps * eps * range) {
            break;
        }
        const double newton = x - value / slope(x);
        if (newton == x) return x;
        // A zero slope makes newton infinite, which fails this test, so the halving takes over.
        x = newton > a && newton < b ? newton : middle;
    }
    return a + 0.5 * (b - a);
}

}  // namespace

// For s^2 - 1 on (-2, 2) the slope's root 0 gives the pieces (-2, 0) and (0, 2); the values 3, -1,
// 3 change sign in both, giving -1 and 1.
int rootsBetween(const Polynomial& p, double low, double high, std::array<double, 6>& roots) {
    const int degree = p.degree();
    if (degree == 0 || !(low < high)) return 0;
    const Polynomial slope = p.derivative();
    std::array<double, 6> turns{};
    const int turnCount = rootsBetween(slope, low, high, turns);
    int count = 0;
    double a = low;
    double valueAtA = p(a);
    for (int i = 0; i <= turnCount; ++i) {
        const double b = i < turnCount ? turns[static_cast<std::size_t>(i)] : high;
        const double valueAtB = p(b);
        if (valueAtA != 0.0 && valueAtB != 0.0 && (valueAtA < 0.0) != (valueAtB < 0.0)) {
            roots[static_cast<std::size_t>(count++)] =
                bisect(p, slope, a, b, valueAtA < 0.0, high - low);
        } else if (valueAtB == 0.0 && i < turnCount) {
            // A root that is also a turn is recorded once, as the end of its piece: the next piece
            // starts at zero and fails the sign test. A zero at high is left out, the interval
            // being open.
            roots[static_cast<std::size_t>(count++)] = b;
        }
        // Stops rounding from yielding more roots than the degree allows, which also keeps count
        // within the array.
        if (count == degree) break;
        a = b;
        valueAtA = valueAtB;
    }
    return count;
}

double firstNonPositive(const Polynomial& p, double upper) {
    std::array<double, 6> turns{};
    const int turnCount = rootsBetween(p.derivative(), 0.0, upper, turns);
    double from = 0.0;
    for (int i = 0; i <= turnCount; ++i) {
        const double to = i < turnCount ? turns[static_cast<std::size_t>(i)] : upper;
        // Written as a negation so that a NaN value also counts as not positive.
        if (!(p(to) > 0.0)) {
            // p(from) > 0 and p(to) <= 0, p monotone between them.
            double low = from, high = to;
            for (int k = 0; k < 2100; ++k) {
                const double middle = low + 0.5 * (high - low);
                if (middle <= low || middle >= high) break;
                if (p(middle) > 0.0) {
                    low = middle;
                } else {
                    high = middle;
                }
            }
            // p is positive at low and not at high, so high is the answer once the two are
            // neighbours.
            return high;
        }
        from = to;
    }
    return upper;
}

}  // namespace orbitview::detail
