/*
 * Turns a C++ camera with a lens into a Python class and supplies the array functions behind its
 * methods. Input goes through pointRows, which reads a fitting array in place and converts others.
 * For the long batches, the results are allocated and the lens or camera is copied while the GIL
 * is held; only then may it be released, while raw memory is read and written, and it is taken
 * back before Python objects are touched again. The inverses work in chunks through small stack
 * buffers. bindLensCamera ties these functions to their Python names and adds the constructor.
 */
#pragma once

#include <orbitview/camera/lens/LensCamera.h>
#include <pybind11/numpy.h>

#include <algorithm>
#include <cstddef>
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

// The casts between double* and NormalisedPoint* below step one point per row, which needs a point
// without padding: row i must start 2 * i doubles in.
static_assert(sizeof(NormalisedPoint) == 2 * sizeof(double),
              "a C-contiguous (N, 2) float64 array is read in place as N NormalisedPoint");

// The flags start uninitialised, so the caller must write all `count` entries before the array
// goes back to Python.
inline py::array_t<bool> newFlags(py::ssize_t count) { return py::array_t<bool>(count); }

// Borrows the memory of rows instead of copying it, so rows must outlive the span. The cast relies
// on the (N, 2) shape that pointRows gives; zero rows make an empty span.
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
    // Copied while the GIL is still held, because another thread may change the Python lens once
    // it is released.
    const Lens fixed = lens;
    // At 5 ns a point the GIL is released from 10,000 points on. Declared last, this object is
    // destroyed first, so the GIL is back before rows drops its reference.
    const ReleasedGil released(written.size(), distortNanoseconds);
    fixed.distort(normalisedPoints(rows), written);
    return out;
}

// The points of the span forms a chunk at a time, in buffers that stay in the cache.
inline constexpr std::size_t inverseChunk = 256;

// Rows of (N, 2) points by chunks of x and y, as the span forms take them: `inverse(begin, x,
// y)` writes the results of the points from begin on, given in x and y.
template <class Inverse>
void inverseByChunks(const DoubleArray& rows, Inverse inverse) {
    const auto n = static_cast<std::size_t>(rows.shape(0));
    const double* in = rows.data();
    constexpr std::size_t chunk = inverseChunk;
    // Both buffers are filled again for each chunk, so the spans handed to inverse are good only
    // during that call.
    double x[chunk], y[chunk];
    // 600 points run as chunks of 256, 256 and 88; with no points inverse is not called at all.
    for (std::size_t begin = 0; begin < n; begin += chunk) {
        const std::size_t count = std::min(chunk, n - begin);
        for (std::size_t i = 0; i < count; ++i) {
            // Splits interleaved rows into two columns: i = 3 in the chunk that begins at 256 is
            // row 259, read from in[518] and in[519].
            x[i] = in[2 * (begin + i)];
            y[i] = in[2 * (begin + i) + 1];
        }
        inverse(begin, std::span<const double>(x, count), std::span<const double>(y, count));
    }
}

// Points (N, 2) and flags (N,) of undistorted points, written by `write(out, flags)`.
template <class Write>
py::tuple undistortedArrays(py::ssize_t count, Write write) {
    DoubleArray points = newArray({count, 2});
    py::array_t<bool> valid = newFlags(count);
    {
        // At 40 ns a point the GIL is released from 1,250 points on. The inner scope ends the
        // release before make_tuple, which changes reference counts and so needs the GIL; for the
        // same reason write must keep to raw memory.
        const ReleasedGil released(static_cast<std::size_t>(count), undistortNanoseconds);
        write(points.mutable_data(), valid.mutable_data());
    }
    return py::make_tuple(points, valid);
}

// Copies x and y whatever valid says, so the lens or camera decides what a row that cannot be
// inverted holds.
inline void store(const UndistortedPoint& u, double* out, bool* flag) {
    out[0] = u.x;
    out[1] = u.y;
    *flag = u.valid;
}

