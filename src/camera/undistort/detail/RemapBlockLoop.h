#pragma once

#include <orbitview/camera/PixelConvention.h>
#include <orbitview/camera/undistort/Remap.h>
#include <orbitview/camera/undistort/detail/RemapRows.h>
#include <orbitview/camera/undistort/detail/RemapSampler.h>

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstring>

#ifndef ORBITVIEW_INSTRUCTION_SET
#define ORBITVIEW_INSTRUCTION_SET
#endif

// The rows of remap over the primitives of an instruction set (RemapAvx2.h, RemapAvx512.h):
// a row in tiles of pixels, first the tile's map points in lanes of doubles (where each pixel
// reads, its weights, whether its footprint lies inside the source), then the tile's pixels,
// each pixel's channels in lanes of doubles. Every operation of Sampler in its order, so the
// same bits; a pixel at an edge, outside or at a NaN goes through Sampler itself.
namespace orbitview::detail {
namespace {

// The baseline: Sampler one pixel at a time.
struct SamplerOnly {
    static constexpr bool vector = false;
};

template <class Isa>
struct RemapBlockLoop {
    // Pixels a tile: one bit each in a mask of 64.
    static constexpr std::size_t tile = 64;
    // The output in blocks of this many rows by columns (a multiple of the tile), one block
    // after the other: the source pixels a block reads stay in the cache from row to row.
    static constexpr std::size_t bandRows = 32, bandColumns = 128;
    // As a tile's points are read, the source rows this many below its first point's are asked
    // for: where the rows of a block below will read, in an undistortion's smooth map.
    static constexpr std::int64_t sourceRowsAhead = 4;

    // The source's byte `ahead` bytes past `offset`, kept at or before `last`, asked for.
    static ORBITVIEW_INSTRUCTION_SET void prefetch(const unsigned char* source, std::int64_t offset,
                                                   std::int64_t ahead, std::int64_t last) {
        __builtin_prefetch(source + std::min(offset + ahead, last));
    }

    template <class T, int C>
    static void scalarRows(const RemapJob& job, const Sampler<T, C>& sampler, std::size_t begin,
                           std::size_t end) {
        const std::size_t width = static_cast<std::size_t>(job.map.width);
        for (std::size_t row = begin; row < end; ++row) {
            const double* xy = job.map.xy.data() + 2 * row * width;
            T* o = reinterpret_cast<T*>(static_cast<unsigned char*>(job.out.data) +
                                        row * job.out.rowBytes);
            if (job.interpolation == Interpolation::nearest) {
                for (std::size_t col = 0; col < width; ++col)
                    sampler.nearest(xy[2 * col], xy[2 * col + 1], o + C * col);
            } else {
                for (std::size_t col = 0; col < width; ++col)
                    sampler.bilinear(xy[2 * col], xy[2 * col + 1], o + C * col);
            }
        }
    }

