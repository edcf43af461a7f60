/*
 * Binds Camera to Python: named constructors, read-only fields, methods that change the camera in
 * place and queries that return new arrays. Python integers arrive as 64-bit values and pass
 * through imageSize or pixels before they reach the 32-bit camera, so a bad size raises ValueError
 * before any camera is made or changed. bindCamera registers the class once and hands the same
 * class object to each helper, which adds its share of the methods.
 */
#include <orbitview/camera/Camera.h>

#include <cstdint>
#include <limits>

#include "Bindings.h"
#include "camera/BindJacobians.h"
#include "camera/BindResized.h"
#include "interop/Conversions.h"
#include "support/Arrays.h"

namespace orbitview::python {

namespace {

// Python's integers are unbounded; the camera counts pixels in 32 bits.
std::int32_t pixels(std::int64_t value, const char* name) {
    // The range is tested before the cast, which would otherwise wrap: 2147483648 raises
    // ValueError here instead of becoming -2147483648.
    if (value < std::numeric_limits<std::int32_t>::min() ||
        value > std::numeric_limits<std::int32_t>::max()) {
        throw py::value_error(std::string(name) + ": expected a 32-bit pixel count, got " +
                              std::to_string(value));
    }
    return static_cast<std::int32_t>(value);
}

// Checks the size before the constructor runs. The order eye, origin, u, v matters, as all four
// have the same type and the compiler cannot catch a swap.
Camera centralCamera(const Vec3& eye, const Vec3& origin, const Vec3& u, const Vec3& v,
                     std::int64_t width, std::int64_t height) {
    const ImageSize size = imageSize(width, height);
    return Camera(eye, origin, u, v, size.width, size.height);
}

// The parallelProjection tag selects the constructor. Without it, four vectors and two sizes would
// match the central one, and origin, u, v, w would be taken as eye, origin, u, v.
Camera parallelCamera(const Vec3& origin, const Vec3& u, const Vec3& v, const Vec3& w,
                      std::int64_t width, std::int64_t height) {
    const ImageSize size = imageSize(width, height);
    return Camera(origin, u, v, w, size.width, size.height, parallelProjection);
}

// Copies the sixteen elements in their stored order into a C-ordered array, so array[i, j] is
// element 4 * i + j. Being a copy, it does not follow later changes of the camera, and writing to
// it leaves the camera alone.
DoubleArray matrixArray(const Matrix4& m) {
    DoubleArray array = newArray({4, 4});
    std::copy(m.elements, m.elements + 16, array.mutable_data());
    return array;
}

// OpenGL's sixteen values in memory order, as glGetDoublev gives them: row i of
// the array is column i of the matrix.
DoubleArray glProjection(const Camera& camera, double zNear, double zFar) {
    // toGLProjection writes its sixteen doubles directly into the array's memory. OpenGL stores
    // columns one after the other, so element 12, the first of the matrix's last column, is found
    // at array[3, 0].
    DoubleArray array = newArray({4, 4});
    camera.toGLProjection(array.mutable_data(), zNear, zFar);
    return array;
}

// Serves both field-of-view bindings, which differ only in the flag they pass. The size is checked
// first, so a ValueError leaves the camera as it was.
void setFieldOfView(Camera& camera, std::int64_t width, std::int64_t height, double fovDegrees,
                    bool flipped) {
    const ImageSize size = imageSize(width, height);
    if (flipped) {
        camera.setFieldOfViewFlipped(size.width, size.height, fovDegrees);
    } else {
        camera.setFieldOfView(size.width, size.height, fovDegrees);
    }
}

// Both offsets are converted before the camera's method is entered, so one out of range raises
// without a partial change. Unlike the size, they may be negative: x0 = -10 puts the old image
// point x = 0 at x = 10 of the new image.
void setSubWindow(Camera& camera, std::int64_t width, std::int64_t height, std::int64_t x0,
                  std::int64_t y0) {
    const ImageSize size = imageSize(width, height);
    camera.setSubWindow(size.width, size.height, pixels(x0, "x0"), pixels(y0, "y0"));
}

// The text for repr, such as Camera(central, 1000 x 700). A camera fresh from look_at shows -1 x
// -1, as it has no image size yet.
std::string cameraText(const Camera& c) {
    return std::string(c.perspective ? "Camera(central, " : "Camera(parallel, ") +
           std::to_string(c.width) + " x " + std::to_string(c.height) + ")";
}

// The constructors become static methods with names of their own, since central and parallel take
// the same argument types and Python could not tell them apart by type.
void bindConstructors(py::class_<Camera>& camera) {
    camera
        .def_static(
            "look_at",
            [](const Vec3& eye, const Vec3& target, const Vec3& up) {
                return Camera(eye, target, up);
            },
            py::arg("eye"), py::arg("target"), py::arg("up"),
            R"(Central projection from eye toward target, image y toward up.

The image plane passes through target, which is image point (0, 0), with one
world unit per pixel and no image size yet (width and height are -1): follow
with set_field_of_view or set_field_of_view_flipped.)")
        .def_static("central", &centralCamera, py::arg("eye"), py::arg("origin"), py::arg("u"),
                    py::arg("v"), py::arg("width"), py::arg("height"),
                    R"(Central projection through eye of an image whose point (x, y) is
origin + x*u + y*v. u.cross(v) must point from the image plane toward eye.
Raises ValueError unless width and height are positive.)")
        .def_static("parallel", &parallelCamera, py::arg("origin"), py::arg("u"), py::arg("v"),
                    py::arg("w"), py::arg("width"), py::arg("height"),
                    R"(Parallel projection along w (kept as given) of an image whose point
(x, y) is origin + x*u + y*v. Raises ValueError unless width and height are positive.)");
}

// The fields are read-only, so that a camera is changed through its methods and not one field at a
// time. In particular world_to_image stays in the hands of the C++ class that computes it.
void bindFields(py::class_<Camera>& camera) {
    camera.def_readonly("eye", &Camera::eye, "Centre of projection (central projection only).")
        .def_readonly("origin", &Camera::origin, "World position of image point (0, 0).")
        .def_readonly("u", &Camera::u, "World step of one pixel in image x.")
        .def_readonly("v", &Camera::v, "World step of one pixel in image y.")
        .def_readonly("w", &Camera::w,
                      "Central: unit image-plane normal toward the eye. Parallel: the "
                      "direction of projection.")
        .def_readonly("width", &Camera::width)
        .def_readonly("height", &Camera::height)
        .def_readonly("perspective", &Camera::perspective,
                      "True under central projection, False under parallel projection.")
        .def_property_readonly(
            "world_to_image", [](const Camera& c) { return matrixArray(c.worldToImage); },
            R"(A new (4, 4) array, rows as written: (x, y, z, 1) @ M.T gives the
homogeneous image coordinates (xh, yh, zh, wh).)");
}

// These methods change the camera they are called on and return None. Code that needs the earlier
// camera as well must copy it first.
void bindAdjustments(py::class_<Camera>& camera) {
    camera
        .def(
            "set_field_of_view",
            [](Camera& c, std::int64_t width, std::int64_t height, double fovDegrees) {
                // Calls the helper of the same name, not the Camera method, and so goes through
                // its size check.
                setFieldOfView(c, width, height, fovDegrees, false);
            },
            py::arg("width"), py::arg("height"), py::arg("fov_degrees"),
            R"(Sets the image size; fov_degrees spans the image width as seen from the
eye, and the image is centred on the current origin. Image y keeps its direction.
Raises ValueError unless width and height are positive.)")
        .def(
            "set_field_of_view_flipped",
            [](Camera& c, std::int64_t width, std::int64_t height, double fovDegrees) {
                setFieldOfView(c, width, height, fovDegrees, true);
            },
            py::arg("width"), py::arg("height"), py::arg("fov_degrees"),
            "As set_field_of_view, then flip_vertical: image y grows downward, y = 0 is the top.")
        .def("flip_vertical", &Camera::flipVertical, "Image point (x, y) becomes (x, height - y).")
        .def("set_sub_window", &setSubWindow, py::arg("width"), py::arg("height"), py::arg("x0"),
             py::arg("y0"),
             R"(Image point (x0, y0) becomes (0, 0) of a width x height image; the pixel
size stays. x0 and y0 may be negative.)")
        .def("make_orthographic", &Camera::makeOrthographic,
             "Switches to parallel projection along w; the image plane keeps its coordinates.");
}

// Queries that leave the camera unchanged and pass their numbers on unchecked; border_plane treats
// an unknown side as 0 instead of raising.
void bindQueries(py::class_<Camera>& camera) {
    camera
        .def("border_plane", &Camera::borderPlane, py::arg("side"),
             R"(The world plane through one image edge: 0 is x = 0, 1 is x = width,
2 is y = 0, 3 is y = height; any other side means 0. Not negative on the image's
side for points in front of the eye. Not normalised.)")
        .def("to_gl_projection", &glProjection, py::arg("z_near"), py::arg("z_far"),
             R"(World to OpenGL clip coordinates, ready for glLoadMatrixd: a (4, 4) array
in OpenGL's memory order, as glGetDoublev(GL_PROJECTION_MATRIX) gives it, so row i
of the array is column i of the matrix and (x, y, z, 1) @ array gives clip
coordinates. The image becomes -1..1 in x and y, and under central projection
the depths z_near..z_far in front of the eye become -1..1.)");
}

}  // namespace

// Creates the class object before anything is added to it; the bind functions below take it by
// reference and would have nothing to extend otherwise. __repr__ comes from cameraText, which
// reads the camera's current state at each call.
void bindCamera(py::module_& module) {
    py::class_<Camera> camera(module, "Camera",
                              R"(An image of width x height pixels taken of the world.

Image point (x, y) lies at origin + x*u + y*v; the image is the rectangle
0..width x 0..height. Made by Camera.look_at, Camera.central or Camera.parallel.
Degenerate input (parallel u and v, a zero field of view) gives infinities or NaN,
as in the C++ library; only image sizes are checked.)");
    bindConstructors(camera);
    bindFields(camera);
    bindAdjustments(camera);
    bindQueries(camera);
    bindProjection(camera);
    bindPinhole(module, camera);
    bindResized(camera);
    bindJacobians(camera);
    camera.def("__repr__", &cameraText);
}

}  // namespace orbitview::python
