#pragma once

#include <orbitview/camera/lens/LensArithmetic.h>

#include <array>
#include <cmath>

// The projective map of a tilted sensor, over any number type T that offers +, -, *, cos,
// sin and constantLike (double, or the Jacobians' dual numbers, whose derivatives with respect to
// tauX and tauY then come from the same arithmetic).
namespace orbitview::detail {
namespace {

// The constant value in T's kind of number; a number type of its own gives its own overload.
ORBITVIEW_LENS_INLINE double constantLike(double value, double) { return value; }

template <class T>
using Matrix3Of = std::array<T, 9>;

// a b, each element the dot of a row and a column summed from the left, as Matrix3's product.
template <class T>
ORBITVIEW_LENS_INLINE Matrix3Of<T> matrixProduct(const Matrix3Of<T>& a, const Matrix3Of<T>& b) {
    Matrix3Of<T> p;
    for (int r = 0; r < 3; ++r) {
        for (int c = 0; c < 3; ++c) {
            p[3 * r + c] = (a[3 * r] * b[c] + a[3 * r + 1] * b[3 + c]) + a[3 * r + 2] * b[6 + c];
        }
    }
    return p;
}

// The sensor rotated by tauX about x, then by tauY about y, and projected back along the
// rotated optical axis onto the plane Z = 1.
template <class T>
ORBITVIEW_LENS_INLINE Matrix3Of<T> sensorTilt(const T& tauX, const T& tauY) {
    using std::cos;
    using std::sin;
    const T cx = cos(tauX), sx = sin(tauX);
    const T cy = cos(tauY), sy = sin(tauY);
    const T zero = constantLike(0.0, tauX), one = constantLike(1.0, tauX);
    const Matrix3Of<T> aboutX{one, zero, zero, zero, cx, sx, zero, -sx, cx};
    const Matrix3Of<T> aboutY{cy, zero, -sy, zero, one, zero, sy, zero, cy};
    const Matrix3Of<T> rotation = matrixProduct(aboutY, aboutX);
    const Matrix3Of<T> projection{rotation[8],  zero, -rotation[2], zero, rotation[8],
                                  -rotation[5], zero, zero,         one};
    return matrixProduct(projection, rotation);
}

}  // namespace
}  // namespace orbitview::detail
