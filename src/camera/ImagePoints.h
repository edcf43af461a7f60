#pragma once

#include <span>

namespace orbitview {

// Where the batch projection writes the fields of ImagePoint, one array per
// field: contiguous arrays of one kind of value are what the processor's
// vector units read and write fastest, and a caller who has no use for depth
// or zOverW leaves that span empty and saves the memory traffic. x and y are
// always written.
struct ImagePoints {
    std::span<double> x;
    std::span<double> y;
    std::span<double> depth;   // may be empty
    std::span<double> zOverW;  // may be empty
};

// The same fields with x and y interleaved, x0 y0 x1 y1 ...: the layout of an (N, 2) array, of
// OpenCV's point vectors and of most consumers of image points. xy holds two values a point.
struct InterleavedImagePoints {
    std::span<double> xy;
    std::span<double> depth;   // may be empty
    std::span<double> zOverW;  // may be empty
};

}  // namespace orbitview
