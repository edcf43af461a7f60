#pragma once

#include <cstddef>
#include <cstdint>

namespace orbitview::detail {

// The pixel y * width + x that each projected point falls in, or -1: only points with
// 0 <= x < width, 0 <= y < height and 0 < depth < infinity (false for NaN) fall in one.
// width * height must fit in int32. Built for AVX-512 and AVX2 as well, which it picks by the
// processor; every build gives the same pixels.
void pixelsOfPoints(const double* x, const double* y, const double* depth, std::int32_t* pixel,
                    std::size_t count, std::int32_t width, std::int32_t height);

}  // namespace orbitview::detail
