#pragma once

#include <orbitview/camera/ProjectionKernels.h>

#include <algorithm>
#include <cstdint>

// What the vector builds of the batch projection share: they project whole
// blocks of points, and the points before the first block and after the last
// go through the single-point arithmetic.
namespace orbitview::detail {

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

// Where the arrays share their offset in the cache line, the blocks start at
// a line, so that no vector store straddles two lines; streaming stores
// require it, and are given up where the arrays do not share it.
template <std::size_t width>
void projectInBlocks(ProjectBlocks blocks, const Matrix4& rows, const Vec3* points,
                     const BatchOutput& out, std::size_t count, Stores stores) {
    const int lineOffset = sharedLineOffset(out);
    const std::size_t head =
        lineOffset <= 0
            ? 0
            : std::min(count, static_cast<std::size_t>(64 - lineOffset) / sizeof(double));
    const std::size_t body = (count - head) / width * width;
    projectOneByOne(rows, points, out, 0, head);
    if (body > 0) {
        blocks(rows, points + head, advanced(out, head), body,
               stores == Stores::streaming && lineOffset >= 0);
    }
    projectOneByOne(rows, points, out, head + body, count);
}

}  // namespace orbitview::detail
