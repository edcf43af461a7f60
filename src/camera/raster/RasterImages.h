#pragma once

#include <cstdint>
#include <span>

namespace orbitview {

// What rasterise writes, all in the caller's memory. depth and index are images of the
// camera's height by width pixels, row by row from the top-left pixel (row y, column x at
// y * width + x). visible has one flag per point. Any of the three may be empty, and is then
// not written; rasterise writes nothing at all when a non-empty one is too small.
struct RasterImages {
    // The depth of the point that won each pixel, the very double its projection gave;
    // +infinity where no point did. Doubles keep every depth bit for bit as project gives it:
    // floats would round depths apart by less than a float's step into ties.
    std::span<double> depth;
    // The index in the cloud of the point that won each pixel; -1 where none did. 64 bits, as
    // NumPy indexes arrays, so that a cloud of any length fits.
    std::span<std::int64_t> index;
    // Per point: true when the point is in view, inside the image, and no farther than the
    // depth of its pixel d allows: depth <= d * (1 + relativeTolerance). With no tolerance
    // (the default), only points at the pixel's own depth: the winner, and points of equal
    // depth that lost to a lower index.
    std::span<bool> visible;
};

// How rasterise runs.
struct RasterOptions {
    // Threads over the points; the results are the same bits with any number. Below about
    // 64k points per thread fewer threads are used.
    std::int32_t threads = 1;
    // See RasterImages::visible; 0 or more.
    double relativeTolerance = 0.0;
};

}  // namespace orbitview
