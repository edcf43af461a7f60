/*
 * Binds OpenCV's fisheye lens and the camera built on it, in the same two steps as the distortion
 * model. fisheyeFrom reads coefficients for the lens constructor and for the camera's distortion
 * argument, so both take the same inputs. The array work and the camera's methods come from the
 * templates in lens/BindLensCamera.h; what is particular to the fisheye here is the count of four
 * and the rule for what is in view, which goes by angle.
 */
#include <orbitview/camera/lens/Fisheye.h>
#include <orbitview/camera/lens/FisheyeCamera.h>

#include <algorithm>
#include <string>

#include "Bindings.h"
#include "lens/BindLensCamera.h"

namespace orbitview::python {

namespace {

// Accepts None for the default lens, a Fisheye, which is copied, or an array of numbers. The order
// matters: the array conversion is tried last because it raises for what it cannot read.
Fisheye fisheyeFrom(py::handle coefficients) {
    if (coefficients.is_none()) return Fisheye();
    if (py::isinstance<Fisheye>(coefficients)) return coefficients.cast<Fisheye>();
    const std::string expected = "distortion: expected 4 fisheye coefficients k1, k2, k3, k4";
    const DoubleArray array = doubleArray(coefficients, expected);
    // The count must be four, in any shape: (4,), (4, 1) and (1, 4) are equal. An empty array is
    // refused, so a lens without given coefficients is asked for with None.
    if (array.size() != 4) {
        throw py::value_error(expected + ", got " + std::to_string(array.size()) + " in shape " +
                              shapeText(array));
    }
    // The count is written as a constant because the test above has settled it. The pointer refers
    // into array, which stays alive during the call.
    return Fisheye::fromOpenCV({array.data(), 4});
}

// The undistort bound here returns points on the plane at unit depth, which exist only for angles
// below 90 degrees. A wider view therefore needs the camera's unproject, whose result is a
// direction and can point sideways or backward.
void bindFisheyeLens(py::module_& module) {
    py::class_<Fisheye>(module, "Fisheye",
                        R"(OpenCV's fisheye lens model, in normalised camera coordinates.

A point at the angle theta from the optical axis is seen at the distorted
radius theta (1 + k1 theta^2 + k2 theta^4 + k3 theta^6 + k4 theta^8), made
from the 4 coefficients of cv2.fisheye (any shape, such as (4, 1)). The angle
is atan2(r, z), so a lens whose valid_angle passes 90 degrees sees points
beside and behind the camera's plane: in view is decided by the angle, not by
the sign of depth.)")
        .def(py::init(&fisheyeFrom), py::arg("coefficients") = py::none(),
             "Raises ValueError for another count than 4.")
        .def_property_readonly(
            "coefficients",
            [](const Fisheye& f) {
                // Copies into a new array, so changing an element in Python does not change the
                // lens; build a new Fisheye for that.
                const std::array<double, 4> values = f.toOpenCV();
                DoubleArray array = newArray({4});
                std::copy(values.begin(), values.end(), array.mutable_data());
                return array;
            },
            "k1, k2, k3, k4, (4,).")
        .def_property_readonly("valid_angle", &Fisheye::validAngle,
                               "The angle from the optical axis, in radians, up to which the "
                               "lens is one to one: at most pi; NaN for non-finite coefficients.")
        .def_readonly_static("inverse_tolerance", &Fisheye::inverseTolerance)
        .def("is_finite", &Fisheye::isFinite)
        .def("distort", &distortRows<Fisheye>, py::arg("points"),
             "Normalised points (N, 2) in front of the camera -> distorted points (N, 2).")
        .def("undistort", &undistortLens<Fisheye>, py::arg("points"),
             R"(Distorted normalised points (N, 2) -> undistorted points (N, 2), valid (N,).

Valid only below both valid_angle and 90 degrees (beyond it there is no
normalised point: FisheyeCamera.unproject gives the ray); other rows are NaN.)");
}

}  // namespace

// Registers Fisheye before the camera class, whose distortion property returns the lens. The class
// that bindLensCamera returns is not needed here, as nothing is added to it.
void bindFisheye(py::module_& module) {
    bindFisheyeLens(module);
    bindLensCamera<FisheyeCamera>(module, "FisheyeCamera",
                                  R"(A camera with OpenCV's fisheye lens, in OpenCV's terms.

Its image coordinates are OpenCV's pixel coordinates plus 0.5, as those of
Camera.from_pinhole: the image is 0..width x 0..height and y grows downward.)",
                                  "distortion", &fisheyeFrom,
                                  "the fisheye coefficients (a Fisheye, or 4 values in any shape, "
                                  "or None)",
                                  R"(In view is decided by the angle from the optical
axis (in_view), not by the sign of depth.)");
}

}  // namespace orbitview::python