    // nearest: the pixel's bytes copied where the point is inside the source.
    template <class T, int C>
    static ORBITVIEW_INSTRUCTION_SET void nearestRows(const RemapJob& job,
                                                      const Sampler<T, C>& sampler,
                                                      std::size_t begin, std::size_t end) {
        using V = typename Isa::V;
        constexpr std::size_t lanes = Isa::width, pixelBytes = sizeof(T) * C;
        const auto* source = static_cast<const unsigned char*>(job.source.data);
        const double width = job.source.width, height = job.source.height;
        const double rowBytes = static_cast<double>(job.source.rowBytes);
        const std::size_t mapWidth = static_cast<std::size_t>(job.map.width);
        const std::size_t mapHeight = static_cast<std::size_t>(job.map.height);
        const std::int64_t rowStep = static_cast<std::int64_t>(job.source.rowBytes);
        const std::int64_t ahead = sourceRowsAhead * rowStep;
        const std::int64_t last =
            (job.source.height - 1) * rowStep + pixelBytes * job.source.width - 1;
        alignas(64) std::int64_t offsets[tile];
        for (std::size_t band = begin; band < end; band += bandRows)
            for (std::size_t from = 0; from < mapWidth; from += bandColumns)
                for (std::size_t row = band; row < std::min(end, band + bandRows); ++row) {
                    const std::size_t to = std::min(mapWidth, from + bandColumns);
                    const double* xy = job.map.xy.data() + 2 * row * mapWidth;
                    // The map two rows below, asked for ahead: a block's rows are short runs
                    // that the processor's own prefetching does not follow far enough.
                    const double* below = row + 2 < mapHeight ? xy + 4 * mapWidth : xy;
                    unsigned char* o =
                        static_cast<unsigned char*>(job.out.data) + row * job.out.rowBytes;
                    std::size_t col = from;
                    for (; to - col >= lanes;) {
                        const std::size_t n = std::min(tile, (to - col) / lanes * lanes);
                        std::uint64_t inside = 0;
                        for (std::size_t i = 0; i < n; i += lanes) {
                            V x, y;
                            Isa::loadPairs(xy + 2 * (col + i), x, y);
                            __builtin_prefetch(below + 2 * (col + i));
                            __builtin_prefetch(below + 2 * (col + i) + 8);
                            const V offset =
                                Isa::floor(y) * rowBytes + Isa::floor(x) * double(pixelBytes);
                            Isa::storeIndices(offsets + i, offset);
                            const auto in = (x >= 0.0) & (x < width) & (y >= 0.0) & (y < height);
                            inside |= static_cast<std::uint64_t>(Isa::bits(in)) << i;
                            if ((inside >> i) & 1) prefetch(source, offsets[i], ahead, last);
                        }
                        for (std::size_t i = 0; i < n; ++i) {
                            const std::size_t at = col + i;
                            if ((inside >> i) & 1) {
                                std::memcpy(o + pixelBytes * at, source + offsets[i], pixelBytes);
                            } else {
                                sampler.nearest(xy[2 * at], xy[2 * at + 1],
                                                reinterpret_cast<T*>(o) + C * at);
                            }
                        }
                        col += n;
                    }
                    for (; col < to; ++col)
                        sampler.nearest(xy[2 * col], xy[2 * col + 1],
                                        reinterpret_cast<T*>(o) + C * col);
                }
    }

