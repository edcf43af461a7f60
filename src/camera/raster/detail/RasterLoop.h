#pragma once

#include <orbitview/camera/Camera.h>
#include <orbitview/camera/ImagePoints.h>
#include <orbitview/camera/detail/ProjectionKernels.h>
#include <orbitview/camera/lens/detail/LensMath.h>
#include <orbitview/camera/raster/RasterImages.h>
#include <orbitview/camera/raster/RasterView.h>
#include <orbitview/geometry/Vec3.h>

#include <algorithm>
#include <array>
#include <bit>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <limits>
#include <span>
#include <type_traits>

#include "PixelOfPoints.h"

namespace orbitview::detail {

// Points projected at a time: their x, y, depth and pixel take 32 kB, which stays in the
// first-level cache between the projection and the drawing.
inline constexpr std::size_t rasterChunk = 1024;
inline constexpr std::size_t prefetchDistance = 16;

// One image of depths and winning indices, row by row.
struct DepthIndexImage {
    double* depth;
    std::int64_t* index;
    std::int32_t width;
    std::int32_t height;
    std::size_t pixels() const {
        return static_cast<std::size_t>(width) * static_cast<std::size_t>(height);
    }
};

inline void clear(const DepthIndexImage& image) {
    std::fill_n(image.depth, image.pixels(), std::numeric_limits<double>::infinity());
    std::fill_n(image.index, image.pixels(), std::int64_t{-1});
}

// One chunk projected: image coordinates, depth, and the pixel each point falls in (-1 for
// none). A separate loop without stores to the image, so that the compiler vectorises it.
struct ProjectedChunk {
    alignas(64) double x[rasterChunk];
    alignas(64) double y[rasterChunk];
    alignas(64) double depth[rasterChunk];
    alignas(64) std::int32_t pixel[rasterChunk];
};

// The range of a point from the eye: the norm of its offset, through the lenses' own norm,
// which neither overflows nor underflows where the offset is finite.
inline double rangeOf(const Vec3& offset) {
    return norm<ScalarMath>(norm<ScalarMath>(offset.x, offset.y), offset.z);
}

// Each point's depth becomes its range, where central projection has one.
template <class AnyCamera>
void depthsToRanges(const RasterView<AnyCamera>& view, const Vec3* points, std::size_t count,
                    ProjectedChunk& chunk) {
    if (!view.central()) return;
    for (std::size_t i = 0; i < count; ++i) chunk.depth[i] = rangeOf(view.fromEye(points[i]));
}

// After the depth rule on z has chosen the pixels: each depth becomes the range, and a point
// whose range cannot be drawn is left out.
template <class AnyCamera>
void rangesOfKept(const RasterView<AnyCamera>& view, const Vec3* points, std::size_t count,
                  ProjectedChunk& chunk) {
    depthsToRanges(view, points, count, chunk);
    for (std::size_t i = 0; i < count; ++i) {
        const double range = chunk.depth[i];
        const bool drawable = range > 0.0 && range < std::numeric_limits<double>::infinity();
        chunk.pixel[i] = drawable ? chunk.pixel[i] : -1;
    }
}

template <class AnyCamera>
void projectChunk(const AnyCamera& camera, const RasterView<AnyCamera>& view, const Vec3* points,
                  std::size_t count, RasterDepth measure, ProjectedChunk& chunk) {
    if constexpr (std::is_same_v<AnyCamera, Camera>) {
        // The pixel in the projection's own pass, by the depth rule on z; then, for range,
        // the range of the points it keeps.
        selectedProjectPixels()(camera.worldToImage, points, chunk.depth, chunk.pixel, count,
                                view.width(), view.height());
        if (measure == RasterDepth::range) {
            rangesOfKept(view, points, count, chunk);
        }
        return;
    }
    camera.project(std::span<const Vec3>(points, count),
                   ImagePoints{{chunk.x, count}, {chunk.y, count}, {chunk.depth, count}, {}});
    if (measure == RasterDepth::range) {
        if constexpr (RasterView<AnyCamera>::depthRuleOnly) {
            // The depth rule on z first, then the range of the points it keeps.
            pixelsOfPoints(chunk.x, chunk.y, chunk.depth, chunk.pixel, count, view.width(),
                           view.height());
            rangesOfKept(view, points, count, chunk);
        } else {
            depthsToRanges(view, points, count, chunk);
            pixelsOfPoints(chunk.x, chunk.y, chunk.depth, chunk.pixel, count, view.width(),
                           view.height());
            for (std::size_t i = 0; i < count; ++i) {
                if (chunk.pixel[i] >= 0 && !view.sees(points[i])) chunk.pixel[i] = -1;
            }
        }
        return;
    }
    pixelsOfPoints(chunk.x, chunk.y, chunk.depth, chunk.pixel, count, view.width(), view.height());
    if constexpr (!RasterView<AnyCamera>::depthRuleOnly) {
        for (std::size_t i = 0; i < count; ++i) {
            if (chunk.pixel[i] >= 0 && !view.inView(points[i], chunk.depth[i])) {
                chunk.pixel[i] = -1;
            }
        }
    }
}

// The points that met a pixel's point at exactly its depth while drawing: they are seen when
// that stays the pixel's depth. Rare in real clouds; a list that fills up says so, and the
// flags are then found by projecting the cloud again.
struct TieList {
    struct Tie {
        std::int64_t index;
        double depth;
        std::int32_t pixel;
    };
    static constexpr std::size_t capacity = 1024;
    std::array<Tie, capacity> ties;
    std::size_t count = 0;
    bool overflowed = false;