// A lens's undistort of distorted normalised points (N, 2): points (N, 2), valid (N,), by the
// lens's batch.
template <class Lens>
py::tuple undistortLens(const Lens& lens, py::handle points) {
    const DoubleArray rows = pointRows(points, 2, "points");
    const Lens fixed = lens;
    // The lambda may run without the GIL, so it uses only the copied lens and the memory of rows,
    // which stays alive in this function until undistortedArrays returns.
    return undistortedArrays(rows.shape(0), [&](double* out, bool* flags) {
        const std::span<const NormalisedPoint> in = normalisedPoints(rows);
        constexpr std::size_t chunk = inverseChunk;
        UndistortedPoint u[chunk];
        for (std::size_t begin = 0; begin < in.size(); begin += chunk) {
            const std::size_t count = std::min(chunk, in.size() - begin);
            // u is reused from chunk to chunk, so only its first count entries belong to this one;
            // a short last chunk leaves older results behind them.
            fixed.undistort(in.subspan(begin, count), std::span(u, count));
            for (std::size_t i = 0; i < count; ++i) {
                // A point takes two doubles but one flag, hence the two strides: the first point
                // of the second chunk goes to out + 512 and flags + 256.
                store(u[i], out + 2 * (begin + i), flags + begin + i);
            }
        }
    });
}

// A lens camera's undistort of image points (N, 2), by its span form.
template <class AnyLensCamera>
py::tuple undistortPixels(const AnyLensCamera& camera, py::handle pixels) {
    const DoubleArray rows = pointRows(pixels, 2, "pixels");
    const AnyLensCamera fixed = camera;
    return undistortedArrays(rows.shape(0), [&](double* out, bool* flags) {
        UndistortedPoint u[inverseChunk];
        // The camera's span form takes x and y as separate columns, unlike the lens's batch in
        // undistortLens, which reads the interleaved points directly.
        inverseByChunks(
            rows, [&](std::size_t begin, std::span<const double> x, std::span<const double> y) {
                fixed.undistort(x, y, std::span(u, x.size()));
                for (std::size_t i = 0; i < x.size(); ++i) {
                    store(u[i], out + 2 * (begin + i), flags + begin + i);
                }
            });
    });
}

// A lens camera's unproject of image points (N, 2), by its span form.
template <class AnyLensCamera>
py::tuple unprojectPixels(const AnyLensCamera& camera, py::handle pixels) {
    const DoubleArray rows = pointRows(pixels, 2, "pixels");
    const py::ssize_t count = rows.shape(0);
    // undistortedArrays makes one point array and its flags; a ray needs two arrays besides the
    // flags, so the same order of allocating, releasing and writing is repeated here.
    DoubleArray origins = newArray({count, 3});
    DoubleArray directions = newArray({count, 3});
    py::array_t<bool> valid = newFlags(count);
    // Writes rows of three doubles as Vec3, which rests on the size and alignment assertion in
    // ProjectArrays.h.
    auto* o = reinterpret_cast<Vec3*>(origins.mutable_data());
    auto* d = reinterpret_cast<Vec3*>(directions.mutable_data());
    bool* flags = valid.mutable_data();
    {
        const AnyLensCamera fixed = camera;
        const ReleasedGil released(static_cast<std::size_t>(count), undistortNanoseconds);
        PixelRay rays[inverseChunk];
        inverseByChunks(
            rows, [&](std::size_t begin, std::span<const double> x, std::span<const double> y) {
                fixed.unproject(x, y, std::span(rays, x.size()));
                for (std::size_t i = 0; i < x.size(); ++i) {
                    // The results go to begin + i because rays is indexed within the chunk and the
                    // output arrays over the whole batch.
                    o[begin + i] = rays[i].ray.origin;
                    d[begin + i] = rays[i].ray.direction;
                    flags[begin + i] = rays[i].valid;
                }
            });
    }
    return py::make_tuple(origins, directions, valid);
}

// Tests the points one by one with the GIL held throughout, so the camera is used by reference and
// no copy is taken.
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
    // This string and the next are locals built per lens; that is enough because pybind11 copies
    // docstrings when a function is defined.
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
    // lensFrom is captured by value because the constructor lambda lives on in the Python class
    // after bindLensCamera has returned.
    cls.def(py::init([lensFrom](py::handle K, py::handle lens, py::handle rotation, py::handle tvec,
                                std::int64_t width, std::int64_t height) {
                // The sizes arrive as 64 bits so that a width such as 3,000,000,000 reaches the
                // check in imageSize instead of failing pybind11's own argument conversion. This
                // runs first, so a bad size is reported before a bad K or lens.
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
        .def("undistort", &undistortPixels<AnyLensCamera>, py::arg("pixels"),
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
