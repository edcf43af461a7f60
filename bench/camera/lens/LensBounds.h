#pragma once

#include <cstddef>

// What bounds a lens's batch forward on the machine that runs it, eight points (one AVX-512
// vector) at a time over camera-frame coordinates in three arrays: a loop of only the
// divisions and square roots the lens takes per point, and a loop of only its multiplies.
namespace orbitview::bench {

// Work per eight points, as the lens's AVX-512 loop does it.
struct LensCost {
    int divisions;
    int roots;
    int multiplies;
};

bool boundsAvailable();

// Each writes x and y for count points (a multiple of eight) from x, y and z of camera-frame
// points, so that nothing is left out.
void divisionBound(const LensCost& cost, const double* xyz, double* x, double* y,
                   std::size_t count);
void multiplyBound(const LensCost& cost, const double* xyz, double* x, double* y,
                   std::size_t count);

}  // namespace orbitview::bench