    // bilinear of 8-bit pixels of 3 or 4 channels, each pixel's channels in the lanes of one
    // vector (the fourth of RGB reads the next pixel's first byte and is dropped).
    template <int C>
    static ORBITVIEW_INSTRUCTION_SET void bilinearRows(const RemapJob& job,
                                                       const Sampler<std::uint8_t, C>& sampler,
                                                       std::size_t begin, std::size_t end) {
        using V = typename Isa::V;
        constexpr std::size_t lanes = Isa::width;
        const auto* source = static_cast<const unsigned char*>(job.source.data);
        const std::size_t rowBytes = job.source.rowBytes;
        const double width = job.source.width, height = job.source.height;
        // A pixel's loads, eight bytes from its first pixel in each of its rows, end inside the
        // bytes the source holds (height - 1 rows and one row of width pixels) where that
        // pixel starts no later than this.
        const double lastOffset = ((height - 1.0) * static_cast<double>(rowBytes) + width * C) -
                                  static_cast<double>(rowBytes + 8);
        const std::size_t mapWidth = static_cast<std::size_t>(job.map.width);
        const std::size_t mapHeight = static_cast<std::size_t>(job.map.height);
        const std::int64_t rowStep = static_cast<std::int64_t>(rowBytes);
        const std::int64_t ahead = sourceRowsAhead * rowStep;
        const std::int64_t last = (job.source.height - 1) * rowStep + C * job.source.width - 1;
        // The weights with room for a vector load from the last.
        alignas(64) std::int64_t offsets[tile];
        alignas(64) double w0[tile + lanes], w1[tile + lanes], w2[tile + lanes], w3[tile + lanes];
        for (std::size_t band = begin; band < end; band += bandRows)
            for (std::size_t from = 0; from < mapWidth; from += bandColumns)
                for (std::size_t row = band; row < std::min(end, band + bandRows); ++row) {
                    const std::size_t to = std::min(mapWidth, from + bandColumns);
                    const double* xy = job.map.xy.data() + 2 * row * mapWidth;
                    // The map two rows below, asked for ahead: a block's rows are short runs
                    // that the processor's own prefetching does not follow far enough.
                    const double* below = row + 2 < mapHeight ? xy + 4 * mapWidth : xy;
                    unsigned char* o =
                        static_cast<unsigned char*>(job.out.data) + row * job.out.rowBytes;
                    std::size_t col = from;
                    for (; to - col >= lanes;) {
                        const std::size_t n = std::min(tile, (to - col) / lanes * lanes);
                        std::uint64_t fast = 0;
                        for (std::size_t i = 0; i < n; i += lanes) {
                            V x, y;
                            Isa::loadPairs(xy + 2 * (col + i), x, y);
                            __builtin_prefetch(below + 2 * (col + i));
                            __builtin_prefetch(below + 2 * (col + i) + 8);
                            const V fx = x - halfPixel, fy = y - halfPixel;
                            const V c0 = Isa::floor(fx), r0 = Isa::floor(fy);
                            const V a = fx - c0, b = fy - r0;
                            const V oa = 1.0 - a, ob = 1.0 - b;
                            Isa::template store<false>(w0 + i, oa * ob);
                            Isa::template store<false>(w1 + i, a * ob);
                            Isa::template store<false>(w2 + i, oa * b);
                            Isa::template store<false>(w3 + i, a * b);
                            const V offset = r0 * static_cast<double>(rowBytes) + c0 * double(C);
                            Isa::storeIndices(offsets + i, offset);
                            const auto in = (c0 >= 0.0) & (c0 < width - 1.0) & (r0 >= 0.0) &
                                            (r0 < height - 1.0) & (offset <= lastOffset);
                            fast |= static_cast<std::uint64_t>(Isa::bits(in)) << i;
                            if ((fast >> i) & 1) {
                                prefetch(source, offsets[i], ahead, last);
                                prefetch(source, offsets[i], ahead + rowStep, last);
                            }
                        }
                        for (std::size_t i = 0; i < n;) {
                            const std::size_t at = col + i;
                            // Stores may run into the next pixel of the row, written after.
                            if constexpr (Isa::pairs) {
                                if (i + 1 < n && ((fast >> i) & 3) == 3) {
                                    Isa::template bilinearPair<C>(source + offsets[i],
                                                                  source + offsets[i + 1], rowBytes,
                                                                  w0 + i, w1 + i, w2 + i, w3 + i,
                                                                  o + C * at, at + 2 < mapWidth);
                                    i += 2;
                                    continue;
                                }
                            }
                            if ((fast >> i) & 1) {
                                Isa::template bilinearOne<C>(source + offsets[i], rowBytes, w0[i],
                                                             w1[i], w2[i], w3[i], o + C * at,
                                                             at + 1 < mapWidth);
                            } else {
                                sampler.bilinear(xy[2 * at], xy[2 * at + 1], o + C * at);
                            }
                            ++i;
                        }
                        col += n;
                    }
                    for (; col < to; ++col)
                        sampler.bilinear(xy[2 * col], xy[2 * col + 1], o + C * col);
                }
    }

    template <class T, int C>
    static void rowsOf(const RemapJob& job, std::size_t begin, std::size_t end) {
        const Sampler<T, C> sampler(job.source, job.border);
        if constexpr (Isa::vector) {
            if (job.interpolation == Interpolation::nearest)
                return nearestRows<T, C>(job, sampler, begin, end);
            if constexpr (std::is_same_v<T, std::uint8_t> && C >= 3)
                return bilinearRows<C>(job, sampler, begin, end);
        }
        scalarRows<T, C>(job, sampler, begin, end);
    }

    template <class T>
    static void rowsTyped(const RemapJob& job, std::size_t begin, std::size_t end) {
        switch (job.source.channels) {
            case 1:
                return rowsOf<T, 1>(job, begin, end);
            case 2:
                return rowsOf<T, 2>(job, begin, end);
            case 3:
                return rowsOf<T, 3>(job, begin, end);
            default:
                return rowsOf<T, 4>(job, begin, end);
        }
    }

    static void rows(const RemapJob& job, std::size_t begin, std::size_t end) {
        if (job.source.type == PixelType::uint8)
            rowsTyped<std::uint8_t>(job, begin, end);
        else
            rowsTyped<float>(job, begin, end);
    }

    static constexpr RemapBuild build{rows};
};

}  // namespace
}  // namespace orbitview::detail
