/*
 * Adds resized and cropped to a camera class. Both return a new camera and leave the original
 * alone. The library reports failure through the result's valid flag, which is turned into
 * ValueError here, so its camera is returned only when the flag is set.
 */
#pragma once

#include <orbitview/camera/lens/ResizedCamera.h>

#include <cstdint>
#include <limits>
#include <string>

#include "Bindings.h"
#include "interop/Conversions.h"

// camera.resized and camera.cropped, written once for every camera class.
namespace orbitview::python {

// The size asked for is checked first, so an invalid result is put down to the camera, which has
// no size of its own yet.
template <class CameraType>
CameraType resizedCamera(const CameraType& camera, std::int64_t width, std::int64_t height) {
    const ImageSize size = imageSize(width, height);
    ResizedCamera<CameraType> r = resized(camera, size.width, size.height);
    if (!r.valid) throw py::value_error("the camera has no image size to resize");
    return r.camera;
}

// Takes the offsets in 64 bits so that any value can be judged and named in the error message
// before it is narrowed.
template <class CameraType>
CameraType croppedCamera(const CameraType& camera, std::int64_t x0, std::int64_t y0,
                         std::int64_t width, std::int64_t height) {
    const ImageSize size = imageSize(width, height);
    const std::string window = "(" + std::to_string(x0) + ", " + std::to_string(y0) + ", " +
                               std::to_string(width) + ", " + std::to_string(height) + ")";
    constexpr std::int64_t largest = std::numeric_limits<std::int32_t>::max();
    // Starts out invalid, so offsets that fail the test below end in the same error as a crop the
    // library rejects.
    ResizedCamera<CameraType> r{camera, false};
    // Without this test the cast could wrap a huge offset into a valid one: 4294967296 would
    // become 0 and crop at the left edge.
    if (x0 >= 0 && y0 >= 0 && x0 <= largest && y0 <= largest)
        r = cropped(camera, static_cast<std::int32_t>(x0), static_cast<std::int32_t>(y0),
                    size.width, size.height);
    if (!r.valid) throw py::value_error("the crop " + window + " is not inside the image");
    return r.camera;
}

// The template arguments name the camera class, so each class gets back a camera of its own type.
template <class CameraType>
void bindResized(py::class_<CameraType>& cls) {
    cls.def("resized", &resizedCamera<CameraType>, py::arg("width"), py::arg("height"),
            R"(The camera of the image resized to width x height pixels: a world point
projects to image point (x width / old width, y height / old height) of its old
image point (x, y). The lens is kept; K maps as the pixels do. Raises ValueError
unless width and height are positive and the camera has an image size.)")
        .def("cropped", &croppedCamera<CameraType>, py::arg("x"), py::arg("y"), py::arg("width"),
             py::arg("height"),
             R"(The camera of the crop of width x height pixels whose top-left pixel is
(x, y): a world point projects to (u - x, v - y) of its old image point (u, v).
Raises ValueError unless the crop is non-empty and inside the image.)");
}

}  // namespace orbitview::python
