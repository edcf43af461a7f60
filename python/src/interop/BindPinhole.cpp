/*
 * Adds conversions between Camera and the conventions of OpenCV and OpenGL to the Python class,
 * along with checks of whether a camera is usable. Python arguments are first checked and turned
 * into C++ values, by the helpers of interop/Conversions or by glMatrix here, then one library
 * function does the mathematics, and results go back as new arrays. Two module functions convert
 * between rotation vectors and matrices with the same helpers. Wherever an image size is taken, it
 * is checked before anything else.
 */
#include <orbitview/camera/CameraValidity.h>
#include <orbitview/camera/FieldOfView.h>
#include <orbitview/camera/interop/GLCamera.h>
#include <orbitview/camera/interop/Pinhole.h>

#include "Bindings.h"
#include "interop/Conversions.h"

namespace orbitview::python {

namespace {

// Width and height arrive as 64-bit integers so that an oversized value reaches imageSize and gets
// its message, instead of failing in the argument conversion.
Camera fromPinhole(py::handle K, py::handle rotation, py::handle tvec, std::int64_t width,
                   std::int64_t height) {
    const ImageSize size = imageSize(width, height);
    return cameraFromPinhole(pinholeFrom(K, rotation, tvec), size.width, size.height);
}

// Returns the shapes that from_pinhole reads: K and R as (3, 3) and the translation as a (3, 1)
// column. The rotation is given as a matrix, also where the camera was built from a rotation
// vector.
py::tuple toPinholeArrays(const Camera& camera) {
    const Pinhole p = toPinhole(camera);
    return py::make_tuple(intrinsicsArray(p.intrinsics), rotationArray(p.rotation),
                          columnArray(p.translation));
}

// Sixteen values in OpenGL's memory order: (4, 4) as glGetDoublev gives them, or flat.
DoubleArray glMatrix(py::handle value, const char* name) {
    // The text starts with the argument's name and is used by both failures below, so that
    // from_gl's caller can tell projection from model_view.
    const std::string expected =
        std::string(name) + ": expected 16 values in OpenGL's order, in shape (4, 4) or (16,)";
    DoubleArray array = doubleArray(value, expected);
    // Tests the shape and not merely the count: a (2, 8) array also has 16 values but is refused.
    // No transposition takes place for (4, 4); element [i][j] is read at 4 * i + j, so the
    // translation of a model-view matrix is expected in row 3, at 12, 13 and 14.
    const bool square = array.ndim() == 2 && array.shape(0) == 4 && array.shape(1) == 4;
    const bool flat = array.ndim() == 1 && array.shape(0) == 16;
    if (!square && !flat) throw py::value_error(expected + ", got shape " + shapeText(array));
    return array;
}

Camera fromGL(py::handle projection, py::handle modelView, std::int64_t width,
              std::int64_t height) {
    const ImageSize size = imageSize(width, height);
    // Both arrays are kept in named locals because cameraFromGL receives bare pointers into them,
    // which must stay valid until it returns.
    const DoubleArray p = glMatrix(projection, "projection");
    const DoubleArray m = glMatrix(modelView, "model_view");
    return cameraFromGL(p.data(), m.data(), size.width, size.height);
}

// Changes the camera in place. A refused size throws before the setter is reached, so the camera
// then keeps its old field of view.
void setVertical(Camera& camera, std::int64_t width, std::int64_t height, double fovDegrees) {
    const ImageSize size = imageSize(width, height);
    setVerticalFieldOfView(camera, size.width, size.height, fovDegrees);
}

// A null reason means that the camera is usable and becomes None; otherwise py::str copies the
// text into a Python string.
py::object unusable(const Camera& camera) {
    const char* reason = unusableReason(camera);
    if (reason == nullptr) return py::none();
    return py::str(reason);
}

}  // namespace

// Extends a class that the caller has already registered, which is why it takes the class_ object
// as well as the module: methods go on the first, free functions on the second.
void bindPinhole(py::module_& module, py::class_<Camera>& camera) {
    camera
        .def_static("from_pinhole", &fromPinhole, py::arg("K"), py::arg("rotation"),
                    py::arg("tvec"), py::arg("width"), py::arg("height"),
                    R"(The camera of an OpenCV pinhole for a width x height image.

K is (3, 3), [[fx, skew, cx], [0, fy, cy], [0, 0, 1]]; rotation is the
world-to-camera R, (3, 3), or a rotation vector of 3 values (rvec); tvec holds
3 values; vectors in any shape, (3,), (3, 1) or (1, 3). The camera's image
coordinates are OpenCV's pixel coordinates plus 0.5: the image is 0..width x
0..height, the top-left pixel's centre is (0.5, 0.5) and y grows downward.
Raises ValueError for other shapes, another K and a size that is not positive.)")
        .def("to_pinhole", &toPinholeArrays,
             R"(K (3, 3), R (3, 3) and tvec (3, 1) of a central camera, in OpenCV's form:
K upper-triangular with fx > 0, R a proper rotation. An image whose y grows
upward gives fy < 0; a parallel camera gives NaN everywhere.)")
        .def_static("from_gl", &fromGL, py::arg("projection"), py::arg("model_view"),
                    py::arg("width"), py::arg("height"),
                    R"(The camera whose image coordinates are the window coordinates of a
width x height viewport at (0, 0). projection and model_view hold 16 values in
OpenGL's memory order, (4, 4) as glGetDoublev and to_gl_projection give them
(row i is column i of the matrix), or flat. A perspective projection gives a
central camera, an orthographic one a parallel camera.)")
        .def("set_vertical_field_of_view", &setVertical, py::arg("width"), py::arg("height"),
             py::arg("fov_degrees"),
             "As set_field_of_view, except that fov_degrees spans the image height.")
        .def("is_usable", &isUsable,
             "Every field finite, u, v and w spanning space, a positive size, and under "
             "central projection an eye off the image plane.")
        .def("unusable_reason", &unusable,
             "Why the camera cannot be used, as a sentence, or None when it can.");
    module
        .def(
            "rotation_from_rodrigues",
            [](py::handle rvec) {
                // Takes three values whatever their arrangement, so the (3, 1) result of
                // rodrigues_from_rotation can be passed straight back.
                const DoubleArray r = valuesOf(rvec, 3, "rvec", "a rotation vector of 3 values");
                const double* v = r.data();
                return rotationArray(rotationFromRodrigues(Vec3(v[0], v[1], v[2])));
            },
            py::arg("rvec"),
            "The (3, 3) rotation matrix of a rotation vector: axis times angle in radians.")
        .def(
            "rodrigues_from_rotation",
            [](py::handle R) {
                // Unlike the rotation argument of from_pinhole, this one has to be a (3, 3)
                // matrix. It is copied row by row into the fixed array that the library takes, so
                // R[1][2] becomes matrix[5].
                const DoubleArray r = shaped(R, {3, 3}, "R");
                std::array<double, 9> matrix;
                std::copy(r.data(), r.data() + 9, matrix.begin());
                return columnArray(rodriguesFromRotation(matrix));
            },
            py::arg("R"),
            "The rotation vector (3, 1) of a rotation matrix, with its angle in 0..pi.");
}

}  // namespace orbitview::python
