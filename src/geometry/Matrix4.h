#pragma once

#include <orbitview/geometry/FloatingPoint.h>

namespace orbitview {

// Sixteen doubles in row-major order; element (row, col) is elements[4 * row + col].
// A matrix acts on a point as on the column (x, y, z, 1). There is no
// constructor: a new matrix holds whatever its storage held until written.
struct Matrix4 {
    double elements[16];

    constexpr double& at(int row, int col) { return elements[4 * row + col]; }
    constexpr const double& at(int row, int col) const { return elements[4 * row + col]; }

    constexpr void scaleRow(int row, double factor) {
        for (int col = 0; col < 4; ++col) {
            at(row, col) = factor * at(row, col);
        }
    }

    // Only dstRow changes; with srcRow == dstRow every element e becomes factor * e + e.
    constexpr void addScaledRow(int srcRow, double factor, int dstRow) {
        for (int col = 0; col < 4; ++col) {
            at(dstRow, col) = factor * at(srcRow, col) + at(dstRow, col);
        }
    }
};

}  // namespace orbitview
