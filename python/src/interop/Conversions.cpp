/*
 * Checks and converts the arguments that describe a pinhole camera, and turns the results back
 * into NumPy arrays. The functions ending in From accept Python objects and raise a ValueError
 * that names the argument and what was found; pinholeFrom combines three of them. Those ending in
 * Array allocate a new array and copy into it, so results share no memory with C++ objects.
 * Matrices are row-major in both directions.
 */
#include "interop/Conversions.h"

#include <algorithm>
#include <limits>
#include <string>

namespace orbitview::python {

ImageSize imageSize(std::int64_t width, std::int64_t height) {
    const std::string size = std::to_string(width) + " x " + std::to_string(height);
    if (width <= 0 || height <= 0) {
        throw py::value_error("expected a positive image size width x height, got " + size);
    }
    // 2147483647 is the largest side accepted. The check has to precede the casts below, which
    // would otherwise turn 2147483648 into a negative number.
    constexpr std::int64_t largest = std::numeric_limits<std::int32_t>::max();
    if (width > largest || height > largest) {
        throw py::value_error("expected an image size of 32-bit pixel counts, got " + size);
    }
    return {static_cast<std::int32_t>(width), static_cast<std::int32_t>(height)};
}

PinholeIntrinsics intrinsicsFrom(py::handle K) {
    const DoubleArray array = shaped(K, {3, 3}, "K");
    const double* k = array.data();
    // Compares exactly, with k[3 * row + column]. A K scaled so that its last entry is 2 is
    // refused and not rescaled, and a NaN in one of these places is refused too, since it is
    // unequal to everything. Skew, k[1], may have any value.
    if (k[3] != 0.0 || k[6] != 0.0 || k[7] != 0.0 || k[8] != 1.0) {
        throw py::value_error(
            "K: expected [[fx, skew, cx], [0, fy, cy], [0, 0, 1]], got last rows " +
            py::repr(array.attr("__getitem__")(py::slice(1, 3, 1)).attr("tolist")())
                .cast<std::string>());
    }
    Matrix3 matrix;
    std::copy(k, k + 9, matrix.begin());
    return intrinsicsFromMatrix(matrix);
}

Matrix3 rotationFrom(py::handle rotation) {
    const char* expected = "rotation: expected a (3, 3) matrix or a rotation vector of 3 values";
    const DoubleArray array = doubleArray(rotation, expected);
    const double* r = array.data();
    // The count is tested before the shape, so (3,), (3, 1) and (1, 3) are all rotation vectors.
    // Nine values pass only as (3, 3); a flat (9,) falls through to the error.
    if (array.size() == 3) return rotationFromRodrigues(Vec3(r[0], r[1], r[2]));
    if (array.ndim() == 2 && array.shape(0) == 3 && array.shape(1) == 3) {
        std::array<double, 9> matrix;
        std::copy(r, r + 9, matrix.begin());
        return matrix;
    }
    throw py::value_error(std::string(expected) + ", got shape " + shapeText(array));
}

Vec3 translationFrom(py::handle tvec) {
    const DoubleArray array = valuesOf(tvec, 3, "tvec", "3 values");
    const double* t = array.data();
    return Vec3(t[0], t[1], t[2]);
}

Pinhole pinholeFrom(py::handle K, py::handle rotation, py::handle tvec) {
    // Braced initialisation evaluates from left to right, so with several bad arguments the error
    // is about K first, then rotation, then tvec.
    return Pinhole{intrinsicsFrom(K), rotationFrom(rotation), translationFrom(tvec)};
}

DoubleArray intrinsicsArray(const PinholeIntrinsics& k) {
    DoubleArray array = newArray({3, 3});
    const Matrix3 matrix = intrinsicsToMatrix(k);
    std::copy(matrix.begin(), matrix.end(), array.mutable_data());
    return array;
}

DoubleArray rotationArray(const Matrix3& r) {
    DoubleArray array = newArray({3, 3});
    std::copy(r.begin(), r.end(), array.mutable_data());
    return array;
}

// The array is two-dimensional, but a single column lies contiguously in memory, so three
// consecutive writes fill it.
DoubleArray columnArray(const Vec3& v) {
    DoubleArray array = newArray({3, 1});
    double* data = array.mutable_data();
    data[0] = v.x;
    data[1] = v.y;
    data[2] = v.z;
    return array;
}

}  // namespace orbitview::python
