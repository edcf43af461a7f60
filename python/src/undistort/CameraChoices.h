/*
 * Turns keyword-style arguments from Python into the option structs of the undistortion code, so
 * that a bad value surfaces as a ValueError. Both functions work in the same order: they check
 * what the struct cannot express (a word, a 64-bit size, an array's shape), fill the struct, then
 * have the library's own fault function judge the whole. Neither keeps state between calls.
 */
#pragma once

#include <orbitview/camera/undistort/PinholeViews.h>
#include <orbitview/camera/undistort/UndistortedCamera.h>
#include <pybind11/pybind11.h>

#include <cstdint>
#include <string>

#include "support/Arrays.h"

namespace orbitview::python {

// The undistorted camera's choices from Python's arguments; ValueError for a fault.
inline UndistortedCameraOptions undistortedChoices(double alpha, const std::string& keep,
                                                   double minScale, double maxScale,
                                                   std::int64_t maxImageSize, bool centred) {
    UndistortedCameraOptions options;
    options.alpha = alpha;
    // The match is exact and case-sensitive: "Size" throws.
    if (keep == "size")
        options.keeps = UndistortedKeeps::sourceSize;
    else if (keep == "focal_length")
        options.keeps = UndistortedKeeps::sourceFocalLength;
    else
        throw pybind11::value_error("keep: expected 'size' or 'focal_length', got '" + keep + "'");
    // Tested while still 64 bits wide: narrowed first, 4294967301 would become 5 and pass.
    if (maxImageSize < 0 || maxImageSize > (1 << 30))
        throw pybind11::value_error("max_image_size: expected 0 (no bound) or a positive size");
    options.minScale = minScale;
    options.maxScale = maxScale;
    options.maxImageSize = static_cast<std::int32_t>(maxImageSize);
    options.centredPrincipalPoint = centred;
    // Runs once every field is set, because it judges the options together; an empty text means no
    // fault.
    if (const std::string fault = undistortedCameraOptionsFault(options); !fault.empty())
        throw pybind11::value_error(fault);
    return options;
}

// The pinhole views' choices: faces 5 or 6, or rotations (k, 3, 3) view_from_camera in their
// place, and each view's side (0: from the focal length); ValueError for a fault.
inline PinholeViewsOptions pinholeViewChoices(int faces, pybind11::handle rotations,
                                              std::int64_t size) {
    PinholeViewsOptions options;
    options.faces = faces;
    if (size < 0 || size > (1 << 20))
        throw pybind11::value_error("size: expected 0 (from the focal length) or 4 to 1048576");
    options.size = static_cast<std::int32_t>(size);
    // With None, options.rotations keeps its default and faces is still passed on.
    if (!rotations.is_none()) {
        const DoubleArray r = doubleArray(rotations, "rotations: (k, 3, 3) rotation matrices");
        // ndim comes first because shape(i) throws IndexError for an axis the array lacks.
        if (r.ndim() != 3 || r.shape(0) < 1 || r.shape(1) != 3 || r.shape(2) != 3)
            throw pybind11::value_error("rotations: expected shape (k, 3, 3) with k >= 1, got " +
                                        shapeText(r));
        for (pybind11::ssize_t i = 0; i < r.shape(0); ++i) {
            Matrix3 m;
            // Matrix i fills elements 9i to 9i + 8, so matrix 1 starts at 9; this holds only for
            // contiguous row-major data.
            for (int j = 0; j < 9; ++j) m[j] = r.data()[9 * i + j];
            options.rotations.push_back(m);
        }
    }
    if (const std::string fault = pinholeViewsOptionsFault(options); !fault.empty())
        throw pybind11::value_error(fault);
    return options;
}

}  // namespace orbitview::python
