/*
 * Exposes the lens distortion and the pinhole camera that carries one to Python, working on whole
 * NumPy arrays. Input goes through a conversion helper into rows of doubles, a C++ loop or batch
 * call runs over their raw memory, and the results come back as new arrays. The long loops work on
 * a local copy of the model with the GIL released, so everything that touches a Python object
 * happens before or after them. Inverse mappings return a flag for each row instead of raising for
 * a point that fails.
 */
#include <orbitview/camera/DistortedPinhole.h>
#include <orbitview/camera/Distortion.h>

#include <algorithm>
#include <span>
#include <string>

#include "Bindings.h"
#include "Conversions.h"
#include "ProjectArrays.h"

namespace orbitview::python {

namespace {

// With equal sizes, row i of the array and element i of the span both start at byte 16 * i. An
// extra field or padding in NormalisedPoint would shift every row after the first.
static_assert(sizeof(NormalisedPoint) == 2 * sizeof(double),
              "a C-contiguous (N, 2) float64 array is read in place as N NormalisedPoint");

// Serves both as the constructor of Distortion and as the reader of the camera's distortion
// argument, so the two accept the same forms. None gives the default Distortion, and an existing
// Distortion is taken as it is, before any attempt to read the argument as an array.
Distortion distortionFrom(py::handle coefficients) {
    if (coefficients.is_none()) return Distortion();
    if (py::isinstance<Distortion>(coefficients)) return coefficients.cast<Distortion>();
    const std::string expected =
        "distortion: expected 0, 4, 5, 8, 12 or 14 coefficients in OpenCV's order";
    const DoubleArray array = doubleArray(coefficients, expected);
    const py::ssize_t n = array.size();
    // Counts elements and ignores the shape: a (1, 5) array has size 5 and passes, while a (2, 3)
    // array has size 6 and raises with both the count and the shape in the message. An empty array
    // passes as a count of 0.
    if (n != 0 && n != 4 && n != 5 && n != 8 && n != 12 && n != 14) {
        throw py::value_error(expected + ", got " + std::to_string(n) + " in shape " +
                              shapeText(array));
    }
    return Distortion::fromOpenCV({array.data(), static_cast<std::size_t>(n)});
}

// A view that owns nothing, so `rows` must outlive it. The width is not checked here: the caller
// passes rows that are already two doubles wide and contiguous.
std::span<const NormalisedPoint> normalisedPoints(const DoubleArray& rows) {
    return {reinterpret_cast<const NormalisedPoint*>(rows.data()),
            static_cast<std::size_t>(rows.shape(0))};
}

// The elements start uninitialised, so a caller has to write all `count` of them before returning
// the array to Python.
py::array_t<bool> newFlags(py::ssize_t count) { return py::array_t<bool>(count); }

DoubleArray distort(const Distortion& distortion, py::handle points) {
    const DoubleArray rows = pointRows(points, 2, "points");
    DoubleArray out = newArray({rows.shape(0), 2});
    const std::span<NormalisedPoint> written(reinterpret_cast<NormalisedPoint*>(out.mutable_data()),
                                             static_cast<std::size_t>(rows.shape(0)));
    // Copied while the GIL is still held, so that the batch does not read the object Python owns
    // while other threads run.
    const Distortion fixed = distortion;
    // Declared after the arrays and therefore destroyed before them: the GIL is held again by the
    // time `rows` drops its reference.
    const ReleasedGil released(written.size(), distortNanoseconds);
    fixed.distort(normalisedPoints(rows), written);
    return out;
}

// Undistorts every row of `rows` through `undistortOne(x, y)`, into points and flags.
template <class Undistort>
py::tuple undistortRows(const DoubleArray& rows, Undistort undistortOne) {
    // The raw pointers below are taken before the GIL is released, because the accessors belong to
    // Python objects. Inside the block only plain memory is used, and `undistortOne` must keep to
    // that rule too.
    const py::ssize_t count = rows.shape(0);
    DoubleArray points = newArray({count, 2});
    py::array_t<bool> valid = newFlags(count);
    const double* in = rows.data();
    double* out = points.mutable_data();
    bool* flags = valid.mutable_data();
    {
        const ReleasedGil released(static_cast<std::size_t>(count), undistortNanoseconds);
        for (py::ssize_t i = 0; i < count; ++i) {
            // Points lie as x, y pairs, so row 3 is read from elements 6 and 7 and written to the
            // same places in the output.
            const UndistortedPoint u = undistortOne(in[2 * i], in[2 * i + 1]);
            // Stored whether or not the inversion succeeded, which keeps points and flags aligned
            // with the input rows. Callers select by the flag.
            out[2 * i] = u.x;
            out[2 * i + 1] = u.y;
            flags[i] = u.valid;
        }
    }
    // Building the tuple changes reference counts, so it has to stay outside the block that
    // releases the GIL.
    return py::make_tuple(points, valid);
}

// The lambda refers to the local copy, not to the Python object, since it is called with the GIL
// released. The temporary from pointRows lives until the whole call has returned.
py::tuple undistort(const Distortion& distortion, py::handle points) {
    const Distortion fixed = distortion;
    return undistortRows(pointRows(points, 2, "points"), [&](double x, double y) {
        return fixed.undistort({x, y});
    });
}

// Keeps the GIL for the whole loop, which is why it can use `distortion` directly without the copy
// the other functions make.
py::array_t<bool> withinValidRadius(const Distortion& distortion, py::handle points) {
    const DoubleArray rows = pointRows(points, 2, "points");
    py::array_t<bool> inside = newFlags(rows.shape(0));
    bool* flags = inside.mutable_data();
    const double* in = rows.data();
    for (py::ssize_t i = 0; i < rows.shape(0); ++i) {
        flags[i] = distortion.withinValidRadius({in[2 * i], in[2 * i + 1]});
    }
    return inside;
}

void bindDistortionModel(py::module_& module) {
    py::class_<Distortion>(module, "Distortion",
                           R"(A lens distortion in normalised camera coordinates.

OpenCV's model: radial k1, k2, k3, tangential p1, p2, rational k4, k5, k6, thin
prism s1..s4 and sensor tilt tauX, tauY, made from OpenCV's distortion vector of
4, 5, 8, 12 or 14 values (any shape, such as the (1, 5) of cv2.calibrateCamera),
in its order. The inverse is exact where the model is one to one and says so
where it is not: undistort flags every point it cannot invert.)")
        .def(py::init(&distortionFrom), py::arg("coefficients") = py::none(),
             "Raises ValueError for another count than 0, 4, 5, 8, 12 or 14.")
        .def_property_readonly(
            "coefficients",
            [](const Distortion& d) {
                // The array has 14 elements whatever count the distortion was made from. It is a
                // fresh copy, so writing to it in Python leaves the distortion unchanged.
                const std::array<double, 14> values = d.toOpenCV();
                DoubleArray array = newArray({14});
                std::copy(values.begin(), values.end(), array.mutable_data());
                return array;
            },
            "All fourteen coefficients in OpenCV's order, (14,).")
        .def_property_readonly("valid_radius", &Distortion::validRadius,
                               "The undistorted radius below which the distortion is one to "
                               "one: inf where it never folds, NaN for non-finite coefficients.")
        .def_readonly_static("inverse_tolerance", &Distortion::inverseTolerance)
        .def("is_finite", &Distortion::isFinite)
        .def("distort", &distort, py::arg("points"),
             "Normalised points (N, 2) -> distorted normalised points (N, 2).")
        .def("undistort", &undistort, py::arg("points"),
             R"(Distorted normalised points (N, 2) -> undistorted points (N, 2), valid (N,).

Where valid is False the point could not be inverted (beyond the valid radius,
or no convergence) and its row is NaN, never a wrong point.)")
        .def("within_valid_radius", &withinValidRadius, py::arg("points"),
             "Undistorted normalised points (N, 2) -> (N,) bool: inside the valid radius.");
}

// Follows the same pattern as undistortRows, but with two outputs of three columns, so it has a
// loop of its own.
py::tuple unprojectPixels(const DistortedPinhole& camera, py::handle pixels) {
    const DoubleArray rows = pointRows(pixels, 2, "pixels");
    const py::ssize_t count = rows.shape(0);
    DoubleArray origins = newArray({count, 3});
    DoubleArray directions = newArray({count, 3});
    py::array_t<bool> valid = newFlags(count);
    const double* in = rows.data();
    // Writes each output row as one Vec3, which relies on Vec3 being exactly three packed doubles:
    // row 2 then starts at element 6.
    auto* o = reinterpret_cast<Vec3*>(origins.mutable_data());
    auto* d = reinterpret_cast<Vec3*>(directions.mutable_data());
    bool* flags = valid.mutable_data();
    {
        // The copy comes before the release on purpose; swapping these two lines would read
        // `camera` without the GIL.
        const DistortedPinhole fixed = camera;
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

// The size is converted first, so an error from imageSize comes before any from the other
// arguments. C++ leaves the order of pinholeFrom and distortionFrom open, so when both would fail,
// either error may be the one Python sees.
DistortedPinhole distortedPinhole(py::handle K, py::handle coefficients, py::handle rotation,
                                  py::handle tvec, std::int64_t width, std::int64_t height) {
    const ImageSize size = imageSize(width, height);
    return DistortedPinhole(pinholeFrom(K, rotation, tvec), distortionFrom(coefficients),
                            size.width, size.height);
}

void bindDistortedPinhole(py::module_& module) {
    py::class_<DistortedPinhole>(module, "DistortedPinhole",
                                 R"(A pinhole camera with lens distortion, in OpenCV's terms.

Its image coordinates are OpenCV's pixel coordinates plus 0.5, as those of
Camera.from_pinhole: the image is 0..width x 0..height and y grows downward.)")
        .def(py::init(&distortedPinhole), py::arg("K"), py::arg("distortion"), py::arg("rotation"),
             py::arg("tvec"), py::arg("width"), py::arg("height"),
             R"(From calibration results as cv2 gives them: K (3, 3), the distortion
coefficients (a Distortion, or 4, 5, 8, 12 or 14 values in any shape, or None),
rotation as a rotation vector of 3 values or a (3, 3) matrix, and tvec of 3
values. Raises ValueError or TypeError naming the argument that does not fit.)")
        .def_property_readonly("camera", &DistortedPinhole::undistortedCamera,
                               "The same camera without distortion.")
        .def_property_readonly("distortion", &DistortedPinhole::distortion)
        .def(
            "to_pinhole",
            [](const DistortedPinhole& c) {
                // The rotation comes back as a matrix even if the constructor was given a rotation
                // vector.
                const Pinhole& p = c.pinhole();
                return py::make_tuple(intrinsicsArray(p.intrinsics), rotationArray(p.rotation),
                                      columnArray(p.translation));
            },
            "K (3, 3), R (3, 3) and tvec (3, 1) as given.")
        .def("project", &projectArrays<DistortedPinhole>, py::arg("points"),
             py::arg("z_over_w") = false, py::arg("out") = py::none(),
             R"(World points (N, 3) -> distorted image points xy (N, 2), depth (N,)
[, z_over_w (N,)], as Camera.project but through the lens: depth and z_over_w
are those of the camera without distortion. Only depth > 0 is in view; a point
beyond the distortion's valid radius still gets the model's pixel, which a
nearer point shares. Reads a C-contiguous float64 array in place, converts
others once, writes into out (xy, depth[, z_over_w]) when given, and lets
other threads run while a batch of more than a few thousand points runs.)")
        .def("project_point",
             py::overload_cast<const Vec3&>(&DistortedPinhole::project, py::const_),
             py::arg("point"))
        .def(
            "undistort",
            [](const DistortedPinhole& camera, py::handle pixels) {
                // Shares the loop with Distortion.undistort but starts from image coordinates: the
                // camera's own undistort takes the pixel and returns the normalised point.
                const DistortedPinhole fixed = camera;
                return undistortRows(pointRows(pixels, 2, "pixels"),
                                     [&](double x, double y) { return fixed.undistort(x, y); });
            },
            py::arg("pixels"),
            R"(Image points (N, 2) -> undistorted normalised points (N, 2), valid (N,).
Rows that cannot be inverted are NaN with valid False.)")
        .def("unproject", &unprojectPixels, py::arg("pixels"),
             R"(Image points (N, 2) -> origins (N, 3), directions (N, 3), valid (N,): the
world rays from the eye through the undistorted points at unit depth. Rows
that cannot be inverted are NaN with valid False.)");
}

}  // namespace

// Both registrations are needed even for the camera alone: its `distortion` property returns a
// Distortion, which pybind11 can convert only once that class is registered.
void bindDistortion(py::module_& module) {
    bindDistortionModel(module);
    bindDistortedPinhole(module);
}

}  // namespace orbitview::python
