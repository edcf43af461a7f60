#pragma once

#include <orbitview/camera/jacobian/detail/JacobianKernel.h>

#include <cstddef>

// The Jacobians of a block of Isa::width points whose lens runs its dual forward in lanes
// (forwardInLanes): the camera-frame points as the single-point kernel takes them, the dual
// forward once for the block, each lane exactly the operations of its point alone, then each
// point's result as the single-point kernel makes it.
namespace orbitview::detail {
namespace {

template <class Isa, class Lens>
ORBITVIEW_LENS_INLINE void lensJacobianLanes(const LensJacobianView<Lens>& view, const Vec3* world,
                                             PixelJacobians* out) {
    constexpr int n = dualWidth<Lens>;
    constexpr std::size_t width = Isa::width;
    using T = typename Isa::V;
    double px[width], py[width], pz[width];
    bool seen[width];
    for (std::size_t i = 0; i < width; ++i) {
        seen[i] = view.camera->inView(world[i]);
        const Vec3 p = cameraPointOf(view.pose, world[i]);
        px[i] = p.x;
        py[i] = p.y;
        pz[i] = p.z;
    }
    const T zx = Isa::loadValues(px), zy = Isa::loadValues(py), zz = Isa::loadValues(pz);
    Dual<n, Isa> x = variable<n, Isa>(zx, 0);
    const Dual<n, Isa> y = variable<n, Isa>(zy, 1), z = variable<n, Isa>(zz, 2);
    if constexpr (singularOnAxis<Lens>) {
        // As the single-point kernel moves a point on the axis.
        x.v = choose<Isa>((zx == 0.0) & (zy == 0.0), Isa::abs(zz) * 0x1p-200, zx);
    }
    Dual<n, Isa> dx, dy;
    DualLens<Lens>::template forward<Isa>(view.terms, x, y, z, dx, dy);
    for (std::size_t i = 0; i < width; ++i) {
        if (!seen[i]) {
            lensOutOfView(view, world[i], out[i]);
            continue;
        }
        Dual<n> ax, ay;
        ax.v = dx.v[i];
        ay.v = dy.v[i];
        for (int j = 0; j < n; ++j) {
            ax.d[j] = dx.d[j][i];
            ay.d[j] = dy.d[j][i];
        }
        const bool onAxis = singularOnAxis<Lens> && px[i] == 0.0 && py[i] == 0.0;
        lensResult(view, world[i], onAxis, ax, ay, out[i]);
    }
}

}  // namespace
}  // namespace orbitview::detail
