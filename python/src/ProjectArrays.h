#pragma once

#include <orbitview/camera/ImagePoints.h>
#include <orbitview/geometry/Vec3.h>

#include <cstddef>
#include <span>

#include "Arrays.h"

namespace orbitview::python {

static_assert(sizeof(Vec3) == 3 * sizeof(double) && alignof(Vec3) == alignof(double),
              "a C-contiguous (N, 3) float64 array is read in place as N Vec3");

// The batch projection of any camera straight from the caller's array when it is
// C-contiguous float64, into new arrays, with the GIL released: xy (N, 2), depth
// (N,) and, when asked for, z_over_w (N,). x and y are written as the two rows of
// a (2, N) array whose transpose, a view, is returned.
template <class AnyCamera>
py::tuple projectArrays(const AnyCamera& camera, py::handle points, bool withZOverW) {
    const DoubleArray rows = pointRows(points, 3, "points");
    const py::ssize_t count = rows.shape(0);
    DoubleArray xy = newArray({2, count});
    DoubleArray depth = newArray({count});
    DoubleArray zOverW = newArray({withZOverW ? count : 0});
    const auto n = static_cast<std::size_t>(count);
    const std::span<const Vec3> in(reinterpret_cast<const Vec3*>(rows.data()), n);
    double* x = xy.mutable_data();
    const ImagePoints out{
        {x, n}, {x + n, n}, {depth.mutable_data(), n}, {zOverW.mutable_data(), withZOverW ? n : 0}};
    {
        // A copy, so that another thread may change the camera meanwhile.
        const AnyCamera fixed = camera;
        py::gil_scoped_release release;
        fixed.project(in, out);
    }
    py::object imageXy = xy.attr("T");
    if (withZOverW) return py::make_tuple(imageXy, depth, zOverW);
    return py::make_tuple(imageXy, depth);
}

}  // namespace orbitview::python
