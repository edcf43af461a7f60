#pragma once

#include <span>

namespace orbitview::detail {

// The smallest x in (0, upper] where the polynomial c[0] + c[1] x + ... + c[n] x^n (at most
// degree 6) is not positive, given that it is positive at 0; upper when there is none.
//
// No search step: the polynomial is monotone between consecutive roots of its derivative,
// which are found the same way one degree down, so every interval where it turns is bracketed
// exactly and bisected to the last bit. A dip below zero however narrow is found, as long as
// the polynomial's value at the bottom of the dip rounds to zero or less.
double firstNonPositive(std::span<const double> coefficients, double upper);

}  // namespace orbitview::detail