    void add(std::int64_t index, std::int32_t pixel, double depth) {
        if (count == capacity) {
            overflowed = true;
        } else {
            ties[count++] = {index, depth, pixel};
        }
    }
};

// What drawing one chunk reads besides the chunk. drawChunk copies it into locals, so that
// the stores to the images, which the compiler cannot tell from stores to anything else, make
// it reload none of it for every point.
struct ChunkDraw {
    double* depthImage;
    std::int64_t* indexImage;
    std::int64_t firstIndex;
    // The bytes of the next chunk's points, to prefetch line by line; empty after the last.
    std::uintptr_t nextPoints;
    std::uintptr_t nextPointsEnd;
    TieList* ties;
};

// Asks for the line of a pixel's depth: an address as an integer, as a pixel of -1 asks for
// the double before the image, which prefetching may touch and no pointer may point to.
[[gnu::always_inline]] inline void prefetchPixel(std::uintptr_t depthImage, std::int32_t pixel) {
    const std::uintptr_t offset = static_cast<std::uintptr_t>(static_cast<std::intptr_t>(pixel))
                                  << 3;
    __builtin_prefetch(reinterpret_cast<const void*>(depthImage + offset), 1);
}

// One point into the images: the pixel takes the smaller depth compared as integers
// (positive doubles order as their bit patterns do), and the point's index goes to the pixel
// when it won, else to a scratch slot. Only an equal depth, rare in real clouds, branches.
[[gnu::always_inline]] inline void drawPoint(double* __restrict depthImage,
                                             std::uintptr_t indexSlot, std::uintptr_t lostSlot,
                                             std::int32_t p, const double* depth,
                                             std::int64_t index, TieList* ties) {
    std::uint64_t d;
    std::memcpy(&d, depth, sizeof d);
    std::uint64_t held;
    std::memcpy(&held, depthImage + p, sizeof held);
#if defined(__x86_64__)
    // Two conditional moves, which no compiler may turn into a branch (GCC 12 turns a ternary
    // or std::min here into one); the masks below take three times the instructions.
    std::uint64_t nearest = held;
    std::uintptr_t slot = lostSlot;
    asm("cmpq %[held], %[d]\n\t"
        "cmovbq %[d], %[nearest]\n\t"
        "cmovbq %[indexSlot], %[slot]"
        : [nearest] "+r"(nearest), [slot] "+r"(slot)
        : [d] "r"(d), [held] "r"(held), [indexSlot] "r"(indexSlot)
        : "cc");
    std::memcpy(depthImage + p, &nearest, sizeof nearest);
    *reinterpret_cast<std::int64_t*>(slot) = index;
#else
    // All ones where the point is strictly nearer, else zero.
    const std::uint64_t won = std::uint64_t{0} - static_cast<std::uint64_t>(d < held);
    const std::uint64_t nearest = held ^ ((held ^ d) & won);
    std::memcpy(depthImage + p, &nearest, sizeof nearest);
    *reinterpret_cast<std::int64_t*>(lostSlot ^ ((lostSlot ^ indexSlot) & won)) = index;
#endif
    if (d == held && ties != nullptr) [[unlikely]] {
        ties->add(index, p, *depth);
    }
}

// The points of one projected chunk, in order, into the images. The pixels of a cloud in
// random order miss the caches: asking for a later point's pixel early keeps several misses
// under way at once, and asking for the next chunk's points, three lines every eight points,
// keeps the drawing from holding back the processor's own prefetching of them. Those tests
// are made once per eight points, which are drawn unrolled.
inline void drawChunk(const ProjectedChunk& chunk, std::size_t count, const ChunkDraw& draw) {
    double* __restrict depthImage = draw.depthImage;
    std::int64_t* __restrict indexImage = draw.indexImage;
    const auto depthAddress = reinterpret_cast<std::uintptr_t>(depthImage);
    const std::int64_t firstIndex = draw.firstIndex;
    TieList* const ties = draw.ties;
    std::uintptr_t next = draw.nextPoints;
    const std::uintptr_t nextEnd = draw.nextPointsEnd;
    std::int64_t lost = 0;
    const auto lostSlot = reinterpret_cast<std::uintptr_t>(&lost);
    constexpr std::size_t group = 8;
    const std::size_t ahead = count > prefetchDistance ? count - prefetchDistance : 0;
    std::size_t i = 0;
    for (; i + group <= ahead; i += group) {
        if (next < nextEnd) {
            __builtin_prefetch(reinterpret_cast<const void*>(next));
            __builtin_prefetch(reinterpret_cast<const void*>(next + 64));
            __builtin_prefetch(reinterpret_cast<const void*>(next + 128));
            next += group * sizeof(Vec3);
        }
#pragma GCC unroll 8
        for (std::size_t k = i; k < i + group; ++k) {
            prefetchPixel(depthAddress, chunk.pixel[k + prefetchDistance]);
            const std::int32_t p = chunk.pixel[k];
            if (p < 0) continue;
            drawPoint(depthImage, reinterpret_cast<std::uintptr_t>(indexImage + p), lostSlot, p,
                      chunk.depth + k, firstIndex + static_cast<std::int64_t>(k), ties);
        }
    }
    for (; i < count; ++i) {
        if (i < ahead) prefetchPixel(depthAddress, chunk.pixel[i + prefetchDistance]);
        const std::int32_t p = chunk.pixel[i];
        if (p < 0) continue;
        drawPoint(depthImage, reinterpret_cast<std::uintptr_t>(indexImage + p), lostSlot, p,
                  chunk.depth + i, firstIndex + static_cast<std::int64_t>(i), ties);
    }
}

// Draws points [begin, end) of the cloud into an image that holds what lower indices drew:
// only a strictly smaller depth replaces a pixel's point. Points of equal depth go to `ties`
// unless it is null.
//
// Which of a pixel's points in random order is nearest is a coin toss the branch predictor
// loses a third of the time, so nothing branches on it (see drawPoint).
template <class AnyCamera>
void drawRange(const AnyCamera& camera, const RasterView<AnyCamera>& view, const Vec3* points,
               std::size_t begin, std::size_t end, RasterDepth measure,
               const DepthIndexImage& image, TieList* ties) {
    ProjectedChunk chunk;
    for (std::size_t start = begin; start < end; start += rasterChunk) {
        const std::size_t count = std::min(rasterChunk, end - start);
        projectChunk(camera, view, points + start, count, measure, chunk);
        const std::size_t nextCount = std::min(rasterChunk, end - start - count);
        const auto next = reinterpret_cast<std::uintptr_t>(points + start + count);
        drawChunk(chunk, count,
                  {image.depth, image.index, static_cast<std::int64_t>(start), next,
                   next + nextCount * sizeof(Vec3), ties});
    }
}

// The visibility flags of points [begin, end) against the finished depth image.
template <class AnyCamera>
void markVisible(const AnyCamera& camera, const RasterView<AnyCamera>& view, const Vec3* points,
                 std::size_t begin, std::size_t end, RasterDepth measure, const double* depthImage,
                 double toleranceFactor, bool* visible) {
    ProjectedChunk chunk;
    for (std::size_t start = begin; start < end; start += rasterChunk) {
        const std::size_t count = std::min(rasterChunk, end - start);
        projectChunk(camera, view, points + start, count, measure, chunk);
        for (std::size_t i = 0; i < count; ++i) {
            const std::int32_t p = chunk.pixel[i];
            visible[start + i] = p >= 0 && chunk.depth[i] <= depthImage[p] * toleranceFactor;
        }
    }
}

}  // namespace orbitview::detail
