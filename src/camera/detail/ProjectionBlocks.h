#pragma once

#include <orbitview/camera/detail/ProjectionKernels.h>

#include <algorithm>
#include <cstdint>

// What the vector builds of the batch projection share: they project whole
// blocks of points, and the points before the first block and after the last
// go through the single-point arithmetic.
namespace orbitview::detail {

// Calls Kernel<writeDepth, writeZOverW, streaming>::run(rows, points, out, count)
// for the fields that out asks for and the stores: one loop per choice, so that no
// test is left inside the loop to stop it being vectorised. Every build of the
// batch goes through here.
template <template <bool, bool, bool> class Kernel, bool streaming>
void projectFieldsWithStores(const Matrix4& rows, const Vec3* points, const BatchOutput& out,
                             std::size_t count) {
    if (out.depth != nullptr && out.zOverW != nullptr) {
        Kernel<true, true, streaming>::run(rows, points, out, count);
    } else if (out.depth != nullptr) {
        Kernel<true, false, streaming>::run(rows, points, out, count);
    } else if (out.zOverW != nullptr) {
        Kernel<false, true, streaming>::run(rows, points, out, count);
    } else {
        Kernel<false, false, streaming>::run(rows, points, out, count);
    }
}

template <template <bool, bool, bool> class Kernel>
void projectFields(const Matrix4& rows, const Vec3* points, const BatchOutput& out,
                   std::size_t count, bool streaming) {
    if (streaming) {
        projectFieldsWithStores<Kernel, true>(rows, points, out, count);
    } else {
        projectFieldsWithStores<Kernel, false>(rows, points, out, count);
    }
}

// Projects count points, a multiple of the block width; with streaming, every
// output address is a multiple of 64.
using ProjectBlocks = void (*)(const Matrix4& rows, const Vec3* points, const BatchOutput& out,
                               std::size_t count, bool streaming);

inline void projectOneByOne(const Matrix4& rows, const Vec3* points, const BatchOutput& out,
                            std::size_t begin, std::size_t end) {
    for (std::size_t i = begin; i < end; ++i) {
        const ImagePoint p = projectWithRows(rows, points[i]);
        out.x[i] = p.x;
        out.y[i] = p.y;
        if (out.depth != nullptr) out.depth[i] = p.depth;
        if (out.zOverW != nullptr) out.zOverW[i] = p.zOverW;
    }
}

inline BatchOutput advanced(const BatchOutput& out, std::size_t by) {
    return {out.x + by, out.y + by, out.depth == nullptr ? nullptr : out.depth + by,
            out.zOverW == nullptr ? nullptr : out.zOverW + by};
}

// The offset of each array in its 64-byte cache line, if all arrays share it
// and it is a whole number of doubles; -1 otherwise.
inline int sharedLineOffset(const BatchOutput& out) {
    const auto offset = [](const double* field) {
        return static_cast<int>(reinterpret_cast<std::uintptr_t>(field) % 64);
    };
    const int x = offset(out.x);
    const bool shared = offset(out.y) == x && (out.depth == nullptr || offset(out.depth) == x) &&
                        (out.zOverW == nullptr || offset(out.zOverW) == x);
    return shared && x % sizeof(double) == 0 ? x : -1;
}

// How many points come before the first block so that the block starts at a
// cache line of the arrays, or of the points: a vector load or store that
// straddles two lines costs two accesses.
inline std::size_t pointsToLineOfResults(int lineOffset) {
    return lineOffset <= 0 ? 0 : static_cast<std::size_t>(64 - lineOffset) / sizeof(double);
}

inline std::size_t pointsToLineOfPoints(const Vec3* points) {
    const auto offset = reinterpret_cast<std::uintptr_t>(points) % 64;
    if (offset % sizeof(double) != 0) return 0;
    std::size_t head = 0;
    while ((offset + head * sizeof(Vec3)) % 64 != 0) ++head;
    return head;
}

// Streaming stores need the arrays at a line, so they are given up where the
// arrays do not share their offset in it. Otherwise a build whose loads are
// wider than 16 bytes starts its blocks at a line of the points (alignLoads),
// and one with narrower loads at a line of the arrays.
template <std::size_t width, bool alignLoads>
void projectInBlocks(ProjectBlocks blocks, const Matrix4& rows, const Vec3* points,
                     const BatchOutput& out, std::size_t count, Stores stores) {
    const int lineOffset = sharedLineOffset(out);
    const bool streaming = stores == Stores::streaming && lineOffset >= 0;
    const std::size_t head =
        std::min(count, alignLoads && !streaming ? pointsToLineOfPoints(points)
                                                 : pointsToLineOfResults(lineOffset));
    const std::size_t body = (count - head) / width * width;
    projectOneByOne(rows, points, out, 0, head);
    if (body > 0) blocks(rows, points + head, advanced(out, head), body, streaming);
    projectOneByOne(rows, points, out, head + body, count);
}

}  // namespace orbitview::detail
