#pragma once

#include <orbitview/camera/detail/ProjectionKernels.h>

#include <algorithm>
#include <cstdint>

// What the vector builds of the batch projection share: they project whole
// blocks of points, and the points before the first block and after the last
// go through the single-point arithmetic.
namespace orbitview::detail {

// Calls Kernel<writeDepth, writeZOverW, interleaved, streaming>::run(rows,
// points, out, count) for the fields and the layout that out asks for and the
// stores: one loop per choice, so that no test is left inside the loop to stop
// it being vectorised. Every build of the batch goes through here.
template <template <bool, bool, bool, bool> class Kernel, bool interleaved, bool streaming>
void projectFieldsWith(const Matrix4& rows, const Vec3* points, const BatchOutput& out,
                       std::size_t count) {
    if (out.depth != nullptr && out.zOverW != nullptr) {
        Kernel<true, true, interleaved, streaming>::run(rows, points, out, count);
    } else if (out.depth != nullptr) {
        Kernel<true, false, interleaved, streaming>::run(rows, points, out, count);
    } else if (out.zOverW != nullptr) {
        Kernel<false, true, interleaved, streaming>::run(rows, points, out, count);
    } else {
        Kernel<false, false, interleaved, streaming>::run(rows, points, out, count);
    }
}

template <template <bool, bool, bool, bool> class Kernel>
void projectFields(const Matrix4& rows, const Vec3* points, const BatchOutput& out,
                   std::size_t count, bool streaming) {
    if (out.xy != nullptr) {
        if (streaming) {
            projectFieldsWith<Kernel, true, true>(rows, points, out, count);
        } else {
            projectFieldsWith<Kernel, true, false>(rows, points, out, count);
        }
    } else if (streaming) {
        projectFieldsWith<Kernel, false, true>(rows, points, out, count);
    } else {
        projectFieldsWith<Kernel, false, false>(rows, points, out, count);
    }
}

// Projects count points, a multiple of the block width; with streaming, every
// output address is a multiple of 16.
using ProjectBlocks = void (*)(const Matrix4& rows, const Vec3* points, const BatchOutput& out,
                               std::size_t count, bool streaming);

inline void projectOneByOne(const Matrix4& rows, const Vec3* points, const BatchOutput& out,
                            std::size_t begin, std::size_t end) {
    for (std::size_t i = begin; i < end; ++i) {
        const ImagePoint p = projectWithRows(rows, points[i]);
        if (out.xy != nullptr) {
            out.xy[2 * i] = p.x;
            out.xy[2 * i + 1] = p.y;
        } else {
            out.x[i] = p.x;
            out.y[i] = p.y;
        }
        if (out.depth != nullptr) out.depth[i] = p.depth;
        if (out.zOverW != nullptr) out.zOverW[i] = p.zOverW;
    }
}

inline BatchOutput advanced(const BatchOutput& out, std::size_t by) {
    const auto step = [by](double* field, std::size_t perPoint) {
        return field == nullptr ? nullptr : field + perPoint * by;
    };
    return {step(out.x, 1), step(out.y, 1), step(out.depth, 1), step(out.zOverW, 1),
            step(out.xy, 2)};
}

// How many points come before the first block so that the block starts at a
// cache line of every result array, or of the points: a vector load or store
// that straddles two lines costs two accesses. -1 where no number of points
// brings all result arrays to a line at once.
inline int pointsToLineOfResults(const BatchOutput& out) {
    const auto atLine = [](const double* field, std::size_t perPoint, std::size_t head) {
        return field == nullptr ||
               (reinterpret_cast<std::uintptr_t>(field) + head * perPoint * sizeof(double)) % 64 ==
                   0;
    };
    for (std::size_t head = 0; head < 8; ++head) {
        if (atLine(out.x, 1, head) && atLine(out.y, 1, head) && atLine(out.depth, 1, head) &&
            atLine(out.zOverW, 1, head) && atLine(out.xy, 2, head)) {
            return static_cast<int>(head);
        }
    }
    return -1;
}

inline std::size_t pointsToLineOfPoints(const Vec3* points) {
    const auto offset = reinterpret_cast<std::uintptr_t>(points) % 64;
    if (offset % sizeof(double) != 0) return 0;
    std::size_t head = 0;
    while ((offset + head * sizeof(Vec3)) % 64 != 0) ++head;
    return head;
}

// Whether every result array starts at a multiple of 16 bytes once head points
// are written: what 16-byte streaming stores need.
inline bool resultsAt16Bytes(const BatchOutput& out, std::size_t head) {
    const auto at16 = [head](const double* field, std::size_t perPoint) {
        return field == nullptr ||
               (reinterpret_cast<std::uintptr_t>(field) + head * perPoint * sizeof(double)) % 16 ==
                   0;
    };
    return at16(out.x, 1) && at16(out.y, 1) && at16(out.depth, 1) && at16(out.zOverW, 1) &&
           at16(out.xy, 2);
}

// A build whose loads are wider than 16 bytes starts its blocks at a line of the
// points (alignLoads), one with narrower loads at a line of the arrays where one
// head brings them all there. Streaming stores are 16 bytes wide, so the arrays
// need only malloc's alignment, whatever their offsets in a line: where the
// preferred head leaves one at 8 bytes past 16, a head of one point may bring
// them all to 16, and only where none does are the stores cached.
template <std::size_t width, bool alignLoads>
void projectInBlocks(ProjectBlocks blocks, const Matrix4& rows, const Vec3* points,
                     const BatchOutput& out, std::size_t count, Stores stores) {
    const std::size_t preferred =
        alignLoads ? pointsToLineOfPoints(points)
                   : static_cast<std::size_t>(std::max(pointsToLineOfResults(out), 0));
    std::size_t head = preferred;
    bool streaming = stores == Stores::streaming;
    if (streaming && !resultsAt16Bytes(out, head)) {
        head = resultsAt16Bytes(out, 0) ? 0 : 1;
        streaming = resultsAt16Bytes(out, head);
        if (!streaming) head = preferred;
    }
    head = std::min(count, head);
    const std::size_t body = (count - head) / width * width;
    projectOneByOne(rows, points, out, 0, head);
    if (body > 0) blocks(rows, points + head, advanced(out, head), body, streaming);
    projectOneByOne(rows, points, out, head + body, count);
}

}  // namespace orbitview::detail
