#pragma once

#include <orbitview/camera/lens/LensCamera.h>
#include <pybind11/numpy.h>

#include <span>
#include <string>

#include "Bindings.h"
#include "camera/BindJacobians.h"
#include "camera/BindResized.h"
#include "interop/Conversions.h"
#include "support/Arrays.h"
#include "support/ProjectArrays.h"
#include "support/ReleasedGil.h"

// The Python class of a camera with a lens, written once for every lens.
namespace orbitview::python {

static_assert(sizeof(NormalisedPoint) == 2 * sizeof(double),
              "a C-contiguous (N, 2) float64 array is read in place as N NormalisedPoint");

inline py::array_t<bool> newFlags(py::ssize_t count) { return py::array_t<bool>(count); }

inline std::span<const NormalisedPoint> normalisedPoints(const DoubleArray& rows) {
    return {reinterpret_cast<const NormalisedPoint*>(rows.data()),
            static_cast<std::size_t>(rows.shape(0))};
}

// A lens's distort of normalised points (N, 2), into a new (N, 2) array.
template <class Lens>
DoubleArray distortRows(const Lens& lens, py::handle points) {
    const DoubleArray rows = pointRows(points, 2, "points");
    DoubleArray out = newArray({rows.shape(0), 2});
    const std::span<NormalisedPoint> written(reinterpret_cast<NormalisedPoint*>(out.mutable_data()),
                                             static_cast<std::size_t>(rows.shape(0)));
    const Lens fixed = lens;
    const ReleasedGil released(written.size(), distortNanoseconds);
    fixed.distort(normalisedPoints(rows), written);
    return out;
}

// Undistorts every row of `rows` through `undistortOne(x, y)`, into points and flags.
template <class Undistort>
py::tuple undistortRows(const DoubleArray& rows, Undistort undistortOne) {
    const py::ssize_t count = rows.shape(0);
    DoubleArray points = newArray({count, 2});
    py::array_t<bool> valid = newFlags(count);
    const double* in = rows.data();
    double* out = points.mutable_data();
    bool* flags = valid.mutable_data();
    {
        const ReleasedGil released(static_cast<std::size_t>(count), undistortNanoseconds);
        for (py::ssize_t i = 0; i < count; ++i) {
            const UndistortedPoint u = undistortOne(in[2 * i], in[2 * i + 1]);
            out[2 * i] = u.x;
            out[2 * i + 1] = u.y;
            flags[i] = u.valid;
        }
    }
    return py::make_tuple(points, valid);
}

// A lens's undistort of distorted normalised points (N, 2): points (N, 2), valid (N,).
template <class Lens>
py::tuple undistortLens(const Lens& lens, py::handle points) {
    const Lens fixed = lens;
    return undistortRows(pointRows(points, 2, "points"), [&](double x, double y) {
        return fixed.undistort({x, y});
    });
}

template <class AnyLensCamera>
py::tuple unprojectPixels(const AnyLensCamera& camera, py::handle pixels) {
    const DoubleArray rows = pointRows(pixels, 2, "pixels");
    const py::ssize_t count = rows.shape(0);
    DoubleArray origins = newArray({count, 3});
    DoubleArray directions = newArray({count, 3});
    py::array_t<bool> valid = newFlags(count);
    const double* in = rows.data();
    auto* o = reinterpret_cast<Vec3*>(origins.mutable_data());
    auto* d = reinterpret_cast<Vec3*>(directions.mutable_data());
    bool* flags = valid.mutable_data();
    {
        const AnyLensCamera fixed = camera;
        const ReleasedGil released(static_cast<std::size_t>(count), undistortNanoseconds);
        for (py::ssize_t i = 0; i < count; ++i) {
            const PixelRay ray = fixed.unproject(in[2 * i], in[2 * i + 1]);
            o[i] = ray.ray.origin;
            d[i] = ray.ray.direction;
            flags[i] = ray.valid;
        }
    }
    return py::make_tuple(origins, directions, valid);
}

template <class AnyLensCamera>
py::array_t<bool> inViewFlags(const AnyLensCamera& camera, py::handle points) {
    const DoubleArray rows = pointRows(points, 3, "points");
    py::array_t<bool> flags = newFlags(rows.shape(0));
    const auto* in = reinterpret_cast<const Vec3*>(rows.data());
    bool* out = flags.mutable_data();
    for (py::ssize_t i = 0; i < rows.shape(0); ++i) out[i] = camera.inView(in[i]);
    return flags;
}

// Binds a LensCamera (or a class derived from one) as `name`: constructed from K, the lens
// (the argument and property `lensName`, made by lensFrom from any Python object), rotation,
// tvec, width and height.
template <class AnyLensCamera, class LensFrom>
py::class_<AnyLensCamera> bindLensCamera(py::module_& module, const char* name, const char* doc,
                                         const char* lensName, LensFrom lensFrom,
                                         const std::string& lensArgument,
                                         const std::string& inViewRule) {
    py::class_<AnyLensCamera> cls(module, name, doc);
    const std::string init = "From calibration results as cv2 gives them: K (3, 3), " +
                             lensArgument +
                             ", rotation as a rotation vector of 3 values or a (3, 3) matrix, "
                             "and tvec of 3 values. Raises ValueError or TypeError naming the "
                             "argument that does not fit.";
    const std::string project =
        R"(World points (N, 3) -> distorted image points xy (N, 2), depth (N,)
[, z_over_w (N,)], as Camera.project but through the lens: depth and z_over_w
are those of the camera without the lens. )" +
        inViewRule +
        R"( Reads a C-contiguous float64 array in place, converts
others once, writes into out (xy, depth[, z_over_w]) when given, and lets
other threads run while a batch of more than a few thousand points runs.)";
    cls.def(py::init([lensFrom](py::handle K, py::handle lens, py::handle rotation, py::handle tvec,
                                std::int64_t width, std::int64_t height) {
                const ImageSize size = imageSize(width, height);
                return AnyLensCamera(pinholeFrom(K, rotation, tvec), lensFrom(lens), size.width,
                                     size.height);
            }),
            py::arg("K"), py::arg(lensName), py::arg("rotation"), py::arg("tvec"), py::arg("width"),
            py::arg("height"), init.c_str())
        .def_property_readonly("camera", &AnyLensCamera::undistortedCamera,
                               "The same camera without the lens.")
        .def_property_readonly(lensName, &AnyLensCamera::lens)
        .def(
            "to_pinhole",
            [](const AnyLensCamera& c) {
                const Pinhole& p = c.pinhole();
                return py::make_tuple(intrinsicsArray(p.intrinsics), rotationArray(p.rotation),
                                      columnArray(p.translation));
            },
            "K (3, 3), R (3, 3) and tvec (3, 1) as given.")
        .def("project", &projectArrays<AnyLensCamera>, py::arg("points"),
             py::arg("z_over_w") = false, py::arg("out") = py::none(), project.c_str())
        .def("project_point", py::overload_cast<const Vec3&>(&AnyLensCamera::project, py::const_),
             py::arg("point"))
        .def("in_view", &inViewFlags<AnyLensCamera>, py::arg("points"),
             "World points (N, 3) -> (N,) bool: the lens sees the point where project puts it.")
        .def(
            "undistort",
            [](const AnyLensCamera& camera, py::handle pixels) {
                const AnyLensCamera fixed = camera;
                return undistortRows(pointRows(pixels, 2, "pixels"),
                                     [&](double x, double y) { return fixed.undistort(x, y); });
            },
            py::arg("pixels"),
            R"(Image points (N, 2) -> undistorted normalised points (N, 2), valid (N,).
Rows that cannot be inverted are NaN with valid False.)")
        .def("unproject", &unprojectPixels<AnyLensCamera>, py::arg("pixels"),
             R"(Image points (N, 2) -> origins (N, 3), directions (N, 3), valid (N,): the
world rays from the eye through the undistorted points at unit depth. Rows
that cannot be inverted are NaN with valid False.)")
        .def("__copy__", [](const AnyLensCamera& c) { return c; })
        .def(
            "__deepcopy__", [](const AnyLensCamera& c, py::object) { return c; }, py::arg("memo"));
    bindResized(cls);
    bindJacobians(cls);
    return cls;
}

}  // namespace orbitview::python
