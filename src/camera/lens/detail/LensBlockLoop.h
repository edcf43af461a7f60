#pragma once

#include <orbitview/camera/lens/LensCamera.h>
#include <orbitview/camera/lens/detail/LensBatch.h>
#include <orbitview/camera/lens/detail/LensForward.h>

#include <cstddef>

// The batch projection of a lens camera over the primitives of an instruction set (see
// LensMath.h for what they offer, and ProjectionBlockLoop.h for width, load and store): whole
// blocks of points in vectors, the rest one by one, all through lensImage.
namespace orbitview::detail {
namespace {

template <class Isa>
struct LensBlockLoop {
    template <class Lens>
    static ORBITVIEW_INSTRUCTION_SET void run(const LensCamera<Lens>& camera, const Vec3* points,
                                              double* x, double* y, std::size_t count) {
        using V = typename Isa::V;
        const auto view = viewOf(camera.pinhole(), camera.lens());
        std::size_t i = 0;
        // Two blocks at a time: each is a long chain (square root, divisions, polynomials),
        // and two independent ones let the divider work on one while the other computes.
        for (; i + 2 * Isa::width <= count; i += 2 * Isa::width) {
            V px, py, pz, ix, iy, qx, qy, qz, jx, jy;
            Isa::load(&points[i].x, px, py, pz);
            Isa::load(&points[i + Isa::width].x, qx, qy, qz);
            lensImage<Isa>(view, px, py, pz, ix, iy);
            lensImage<Isa>(view, qx, qy, qz, jx, jy);
            Isa::template store<false>(x + i, ix);
            Isa::template store<false>(y + i, iy);
            Isa::template store<false>(x + i + Isa::width, jx);
            Isa::template store<false>(y + i + Isa::width, jy);
        }
        for (; i + Isa::width <= count; i += Isa::width) {
            V px, py, pz, ix, iy;
            Isa::load(&points[i].x, px, py, pz);
            lensImage<Isa>(view, px, py, pz, ix, iy);
            Isa::template store<false>(x + i, ix);
            Isa::template store<false>(y + i, iy);
        }
        for (; i < count; ++i) {
            lensImage<ScalarMath>(view, points[i].x, points[i].y, points[i].z, x[i], y[i]);
        }
    }

#define ORBITVIEW_LENS_BUILD(Lens, LensCameraType) run<Lens>,
    static constexpr LensBatchBuild build{ORBITVIEW_FOR_EACH_LENS(ORBITVIEW_LENS_BUILD)};
#undef ORBITVIEW_LENS_BUILD
};

}  // namespace
}  // namespace orbitview::detail
