#pragma once

#include <array>

namespace orbitview::detail {

// A real polynomial of degree at most 6, coefficients from the constant term up.
struct Polynomial {
    std::array<double, 7> c{};

    int degree() const;
    double operator()(double s) const;
    Polynomial derivative() const;
    Polynomial operator*(const Polynomial& other) const;  // terms past degree 6 are dropped
    Polynomial operator+(const Polynomial& other) const;
    Polynomial operator-(const Polynomial& other) const;
};

// The real roots in the open interval (low, high), in increasing order; returns how many it
// wrote. They are isolated exactly: the roots of the derivative, found the same way down to
// a linear polynomial, split the interval into pieces on which the polynomial is monotone,
// and a piece whose ends differ in sign holds exactly one root, found by bisection to the
// last bit. No root is missed however close it lies to another, up to rounding.
int rootsBetween(const Polynomial& p, double low, double high, std::array<double, 6>& roots);

// The smallest x in (0, upper] where p is not positive, given that it is positive at 0; upper
// when there is none. p is monotone between the roots of its derivative (rootsBetween), so a
// dip below zero however narrow is found, as long as p's value at its bottom rounds to zero or
// less; the crossing is bisected to the first double where p is not positive.
double firstNonPositive(const Polynomial& p, double upper);

}  // namespace orbitview::detail
