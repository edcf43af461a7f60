#include <algorithm>
#include <cstring>

#include "camera/Camera.h"
#include "camera/ProjectionKernels.h"

// Vectorising this loop changes no result: the vector instructions round every
// product, sum and quotient exactly as the scalar ones, the order of the
// operations is that of projectWithRows, and no build here may fuse a multiply
// with an add (AVX2 is asked for without FMA, and contraction is off).

namespace orbitview::detail {

namespace {

[[gnu::always_inline]] inline void projectRange(const ProjectionRows& rows,
                                                const Vec3* __restrict points,
                                                ImagePoint* __restrict out, std::size_t count) {
    const ProjectionRows local = rows;
    for (std::size_t i = 0; i < count; ++i) {
        out[i] = projectWithRows(local, points[i]);
    }
}

}  // namespace

void projectBatchBaseline(const ProjectionRows& rows, const Vec3* points, ImagePoint* out,
                          std::size_t count) {
    projectRange(rows, points, out, count);
}

#if defined(__x86_64__) || defined(__i386__)

namespace {

__attribute__((target("avx2"))) void projectBatchAvx2Build(const ProjectionRows& rows,
                                                           const Vec3* points, ImagePoint* out,
                                                           std::size_t count) {
    projectRange(rows, points, out, count);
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

void Camera::project(std::span<const Vec3> points, std::span<ImagePoint> out) const {
    detail::ProjectionRows rows;
    std::memcpy(rows.m, worldToImage.elements, sizeof rows.m);
    const std::size_t count = std::min(points.size(), out.size());
    detail::selectedProjectBatch()(rows, points.data(), out.data(), count);
}

}  // namespace orbitview
