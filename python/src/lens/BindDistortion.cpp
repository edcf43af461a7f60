/*
 * Binds OpenCV's lens distortion model and the pinhole camera that uses it. distortionFrom is the
 * single entry for coefficients: both the Distortion constructor and the camera's distortion
 * argument go through it, so they accept the same inputs and raise the same errors. Batches of
 * points pass through the templates of lens/BindLensCamera.h, which handle arrays and the GIL, and
 * the camera class as a whole is generated there from the texts and the converter given here.
 */
#include <orbitview/camera/lens/DistortedPinhole.h>
#include <orbitview/camera/lens/Distortion.h>

#include <algorithm>
#include <span>
#include <string>

#include "Bindings.h"
#include "interop/Conversions.h"
#include "lens/BindLensCamera.h"
#include "support/ProjectArrays.h"

namespace orbitview::python {

namespace {

// "0, 4, 5, 8, 12 or 14"
std::string countsText() {
    // The list comes from openCVCounts, so the error message follows the table when it changes.
    // The separator goes in front of each count but the first, and the last one gets " or ": with
    // six counts that is i = 5.
    std::string text;
    const auto& counts = Distortion::openCVCounts;
    for (std::size_t i = 0; i < counts.size(); ++i) {
        if (i > 0) text += i + 1 == counts.size() ? " or " : ", ";
        text += std::to_string(counts[i]);
    }
    return text;
}

Distortion distortionFrom(py::handle coefficients) {
    // None gives the default Distortion. An existing Distortion is copied out before the array
    // conversion is tried, since it is an object and not a sequence of numbers.
    if (coefficients.is_none()) return Distortion();
    if (py::isinstance<Distortion>(coefficients)) return coefficients.cast<Distortion>();
    const std::string expected =
        "distortion: expected " + countsText() + " coefficients in OpenCV's order";
    const DoubleArray array = doubleArray(coefficients, expected);
    // Counts the values regardless of shape, so (5,), (1, 5) and (5, 1) mean the same. The shape
    // appears only in the message, where it helps to spot a wrong array: a (3, 3) matrix is
    // reported as 9 values in that shape.
    const py::ssize_t n = array.size();
    if (!Distortion::isOpenCVCount(static_cast<std::size_t>(n))) {
        throw py::value_error(expected + ", got " + std::to_string(n) + " in shape " +
                              shapeText(array));
    }
    // Passes a pointer and a count into array, which lives until the end of this function and so
    // outlasts the call.
    return Distortion::fromOpenCV({array.data(), static_cast<std::size_t>(n)});
}

// Tests one point per row, row i being in[2 * i] and in[2 * i + 1], so row 3 is read at 6 and 7.
// The points are undistorted ones; a distorted point would be measured against the wrong radius.
// The loop keeps the GIL, unlike distort and undistort.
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

// The distort and undistort entries are instances of shared templates, so Distortion has to
// provide the span and the single-point calls that those templates make.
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
                // Gives fourteen values however few were passed in. Fourteen is itself an accepted
                // count, so the array can be handed back to the constructor.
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
        .def("distort", &distortRows<Distortion>, py::arg("points"),
             "Normalised points (N, 2) -> distorted normalised points (N, 2).")
        .def("undistort", &undistortLens<Distortion>, py::arg("points"),
             R"(Distorted normalised points (N, 2) -> undistorted points (N, 2), valid (N,).

Where valid is False the point could not be inverted (beyond the valid radius,
or no convergence) and its row is NaN, never a wrong point.)")
        .def("within_valid_radius", &withinValidRadius, py::arg("points"),
             "Undistorted normalised points (N, 2) -> (N,) bool: inside the valid radius.");
}

// The name "distortion" serves as both the constructor's keyword and the property that returns the
// lens. The last two texts are fragments that bindLensCamera places inside longer docstrings, so
// they must read on from the words around them.
void bindDistortedPinhole(py::module_& module) {
    bindLensCamera<DistortedPinhole>(module, "DistortedPinhole",
                                     R"(A pinhole camera with lens distortion, in OpenCV's terms.

Its image coordinates are OpenCV's pixel coordinates plus 0.5, as those of
Camera.from_pinhole: the image is 0..width x 0..height and y grows downward.)",
                                     "distortion", &distortionFrom,
                                     R"(the distortion coefficients (a Distortion, or 4, 5, 8, 12
or 14 values in any shape, or None))",
                                     R"(Only depth > 0 is in view; a point
beyond the distortion's valid radius still gets the model's pixel, which a
nearer point shares.)");
}

}  // namespace

// The lens class comes first so that signatures bound afterwards can show it under its Python
// name.
void bindDistortion(py::module_& module) {
    bindDistortionModel(module);
    bindDistortedPinhole(module);
}

}  // namespace orbitview::python
