#pragma once

#include <cstdint>
#include <span>

namespace orbitview {

// What rasterise writes, all in the caller's memory. depth and index are images of the
// camera's height by width pixels, row by row from the top-left pixel (row y, column x at
// y * width + x). visible has one flag per point. Any of the three may be empty, and is then
// not written; rasterise writes nothing at all when a non-empty one is too small.
struct RasterImages {
    // The depth of the point that won each pixel (its z, the very double its projection gave,
    // or its range: see RasterDepth); +infinity where no point did. Doubles keep every depth bit
    // for bit as project gives it: floats would round depths apart by less than a float's step into
    // ties.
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

// What "nearest" means, and what the depth image holds.
enum class RasterDepth : std::uint8_t {
    // The projection's depth: z in the camera's frame under central projection. Only points in
    // front of the camera's plane (z > 0) draw, also for a lens that sees farther.
    z,
    // The distance from the eye: the norm of the point in the camera's frame. Every point the
    // camera sees draws, also beside and behind the camera's plane where a lens sees there
    // (a fisheye past 90 degrees, a panorama's whole sphere). See Rasterise.h.
    range,
};

// How rasterise runs.
struct RasterOptions {
    // Threads over the points; the results are the same bits with any number. Below about
    // 64k points per thread fewer threads are used.
    std::int32_t threads = 1;
    // See RasterImages::visible; 0 or more.
    double relativeTolerance = 0.0;
    // z, the default, or range; the tolerance and the flags then read that depth.
    RasterDepth depth = RasterDepth::z;
};

}  // namespace orbitview
