#pragma once

#include <orbitview/camera/lens/LensCamera.h>
#include <orbitview/camera/lens/detail/LensBatch.h>
#include <orbitview/camera/lens/detail/LensBlocks.h>
#include <orbitview/camera/lens/detail/LensForward.h>

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <type_traits>

// The batch projection of a lens camera over the primitives of an instruction set (see
// LensMath.h for what they offer, and ProjectionBlockLoop.h for width, load and store): whole
// blocks of points in vectors, the rest one by one, all through lensImage.
namespace orbitview::detail {
namespace {

template <class Isa>
struct LensBlockLoop {
    // Each block is one long chain (square roots, divisions, polynomials); this many side by
    // side, interleaved operation by operation (LensBlocks.h), keep the divider and the
    // multipliers busy at once. Measured fastest (docs/performance.md): four AVX-512 vectors
    // (six spill, two leave the chains' latency showing) and six AVX2 ones. Where the batch
    // takes chunks (chunkInTwoPasses below), their second pass has these blocks, and the blocks
    // run on their own only where it does not.
    static constexpr std::size_t blocksInFlight = Isa::width == 4 ? 6 : 4;
    using Wide = Blocks<Isa, blocksInFlight>;

    template <class M, class Lens>
    static ORBITVIEW_LENS_INLINE void step(const LensView<Lens>& view, const Vec3* points,
                                           double* x, double* y) {
        typename M::V px, py, pz, ix, iy;
        M::load(&points->x, px, py, pz);
        lensImage<M>(view, px, py, pz, ix, iy);
        M::template store<false>(x, ix);
        M::template store<false>(y, iy);
    }

    // A chunk of points is taken in two passes: the camera-frame points first, one short chain
    // each, then the lens and K over them, with this many blocks side by side. A lens whose
    // forward map comes in two parts (TwoPartForward) takes its first part in the first pass:
    // two chains of dependent square roots and divisions, each short enough that the processor
    // overlaps many of them, where one long chain per point leaves it waiting. What the first
    // pass gives waits in L1, exactly as it was. Measured fastest (docs/performance.md): the
    // first pass one AVX-512 vector at a time, the second four (three after a first part); on
    // AVX2 two and six, and only for a lens in two parts (the others lose a few percent there).
    static constexpr std::size_t chunk = 24 * Isa::width;
    using First = Blocks<Isa, Isa::width == 4 ? 2 : 1>;
    template <class Terms>
    using Rest =
        std::conditional_t<TwoPartForward<Terms>, Blocks<Isa, Isa::width == 4 ? 6 : 3>, Wide>;

    template <class Terms>
    static ORBITVIEW_INSTRUCTION_SET void chunkInTwoPasses(const LensView<Terms>& view,
                                                           const Vec3* points, double* x,
                                                           double* y) {
        constexpr bool twoParts = TwoPartForward<Terms>;
        alignas(64) double cx[chunk], cy[chunk], cz[chunk], carried[twoParts ? chunk : 1];
        for (std::size_t j = 0; j < chunk; j += First::width) {
            typename First::V px, py, pz, a, b, c;
            First::load(&points[j].x, px, py, pz);
            cameraFrame<First>(view, px, py, pz, a, b, c);
            First::template store<false>(cx + j, a);
            First::template store<false>(cy + j, b);
            First::template store<false>(cz + j, c);
            if constexpr (twoParts) {
                First::template store<false>(
                    carried + j,
                    Terms::template forwardFirst<LensFunctions<First>>(view.lens, a, b, c));
            }
        }
        using R = Rest<Terms>;
        for (std::size_t j = 0; j < chunk; j += R::width) {
            typename R::V xd, yd, ix, iy;
            const typename R::V a = R::loadValues(cx + j), b = R::loadValues(cy + j),
                                c = R::loadValues(cz + j);
            if constexpr (twoParts) {
                Terms::template forwardRest<LensFunctions<R>>(view.lens, a, b, c,
                                                              R::loadValues(carried + j), xd, yd);
            } else {
                lensProject<R>(view.lens, a, b, c, xd, yd);
            }
            imageOf<R>(view.k, xd, yd, ix, iy);
            R::template store<false>(x + j, ix);
            R::template store<false>(y + j, iy);
        }
    }

