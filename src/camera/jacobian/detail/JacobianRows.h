#pragma once

#include <orbitview/camera/jacobian/PixelJacobians.h>

#include <cstddef>
#include <cstdint>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

// Points' Jacobians into the rows of four arrays, xy (N, 2), d point (N, 2, 3), d pose
// (N, 2, 6) and d params (N, 2, P), as the bits are. Arrays larger than a good part of the last
// level of cache that all start on 16 bytes are written by streaming stores of pairs of
// doubles, which pass the cache: their lines are then not read before they are written, nor
// do they push out what the Jacobians' own arithmetic reads. Smaller ones stay in the cache
// for whoever reads them next.
namespace orbitview::detail {

struct JacobianRows {
    double* xy;
    double* dPoint;
    double* dPose;
    double* dParams;
    std::size_t parameters;  // P, at most maxCameraParameters
    bool streaming;
};

inline constexpr std::size_t streamedBytes = std::size_t{8} << 20;

// The rows of arrays of count points.
inline JacobianRows jacobianRowsOf(std::size_t count, std::size_t parameters, double* xy,
                                   double* dPoint, double* dPose, double* dParams) {
    const auto aligned = [](const double* a) {
        return reinterpret_cast<std::uintptr_t>(a) % 16 == 0;
    };
    const std::size_t bytes = count * sizeof(double) * (2 + 6 + 12 + 2 * parameters);
    const bool streaming = bytes > streamedBytes && aligned(xy) && aligned(dPoint) &&
                           aligned(dPose) && aligned(dParams);
    return {xy, dPoint, dPose, dParams, parameters, streaming};
}

namespace jacobianRows {

// The values of point j's row of each array, laid out as in it.
struct Point {
    double values[2 + 6 + 12 + 2 * maxCameraParameters];
};

inline void gather(const PixelJacobians& j, std::size_t p, Point& to) {
    double* v = to.values;
    v[0] = j.pixel.x;
    v[1] = j.pixel.y;
    for (int row = 0; row < 2; ++row) {
        for (int e = 0; e < 3; ++e) v[2 + 3 * row + e] = j.dPoint[row][e];
        for (int e = 0; e < 6; ++e) v[8 + 6 * row + e] = j.dPose[row][e];
        for (std::size_t e = 0; e < p; ++e) v[20 + p * row + e] = j.dParams[row][e];
    }
}

template <bool streaming>
inline void put(double* to, const double* from, std::size_t count) {
#if defined(__SSE2__)
    if constexpr (streaming) {
        for (std::size_t e = 0; e < count; e += 2) _mm_stream_pd(to + e, _mm_loadu_pd(from + e));
        return;
    }
#endif
    for (std::size_t e = 0; e < count; ++e) to[e] = from[e];
}

template <bool streaming>
inline void write(const PixelJacobians* from, std::size_t first, std::size_t count,
                  const JacobianRows& to) {
    const std::size_t p = to.parameters;
    Point point;
    for (std::size_t i = 0; i < count; ++i) {
        const std::size_t k = first + i;
        gather(from[i], p, point);
        put<streaming>(to.xy + 2 * k, point.values, 2);
        put<streaming>(to.dPoint + 6 * k, point.values + 2, 6);
        put<streaming>(to.dPose + 12 * k, point.values + 8, 12);
        put<streaming>(to.dParams + 2 * p * k, point.values + 20, 2 * p);
    }
}

}  // namespace jacobianRows

// from[0..count) into the arrays' rows first..first + count.
inline void writeJacobianRows(const PixelJacobians* from, std::size_t first, std::size_t count,
                              const JacobianRows& to) {
    if (to.streaming) {
        jacobianRows::write<true>(from, first, count, to);
    } else {
        jacobianRows::write<false>(from, first, count, to);
    }
}

// After the last streaming store: the rows are visible to every thread.
inline void finishJacobianRows() {
#if defined(__SSE2__)
    _mm_sfence();
#endif
}

}  // namespace orbitview::detail
