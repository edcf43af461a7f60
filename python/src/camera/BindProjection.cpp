/*
 * Adds projection and its inverse to the Camera class, for single points and for whole arrays. The
 * batch projection is the projectArrays template instantiated for Camera; the batch inverse is
 * written here. It prepares NumPy arrays under the GIL, works on raw pointers and a copy of the
 * camera, and builds the result tuple once the GIL is held again.
 */
#include <orbitview/camera/Camera.h>

#include <span>

#include "Bindings.h"
#include "support/Arrays.h"
#include "support/ProjectArrays.h"

namespace orbitview::python {

namespace {

py::tuple unproject(const Camera& camera, py::handle pixels) {
    const DoubleArray xy = pointRows(pixels, 2, "pixels");
    const py::ssize_t count = xy.shape(0);
    DoubleArray origins = newArray({count, 3});
    DoubleArray directions = newArray({count, 3});
    const double* in = xy.data();
    // Each row of three doubles is written as one Vec3, which relies on the size and alignment
    // asserted in ProjectArrays.h. Pixel 2 is read from in[4] and in[5] and fills row 2 of both
    // arrays.
    auto* o = reinterpret_cast<Vec3*>(origins.mutable_data());
    auto* d = reinterpret_cast<Vec3*>(directions.mutable_data());
    {
        // The copy is made while the GIL is still held, so another thread cannot be halfway
        // through changing the camera. It must stay above the release.
        const Camera fixed = camera;
        // Weighs the count with unprojectNanoseconds, so short batches keep the GIL. Python
        // objects must not be touched from here to the end of the block.
        const ReleasedGil released(static_cast<std::size_t>(count), unprojectNanoseconds);
        for (py::ssize_t i = 0; i < count; ++i) {
            const Ray ray = fixed.unproject(in[2 * i], in[2 * i + 1]);
            o[i] = ray.origin;
            d[i] = ray.direction;
        }
    }
    return py::make_tuple(origins, directions);
}

}  // namespace

// Camera::project is overloaded for one point and for spans, so project_point names the overload
// it wants; a plain member pointer would be ambiguous.
void bindProjection(py::class_<Camera>& camera) {
    camera
        .def("project", &projectArrays<Camera>, py::arg("points"), py::arg("z_over_w") = false,
             py::arg("out") = py::none(),
             R"(Projects many world points at once: points (N, 3) -> xy (N, 2), depth (N,)
[, z_over_w (N,)].

xy holds the image coordinates in pixels, C-contiguous (x0 y0 x1 y1 ...), depth the distance in front of the eye (1 under
parallel projection), z_over_w, when asked for, zh / wh. Only depth > 0 is in
view: behind the eye xy is the mirror image, on the eye's plane infinities or
NaN. NaN and infinities pass through; every NaN result is the positive quiet NaN.

A C-contiguous float64 array is read in place; any other numeric dtype or layout
is converted once. out, a tuple of arrays as an earlier call returned them
(xy, depth[, z_over_w]), receives the results instead of new arrays. A
projection of 50,000 points or more runs without the GIL; a shorter one keeps
it, since handing it to another thread and back would take longer than the
projection. It gives the same bits as project_point for every point. Raises ValueError for another shape than
(N, 3) and TypeError for an array that does not hold numbers.)")
        .def("project_point", py::overload_cast<const Vec3&>(&Camera::project, py::const_),
             py::arg("point"), "Projects one world point: an ImagePoint (x, y, depth, z_over_w).")
        .def("unproject", &unproject, py::arg("pixels"),
             R"(The world rays of many image points: pixels (N, 2) -> origins (N, 3),
directions (N, 3). Central projection: from the eye through each image point.
Parallel projection: from each image point along -w. Directions are not
normalised. Converts other dtypes and layouts once; runs without the GIL from
5,000 pixels on.)")
        .def("unproject_point", &Camera::unproject, py::arg("x"), py::arg("y"),
             "The world Ray of image point (x, y); every point on it in front of the eye "
             "projects to (x, y).");
}

}  // namespace orbitview::python
