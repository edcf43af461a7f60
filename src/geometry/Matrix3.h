#pragma once

#include <orbitview/geometry/Vec3.h>

#include <array>

namespace orbitview {

// Nine doubles, row-major: element (row, col) is at 3 * row + col, and the matrix acts on
// columns, so row i dotted with a point is the i-th coordinate of the product. Rotations
// (world to camera) and intrinsic matrices K are Matrix3. It is a std::array<double, 9>,
// so it indexes, iterates and converts as one.
struct Matrix3 : std::array<double, 9> {
    // All zero.
    constexpr Matrix3() : std::array<double, 9>{} {}
    constexpr Matrix3(const std::array<double, 9>& elements) : std::array<double, 9>(elements) {}
    constexpr Matrix3(double m00, double m01, double m02, double m10, double m11, double m12,
                      double m20, double m21, double m22)
        : std::array<double, 9>{m00, m01, m02, m10, m11, m12, m20, m21, m22} {}

    static constexpr Matrix3 identity() { return {1.0, 0.0, 0.0, 0.0, 1.0, 0.0, 0.0, 0.0, 1.0}; }

    constexpr double at(int row, int col) const { return (*this)[3 * row + col]; }
    constexpr Vec3 row(int i) const {
        return Vec3((*this)[3 * i], (*this)[3 * i + 1], (*this)[3 * i + 2]);
    }
    constexpr Vec3 column(int i) const { return Vec3((*this)[i], (*this)[3 + i], (*this)[6 + i]); }

    constexpr Matrix3 transposed() const {
        const Matrix3& m = *this;
        return {m[0], m[3], m[6], m[1], m[4], m[7], m[2], m[5], m[8]};
    }

    // Each element the dot of a row and a column, summed from the left.
    constexpr Matrix3 operator*(const Matrix3& b) const {
        Matrix3 product;
        for (int r = 0; r < 3; ++r) {
            for (int c = 0; c < 3; ++c) product[3 * r + c] = row(r).dot(b.column(c));
        }
        return product;
    }

    constexpr Vec3 operator*(const Vec3& p) const {
        return Vec3(row(0).dot(p), row(1).dot(p), row(2).dot(p));
    }
};

}  // namespace orbitview
