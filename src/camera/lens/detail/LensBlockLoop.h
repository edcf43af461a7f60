#pragma once

#include <orbitview/camera/lens/LensCamera.h>
#include <orbitview/camera/lens/detail/LensBatch.h>
#include <orbitview/camera/lens/detail/LensBlocks.h>
#include <orbitview/camera/lens/detail/LensForward.h>

#include <cstddef>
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
    // (six spill, two leave the chains' latency showing) and six AVX2 ones.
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

    // A lens whose forward map comes in two parts takes the first for a chunk of points, then
    // the rest: two chains of dependent square roots and divisions, each short enough that the
    // processor overlaps many of them, where one long chain per point leaves it waiting. The
    // camera-frame points and the value carried wait in L1 in between, exactly as they were.
    // Measured fastest (docs/performance.md): the first part one AVX-512 vector at a time and
    // the rest three side by side; on AVX2 two and six.
    static constexpr std::size_t chunk = 24 * Isa::width;
    using First = Blocks<Isa, Isa::width == 4 ? 2 : 1>;
    using Rest = Blocks<Isa, Isa::width == 4 ? 6 : 3>;

    template <class Terms>
    static ORBITVIEW_INSTRUCTION_SET void chunkInTwoParts(const LensView<Terms>& view,
                                                          const Vec3* points, double* x,
                                                          double* y) {
        alignas(64) double cx[chunk], cy[chunk], cz[chunk], carried[chunk];
        for (std::size_t j = 0; j < chunk; j += First::width) {
            typename First::V px, py, pz, a, b, c;
            First::load(&points[j].x, px, py, pz);
            cameraFrame<First>(view, px, py, pz, a, b, c);
            First::template store<false>(cx + j, a);
            First::template store<false>(cy + j, b);
            First::template store<false>(cz + j, c);
            First::template store<false>(
                carried + j,
                Terms::template forwardFirst<LensFunctions<First>>(view.lens, a, b, c));
        }
        for (std::size_t j = 0; j < chunk; j += Rest::width) {
            typename Rest::V xd, yd, ix, iy;
            Terms::template forwardRest<LensFunctions<Rest>>(
                view.lens, Rest::loadValues(cx + j), Rest::loadValues(cy + j),
                Rest::loadValues(cz + j), Rest::loadValues(carried + j), xd, yd);
            imageOf<Rest>(view.k, xd, yd, ix, iy);
            Rest::template store<false>(x + j, ix);
            Rest::template store<false>(y + j, iy);
        }
    }

    template <class Terms>
    static ORBITVIEW_INSTRUCTION_SET void loop(const LensView<Terms>& view, const Vec3* points,
                                               double* x, double* y, std::size_t count) {
        std::size_t i = 0;
        if constexpr (TwoPartForward<Terms>) {
            for (; i + chunk <= count; i += chunk) chunkInTwoParts(view, points + i, x + i, y + i);
        }
        for (; i + Wide::width <= count; i += Wide::width) {
            step<Wide>(view, points + i, x + i, y + i);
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

    // Without the rational factor, whether k3 is zero matters too (see distortWithoutTilt).
    template <bool prism>
    static ORBITVIEW_INSTRUCTION_SET void untiltedPolynomial(const LensView<DistortionTerms>& view,
                                                             const Vec3* points, double* x,
                                                             double* y, std::size_t count) {
        if (view.lens.c.k3 != 0.0) {
            untilted<false, prism, true>(view, points, x, y, count);
        } else {
            untilted<false, prism, false>(view, points, x, y, count);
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
                if (rational && prism) {
                    untilted<true, true>(view, points, x, y, count);
                } else if (rational) {
                    untilted<true, false>(view, points, x, y, count);
                } else if (prism) {
                    untiltedPolynomial<true>(view, points, x, y, count);
                } else {
                    untiltedPolynomial<false>(view, points, x, y, count);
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
