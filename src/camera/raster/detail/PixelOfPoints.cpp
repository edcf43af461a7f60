#include "PixelOfPoints.h"

#include <limits>

namespace orbitview::detail {

// Bitwise & rather than &&, so that no branch stops the compiler vectorising the loop.
__attribute__((target_clones("avx512f", "avx2", "default"))) void pixelsOfPoints(
    const double* __restrict x, const double* __restrict y, const double* __restrict depth,
    std::int32_t* __restrict pixel, std::size_t count, std::int32_t width, std::int32_t height) {
    const double w = width;
    const double h = height;
    const double infinity = std::numeric_limits<double>::infinity();
    for (std::size_t i = 0; i < count; ++i) {
        const bool inside = (x[i] >= 0.0) & (x[i] < w) & (y[i] >= 0.0) & (y[i] < h) &
                            (depth[i] > 0.0) & (depth[i] < infinity);
        // Truncation is floor for the non-negative coordinates that reach it.
        const auto column = static_cast<std::int32_t>(inside ? x[i] : 0.0);
        const auto row = static_cast<std::int32_t>(inside ? y[i] : 0.0);
        pixel[i] = inside ? row * width + column : -1;
    }
}

}  // namespace orbitview::detail
