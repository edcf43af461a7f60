/*
 * Adds project_jacobians and parameter_names to a camera class, as templates that fit any class
 * with the free functions parameterCount, parameterNames and projectJacobians. The points are
 * projected in blocks through a small buffer of PixelJacobians, whose contents are then spread
 * over four NumPy arrays. The columns of d_params and the tuple of names describe the same
 * parameters.
 */
#pragma once

#include <orbitview/camera/jacobian/PixelJacobians.h>
#include <orbitview/camera/jacobian/detail/JacobianRows.h>

#include <algorithm>
#include <cstddef>
#include <string>
#include <vector>

#include "Bindings.h"
#include "support/Arrays.h"
#include "support/ReleasedGil.h"

// camera.project_jacobians and camera.parameter_names, written once for every camera class.
namespace orbitview::python {

// Cost assumed per point, passed with the number of points to ReleasedGil: 1000 points count as
// 200 microseconds of work.
inline constexpr double jacobianNanoseconds = 200.0;

// Allocates the four outputs while the GIL is held and fills them through raw pointers. The rows
// of the input are read as Vec3, which needs Vec3 to be three packed doubles.
template <class CameraType>
py::tuple projectJacobianArrays(const CameraType& camera, py::handle points) {
    const DoubleArray rows = pointRows(points, 3, "points");
    const py::ssize_t count = rows.shape(0);
    const py::ssize_t p = parameterCount(camera);
    DoubleArray xy = newArray({count, 2});
    DoubleArray dPoint = newArray({count, 2, 3});
    DoubleArray dPose = newArray({count, 2, 6});
    DoubleArray dParams = newArray({count, 2, p});
    const auto* in = reinterpret_cast<const Vec3*>(rows.data());
    const detail::JacobianRows out = detail::jacobianRowsOf(
        static_cast<std::size_t>(count), static_cast<std::size_t>(p), xy.mutable_data(),
        dPoint.mutable_data(), dPose.mutable_data(), dParams.mutable_data());
    {
        // Copied before ReleasedGil is made, so another thread that changes the Python camera
        // during a long batch cannot mix two states in one result.
        const CameraType fixed = camera;
        const ReleasedGil released(static_cast<std::size_t>(count), jacobianNanoseconds);
        // A block at a time into a buffer that stays in the cache, then into the arrays; long
        // enough that making the camera's view once a block costs nothing.
        constexpr std::size_t block = 512;
        // No larger than the batch, so a single point does not allocate 512 entries; for no points
        // the buffer is empty and the loop is skipped.
        std::vector<PixelJacobians> j(
            std::min<std::size_t>(block, static_cast<std::size_t>(count)));
        for (py::ssize_t begin = 0; begin < count; begin += block) {
            // The last block may be short: 1200 points run as 512, 512 and 176.
            const std::size_t n =
                std::min<std::size_t>(block, static_cast<std::size_t>(count - begin));
            projectJacobians(fixed, {in + begin, n}, {j.data(), n});
            // The buffer restarts at 0 for each block, while begin says which rows of the output
            // arrays it belongs to.
            detail::writeJacobianRows(j.data(), static_cast<std::size_t>(begin), n, out);
        }
        detail::finishJacobianRows();
    }
    return py::make_tuple(xy, dPoint, dPose, dParams);
}

// Builds a new tuple at each access. Its length is that of parameterNames, which has to agree with
// parameterCount, the width of d_params.
template <class CameraType>
py::tuple parameterNameTuple(const CameraType& camera) {
    const auto names = parameterNames(camera);
    py::tuple tuple(names.size());
    for (std::size_t i = 0; i < names.size(); ++i) tuple[i] = py::str(std::string(names[i]));
    return tuple;
}

// Call once per camera class, after the class is registered. Instantiating it for a new class
// needs the three free functions to accept that class.
template <class CameraType>
void bindJacobians(py::class_<CameraType>& cls) {
    cls.def("project_jacobians", &projectJacobianArrays<CameraType>, py::arg("points"),
            R"(World points (N, 3) -> xy (N, 2), d_point (N, 2, 3), d_pose (N, 2, 6),
d_params (N, 2, P): the image points, bit for bit those of project, and the exact
derivatives of (x, y) with respect to the world point, the pose (OpenCV's
rotation vector of the camera's rotation, then tvec) and the camera's P
parameters in the order of parameter_names. Rows of points the camera does not
see (in_view False) are NaN in every derivative. Reads a C-contiguous float64
array in place, converts others once, and lets other threads run while a batch
of more than a few hundred points runs.)")
        .def_property_readonly(
            "parameter_names", &parameterNameTuple<CameraType>,
            "The names of d_params's columns: fx, fy, cx, cy, skew, then the lens's parameters.");
}

}  // namespace orbitview::python
