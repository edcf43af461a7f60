#include <orbitview/camera/Camera.h>
#include <orbitview/camera/ProjectionKernels.h>

#include <algorithm>

// Vectorising these loops changes no result: the vector instructions round
// every product, sum and quotient exactly as the scalar ones, the order of the
// operations is that of projectWithRows, and no build here may fuse a multiply
// with an add (AVX2 is asked for without FMA, and contraction is off).

namespace orbitview::detail {

namespace {

// One loop per choice of fields, so that no test is left inside the loop to
// stop the compiler vectorising it.
template <bool writeDepth, bool writeZOverW>
[[gnu::always_inline]] inline void projectRange(const Matrix4& rows, const Vec3* __restrict points,
                                                double* __restrict x, double* __restrict y,
                                                double* __restrict depth, double* __restrict zOverW,
                                                std::size_t count) {
    // A local copy, so that the stores to the results cannot make the compiler reload the rows.
    const Matrix4 local = rows;
    for (std::size_t i = 0; i < count; ++i) {
        const ImagePoint p = projectWithRows(local, points[i]);
        x[i] = p.x;
        y[i] = p.y;
        if constexpr (writeDepth) depth[i] = p.depth;
        if constexpr (writeZOverW) zOverW[i] = p.zOverW;
    }
}

[[gnu::always_inline]] inline void projectFields(const Matrix4& rows, const Vec3* points, double* x,
                                                 double* y, double* depth, double* zOverW,
                                                 std::size_t count) {
    if (depth != nullptr && zOverW != nullptr) {
        projectRange<true, true>(rows, points, x, y, depth, zOverW, count);
    } else if (depth != nullptr) {
        projectRange<true, false>(rows, points, x, y, depth, zOverW, count);
    } else if (zOverW != nullptr) {
        projectRange<false, true>(rows, points, x, y, depth, zOverW, count);
    } else {
        projectRange<false, false>(rows, points, x, y, depth, zOverW, count);
    }
}

}  // namespace

void projectBatchBaseline(const Matrix4& rows, const Vec3* points, double* x, double* y,
                          double* depth, double* zOverW, std::size_t count) {
    projectFields(rows, points, x, y, depth, zOverW, count);
}

#if defined(__x86_64__) || defined(__i386__)

namespace {

__attribute__((target("avx2"))) void projectBatchAvx2Build(const Matrix4& rows, const Vec3* points,
                                                           double* x, double* y, double* depth,
                                                           double* zOverW, std::size_t count) {
    projectFields(rows, points, x, y, depth, zOverW, count);
}

}  // namespace

const ProjectBatch projectBatchAvx2 = projectBatchAvx2Build;

bool processorHasAvx2() {
    __builtin_cpu_init();
    return __builtin_cpu_supports("avx2");
}

#else

const ProjectBatch projectBatchAvx2 = nullptr;

bool processorHasAvx2() { return false; }

#endif

ProjectBatch selectedProjectBatch() {
    static const ProjectBatch selected =
        processorHasAvx2() ? projectBatchAvx2 : projectBatchBaseline;
    return selected;
}

}  // namespace orbitview::detail

namespace orbitview {

void Camera::project(std::span<const Vec3> points, const ImagePoints& out) const {
    std::size_t count = std::min({points.size(), out.x.size(), out.y.size()});
    if (!out.depth.empty()) count = std::min(count, out.depth.size());
    if (!out.zOverW.empty()) count = std::min(count, out.zOverW.size());
    detail::selectedProjectBatch()(worldToImage, points.data(), out.x.data(), out.y.data(),
                                   out.depth.empty() ? nullptr : out.depth.data(),
                                   out.zOverW.empty() ? nullptr : out.zOverW.data(), count);
}

}  // namespace orbitview
