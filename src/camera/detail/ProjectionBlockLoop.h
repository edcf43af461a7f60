#pragma once

#include <orbitview/camera/detail/ProjectionBlocks.h>

#include <cstddef>
#include <cstdint>

// The vector builds of the batch projection, written once over the primitives of an
// instruction set. A build includes this header after naming its target:
//
//   #define ORBITVIEW_INSTRUCTION_SET __attribute__((target("avx2")))
//
// and supplies a struct of primitives, each always inlined and carrying that target:
// Vector, width (points per block), alignLoads (whether its loads are wider than 16 bytes),
// broadcast, load (the x, y and z of width points), add, mul, div, anyNaN (of either
// argument), canonical (NaN lanes made the positive quiet NaN), store<streaming>,
// storePairs<streaming> (x and y interleaved: x0 y0 x1 y1 ...), storePixels (as pixelOf) and
// fence.
// The operations are those of projectWithRows, in its order, so every build gives its bits.
#ifndef ORBITVIEW_INSTRUCTION_SET
#error "name the instruction set of the build before including ProjectionBlockLoop.h"
#endif

namespace orbitview::detail {

template <class Isa>
struct BlockLoop {
    using Vector = typename Isa::Vector;

    static ORBITVIEW_INSTRUCTION_SET Vector row(const Vector* m, Vector x, Vector y, Vector z) {
        return Isa::add(Isa::add(Isa::add(Isa::mul(m[0], x), Isa::mul(m[1], y)), Isa::mul(m[2], z)),
                        m[3]);
    }

    template <bool writeDepth, bool writeZOverW, bool interleaved, bool streaming>
    struct Fields {
        static ORBITVIEW_INSTRUCTION_SET void run(const Matrix4& rows, const Vec3* points,
                                                  const BatchOutput& output, std::size_t count) {
            Vector m[16];
            for (int i = 0; i < 16; ++i) m[i] = Isa::broadcast(rows.elements[i]);
            // Vector stores may alias anything, so the pointers are copied where they cannot.
            const BatchOutput out = output;
            const double* p = &points[0].x;
            for (std::size_t i = 0; i < count; i += Isa::width, p += 3 * Isa::width) {
                Vector px, py, pz;
                Isa::load(p, px, py, pz);
                Vector depth = row(m + 12, px, py, pz);
                Vector x = Isa::div(row(m, px, py, pz), depth);
                Vector y = Isa::div(row(m + 4, px, py, pz), depth);
                Vector zOverW = writeZOverW ? Isa::div(row(m + 8, px, py, pz), depth) : x;
                // A NaN depth makes x NaN too, so x, y and zOverW tell whether any value is NaN.
                if (Isa::anyNaN(x, y) || (writeZOverW && Isa::anyNaN(zOverW, zOverW)))
                    [[unlikely]] {
                    x = Isa::canonical(x);
                    y = Isa::canonical(y);
                    depth = Isa::canonical(depth);
                    zOverW = Isa::canonical(zOverW);
                }
                if constexpr (interleaved) {
                    Isa::template storePairs<streaming>(out.xy + 2 * i, x, y);
                } else {
                    Isa::template store<streaming>(out.x + i, x);
                    Isa::template store<streaming>(out.y + i, y);
                }
                if constexpr (writeDepth) Isa::template store<streaming>(out.depth + i, depth);
                if constexpr (writeZOverW) Isa::template store<streaming>(out.zOverW + i, zOverW);
            }
            if constexpr (streaming) Isa::fence();
        }
    };

    // The depth of every point and the pixel it falls in, its x and y kept in registers. No
    // head: starting the blocks at a line of the points measured no faster in the rasteriser.
    static ORBITVIEW_INSTRUCTION_SET void pixels(const Matrix4& rows, const Vec3* points,
                                                 double* depth, std::int32_t* pixel,
                                                 std::size_t count, std::int32_t width,
                                                 std::int32_t height) {
        Vector m[16];
        for (int i = 0; i < 16; ++i) m[i] = Isa::broadcast(rows.elements[i]);
        const Vector w = Isa::broadcast(width);
        const Vector h = Isa::broadcast(height);
        double* const depthTo = depth;
        std::int32_t* const pixelTo = pixel;
        const double* p = &points[0].x;
        const std::size_t body = count / Isa::width * Isa::width;
        for (std::size_t i = 0; i < body; i += Isa::width, p += 3 * Isa::width) {
            Vector px, py, pz;
            Isa::load(p, px, py, pz);
            Vector d = row(m + 12, px, py, pz);
            const Vector x = Isa::div(row(m, px, py, pz), d);
            const Vector y = Isa::div(row(m + 4, px, py, pz), d);
            // Of the values stored only the depth may be a NaN.
            if (Isa::anyNaN(d, d)) [[unlikely]]
                d = Isa::canonical(d);
            Isa::template store<false>(depthTo + i, d);
            Isa::storePixels(pixelTo + i, x, y, d, w, h);
        }
        for (std::size_t i = body; i < count; ++i) {
            const ImagePoint q = projectWithRows(rows, points[i]);
            depthTo[i] = q.depth;
            pixelTo[i] = pixelOf(q.x, q.y, q.depth, width, height);
        }
    }

    static void project(const Matrix4& rows, const Vec3* points, const BatchOutput& out,
                        std::size_t count, Stores stores) {
        projectInBlocks<Isa::width, Isa::alignLoads>(projectFields<Fields>, rows, points, out,
                                                     count, stores);
    }
};

}  // namespace orbitview::detail
