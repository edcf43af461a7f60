#pragma once

#include <orbitview/camera/interop/Pinhole.h>
#include <orbitview/geometry/Vec3.h>
#include <pybind11/pybind11.h>

#include <array>
#include <cstdint>

#include "support/Arrays.h"

namespace orbitview::python {

// A width x height that the camera can hold: positive, and 32 bits.
struct ImageSize {
    std::int32_t width;
    std::int32_t height;
};
ImageSize imageSize(std::int64_t width, std::int64_t height);

// OpenCV's K, [[fx, skew, cx], [0, fy, cy], [0, 0, 1]]; any other last two rows raise.
PinholeIntrinsics intrinsicsFrom(py::handle K);

// A (3, 3) rotation matrix, or a rotation vector of three values (any shape).
Matrix3 rotationFrom(py::handle rotation);

// Three values in any shape, as OpenCV's tvec.
Vec3 translationFrom(py::handle tvec);

Pinhole pinholeFrom(py::handle K, py::handle rotation, py::handle tvec);

DoubleArray intrinsicsArray(const PinholeIntrinsics& k);
DoubleArray rotationArray(const Matrix3& r);
// A column of three, (3, 1), as OpenCV gives rvec and tvec.
DoubleArray columnArray(const Vec3& v);

}  // namespace orbitview::python