    // How many points to take one at a time first so that every vector's load of points is
    // whole: Isa::width points are 3 * Isa::width doubles, so once the first vector is on a
    // boundary of its size every later one is, and some start within Isa::width points is (the
    // points being 8-byte aligned). Split loads had cost up to 11% of the forward (measured,
    // docs/performance.md).
    static std::size_t alignedStart(const Vec3* points, std::size_t count) {
        constexpr std::uintptr_t vectorBytes = Isa::width * sizeof(double);
        for (std::size_t head = 0; head < Isa::width && head < count; ++head) {
            if (reinterpret_cast<std::uintptr_t>(points + head) % vectorBytes == 0) return head;
        }
        return 0;
    }

    template <class Terms>
    static ORBITVIEW_INSTRUCTION_SET void loop(const LensView<Terms>& view, const Vec3* points,
                                               double* x, double* y, std::size_t count) {
        std::size_t i = 0;
        for (const std::size_t head = alignedStart(points, count); i < head; ++i) {
            lensImage<ScalarMath>(view, points[i].x, points[i].y, points[i].z, x[i], y[i]);
        }
        if constexpr (TwoPartForward<Terms> || Isa::width == 8) {
            for (; i + chunk <= count; i += chunk) chunkInTwoPasses(view, points + i, x + i, y + i);
            // At least half a chunk left goes through the same passes on a copy padded with its
            // last point, rather than through a second copy of the lens in blocks.
            if (const std::size_t left = count - i; left >= chunk / 2) {
                alignas(64) Vec3 padded[chunk];
                alignas(64) double px[chunk], py[chunk];
                std::copy(points + i, points + count, padded);
                std::fill(padded + left, padded + chunk, points[count - 1]);
                chunkInTwoPasses(view, padded, px, py);
                std::copy(px, px + left, x + i);
                std::copy(py, py + left, y + i);
                i = count;
            }
        } else {
            for (; i + Wide::width <= count; i += Wide::width) {
                step<Wide>(view, points + i, x + i, y + i);
            }
        }
        for (; i + Isa::width <= count; i += Isa::width) {
            step<Isa>(view, points + i, x + i, y + i);
        }
        for (; i < count; ++i) {
            lensImage<ScalarMath>(view, points[i].x, points[i].y, points[i].z, x[i], y[i]);
        }
    }

    template <bool rational, bool prism, bool cubic = true>
    static ORBITVIEW_INSTRUCTION_SET void untilted(const LensView<DistortionTerms>& view,
                                                   const Vec3* points, double* x, double* y,
                                                   std::size_t count) {
        const LensView<UntiltedDistortionTerms<rational, prism, cubic>> terms{
            view.rotation, view.translation, view.k, {view.lens.c}};
        loop(terms, points, x, y, count);
    }

    // Without the rational factor or the prism, whether k3 is zero matters too (see
    // distortWithoutTilt). A prism without the rational factor, which is rare, takes both.
    static ORBITVIEW_INSTRUCTION_SET void untiltedPolynomial(const LensView<DistortionTerms>& view,
                                                             const Vec3* points, double* x,
                                                             double* y, std::size_t count) {
        if (view.lens.c.k3 != 0.0) {
            untilted<false, false, true>(view, points, x, y, count);
        } else {
            untilted<false, false, false>(view, points, x, y, count);
        }
    }

    template <class Lens>
    static ORBITVIEW_INSTRUCTION_SET void run(const LensCamera<Lens>& camera, const Vec3* points,
                                              double* x, double* y, std::size_t count) {
        const auto view = viewOf(camera.pinhole(), camera.lens());
        if constexpr (std::is_same_v<Lens, Distortion>) {
            // The tilt and the terms that are zero looked at once, rather than in every step.
            if (!view.lens.tilted) {
                const DistortionCoefficients& c = view.lens.c;
                const bool rational = c.k4 != 0.0 || c.k5 != 0.0 || c.k6 != 0.0;
                const bool prism = c.s1 != 0.0 || c.s2 != 0.0 || c.s3 != 0.0 || c.s4 != 0.0;
                if (prism) {
                    untilted<true, true>(view, points, x, y, count);
                } else if (rational) {
                    untilted<true, false>(view, points, x, y, count);
                } else {
                    untiltedPolynomial(view, points, x, y, count);
                }
                return;
            }
        }
        loop(view, points, x, y, count);
    }

#define ORBITVIEW_LENS_BUILD(Lens, LensCameraType) run<Lens>,
    static constexpr LensBatchBuild build{ORBITVIEW_FOR_EACH_LENS(ORBITVIEW_LENS_BUILD)};
#undef ORBITVIEW_LENS_BUILD
};

}  // namespace
}  // namespace orbitview::detail
