#pragma once

#include <orbitview/camera/Camera.h>
#include <orbitview/camera/ImagePoints.h>
#include <orbitview/camera/lens/LensCamera.h>
#include <orbitview/geometry/Vec3.h>

#include <cstddef>
#include <initializer_list>
#include <span>

#include "support/Arrays.h"
#include "support/ReleasedGil.h"

namespace orbitview::python {

static_assert(sizeof(Vec3) == 3 * sizeof(double) && alignof(Vec3) == alignof(double),
              "a C-contiguous (N, 3) float64 array is read in place as N Vec3");

constexpr double projectionCost(const Camera&) { return projectNanoseconds; }
template <class Lens>
constexpr double projectionCost(const LensCamera<Lens>&) {
    return distortedProjectNanoseconds;
}
constexpr double rasteriseCost(const Camera&) { return rasteriseNanoseconds; }
template <class Lens>
constexpr double rasteriseCost(const LensCamera<Lens>&) {
    return distortedRasteriseNanoseconds;
}

// The arrays a projection writes: the caller's, checked, or new ones.
// Whether an (N, 2) float64 array holds x0 y0 x1 y1 ... (C-contiguous), or its two columns
// one after the other (the transpose of a C-contiguous (2, N) array).
bool xyIsInterleaved(const py::array& xy);
bool xyIsColumns(const py::array& xy);

struct ProjectionOutput {
    py::array xy;  // (N, 2), C-contiguous, or the caller's with contiguous columns
    py::array depth;
    py::array zOverW;  // empty unless asked for
};

ProjectionOutput projectionOutput(py::handle out, py::ssize_t count, bool withZOverW);

// Raises ValueError when any two of the arrays may overlap in memory.
void checkApart(std::initializer_list<py::array> arrays);

// The batch projection of any camera straight from the caller's array when it is
// C-contiguous float64, with the GIL released when the batch is long: xy (N, 2),
// depth (N,) and, when asked for, z_over_w (N,), into the arrays of `out` or into
// new ones; xy C-contiguous, written by the interleaved batch.
template <class AnyCamera>
py::tuple projectArrays(const AnyCamera& camera, py::handle points, bool withZOverW,
                        py::handle out) {
    const DoubleArray rows = pointRows(points, 3, "points");
    const py::ssize_t count = rows.shape(0);
    ProjectionOutput results = projectionOutput(out, count, withZOverW);
    if (!out.is_none()) checkApart({rows, results.xy, results.depth, results.zOverW});
    const auto n = static_cast<std::size_t>(count);
    const std::span<const Vec3> in(reinterpret_cast<const Vec3*>(rows.data()), n);
    auto* xy = static_cast<double*>(results.xy.mutable_data());
    const std::span<double> depth(static_cast<double*>(results.depth.mutable_data()), n);
    const std::span<double> zOverW(static_cast<double*>(results.zOverW.mutable_data()),
                                   withZOverW ? n : 0);
    const bool interleaved = xyIsInterleaved(results.xy);
    {
        // A copy, so that another thread may change the camera meanwhile.
        const AnyCamera fixed = camera;
        const ReleasedGil released(n, projectionCost(fixed));
        if (interleaved) {
            fixed.project(in, InterleavedImagePoints{{xy, 2 * n}, depth, zOverW});
        } else {
            fixed.project(in, ImagePoints{{xy, n}, {xy + n, n}, depth, zOverW});
        }
    }
    if (withZOverW) return py::make_tuple(results.xy, results.depth, results.zOverW);
    return py::make_tuple(results.xy, results.depth);
}

}  // namespace orbitview::python
