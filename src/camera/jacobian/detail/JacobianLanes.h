#pragma once

#include <orbitview/camera/jacobian/detail/JacobianKernel.h>

#include <cstddef>
#include <limits>

// The Jacobians of a block of Isa::width points whose lens runs its dual forward in lanes
// (forwardInLanes): the camera-frame points, the undistorted camera's depth and zOverW and, for
// a lens that says so in lanes, whether it sees them, each as the single-point kernel takes
// them; the dual forward once for the block; then each point's result as the single-point
// kernel makes it. Each lane gets exactly the operations of its point alone.
namespace orbitview::detail {
namespace {

// rows 0..2 of m times (x, y, z) plus column 3, summed from the left, as cameraPointOf and
// projectWithRows do.
template <class Isa>
ORBITVIEW_LENS_INLINE typename Isa::V rowTimes(const double* m, typename Isa::V x,
                                               typename Isa::V y, typename Isa::V z) {
    return ((m[0] * x + m[1] * y) + m[2] * z) + m[3];
}

template <class Isa, class Lens>
ORBITVIEW_LENS_INLINE void lensJacobianLanes(const LensJacobianView<Lens>& view, const Vec3* world,
                                             PixelJacobians* out) {
    constexpr int n = dualWidth<Lens>;
    constexpr std::size_t width = Isa::width;
    using T = typename Isa::V;
    T wx, wy, wz;
    Isa::load(&world[0].x, wx, wy, wz);
    const Matrix3& r = view.pose.rotation;
    const Vec3& t = view.pose.translation;
    const double rows[3][4] = {
        {r[0], r[1], r[2], t.x}, {r[3], r[4], r[5], t.y}, {r[6], r[7], r[8], t.z}};
    const T px = rowTimes<Isa>(rows[0], wx, wy, wz), py = rowTimes<Isa>(rows[1], wx, wy, wz),
            pz = rowTimes<Isa>(rows[2], wx, wy, wz);
    const double* m = view.camera->undistortedCamera().worldToImage.elements;
    const T zh = rowTimes<Isa>(m + 8, wx, wy, wz), wh = rowTimes<Isa>(m + 12, wx, wy, wz);
    const T depth = canonical<Isa>(wh), zOverW = canonical<Isa>(zh / wh);
    const auto axis = (px == 0.0) & (py == 0.0);
    Dual<n, Isa> x = variable<n, Isa>(px, 0);
    const Dual<n, Isa> y = variable<n, Isa>(py, 1), z = variable<n, Isa>(pz, 2);
    if constexpr (singularOnAxis<Lens>) {
        // As the single-point kernel moves a point on the axis.
        x.v = choose<Isa>(axis, Isa::abs(pz) * 0x1p-200, px);
    }
    Dual<n, Isa> dx, dy;
    DualLens<Lens>::template forward<Isa>(view.terms, x, y, z, dx, dy);
    const auto& lens = view.camera->lens();
    bool seen[width];
    if constexpr (requires { DualLens<Lens>::template sees<Isa>(lens, px, py, pz); }) {
        const auto mask = DualLens<Lens>::template sees<Isa>(lens, px, py, pz);
        for (std::size_t i = 0; i < width; ++i) seen[i] = mask[i] != 0;
    } else {
        for (std::size_t i = 0; i < width; ++i) seen[i] = lens.inView(Vec3(px[i], py[i], pz[i]));
    }
    ChainedRows<Isa, n> chained;
    chainRows(view.pose, wx, wy, wz, dx, dy, chained);
    for (std::size_t i = 0; i < width; ++i) {
        if (!seen[i]) {
            lensOutOfView(view, world[i], out[i]);
            continue;
        }
        const bool onAxis = singularOnAxis<Lens> && axis[i] != 0;
        const double xd = onAxis ? 0.0 : dx.v[i], yd = onAxis ? 0.0 : dy.v[i];
        lensPixel(view, world[i], onAxis, depth[i], zOverW[i], xd, yd, out[i]);
        ChainedRows<ScalarMath, n> one;
        for (int row = 0; row < 2; ++row) {
            for (int j = 0; j < 3; ++j) one.dPoint[row][j] = chained.dPoint[row][j][i];
            for (int j = 0; j < 6; ++j) one.dPose[row][j] = chained.dPose[row][j][i];
            for (int j = 0; j < n - 3; ++j) one.dLens[row][j] = chained.dLens[row][j][i];
        }
        writeRows(one, xd, yd, out[i]);
    }
}

}  // namespace
}  // namespace orbitview::detail
