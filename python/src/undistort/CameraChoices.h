#pragma once

#include <orbitview/camera/undistort/UndistortedCamera.h>
#include <pybind11/pybind11.h>

#include <cstdint>
#include <string>

namespace orbitview::python {

// The undistorted camera's choices from Python's arguments; ValueError for a fault.
inline UndistortedCameraOptions undistortedChoices(double alpha, const std::string& keep,
                                                   double minScale, double maxScale,
                                                   std::int64_t maxImageSize, bool centred) {
    UndistortedCameraOptions options;
    options.alpha = alpha;
    if (keep == "size")
        options.keeps = UndistortedKeeps::sourceSize;
    else if (keep == "focal_length")
        options.keeps = UndistortedKeeps::sourceFocalLength;
    else
        throw pybind11::value_error("keep: expected 'size' or 'focal_length', got '" + keep + "'");
    if (maxImageSize < 0 || maxImageSize > (1 << 30))
        throw pybind11::value_error("max_image_size: expected 0 (no bound) or a positive size");
    options.minScale = minScale;
    options.maxScale = maxScale;
    options.maxImageSize = static_cast<std::int32_t>(maxImageSize);
    options.centredPrincipalPoint = centred;
    if (const std::string fault = undistortedCameraOptionsFault(options); !fault.empty())
        throw pybind11::value_error(fault);
    return options;
}

}  // namespace orbitview::python
