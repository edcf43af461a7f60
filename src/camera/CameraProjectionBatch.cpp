#include <orbitview/camera/Camera.h>
#include <orbitview/camera/detail/ProjectionBlocks.h>

#include <algorithm>

// Vectorising these loops changes no result: the vector instructions round
// every product, sum and quotient exactly as the scalar ones, the order of the
// operations is that of projectWithRows, and no build here may fuse a multiply
// with an add (contraction is off, and no build asks for FMA).

namespace orbitview::detail {

namespace {

// The baseline build: the compiler vectorises the loop for the baseline instruction set.
// It writes through the cache whatever stores are asked for.
template <bool writeDepth, bool writeZOverW, bool interleaved>
void projectRange(const Matrix4& rows, const Vec3* __restrict points, double* __restrict x,
                  double* __restrict y, double* __restrict depth, double* __restrict zOverW,
                  double* __restrict xy, std::size_t count) {
    // A local copy, so that the stores to the results cannot make the compiler reload the rows.
    const Matrix4 local = rows;
    for (std::size_t i = 0; i < count; ++i) {
        const ImagePoint p = projectWithRows(local, points[i]);
        if constexpr (interleaved) {
            xy[2 * i] = p.x;
            xy[2 * i + 1] = p.y;
        } else {
            x[i] = p.x;
            y[i] = p.y;
        }
        if constexpr (writeDepth) depth[i] = p.depth;
        if constexpr (writeZOverW) zOverW[i] = p.zOverW;
    }
}

// The baseline build, which the compiler vectorises for the baseline instruction set. It
// writes through the cache whatever stores are asked for.
template <bool writeDepth, bool writeZOverW, bool interleaved, bool /*streaming*/>
struct BaselineRange {
    static void run(const Matrix4& rows, const Vec3* points, const BatchOutput& out,
                    std::size_t count) {
        projectRange<writeDepth, writeZOverW, interleaved>(rows, points, out.x, out.y, out.depth,
                                                           out.zOverW, out.xy, count);
    }
};

}  // namespace

void projectBatchBaseline(const Matrix4& rows, const Vec3* points, const BatchOutput& out,
                          std::size_t count, Stores /*stores*/) {
    projectFields<BaselineRange>(rows, points, out, count, false);
}

// The widest build, whatever the stores: its streaming stores are 16 bytes
// wide, so its blocks still start at a line of the points, and its wider
// divisions pay in memory too.
ProjectBatch selectedProjectBatch(Stores /*stores*/) {
    static const ProjectBatch avx2OrBaseline =
        processorHasAvx2() ? projectBatchAvx2 : projectBatchBaseline;
    static const ProjectBatch widest = processorHasAvx512() ? projectBatchAvx512 : avx2OrBaseline;
    return widest;
}

void projectPixelsBaseline(const Matrix4& rows, const Vec3* points, double* depth,
                           std::int32_t* pixel, std::size_t count, std::int32_t width,
                           std::int32_t height) {
    const Matrix4 local = rows;
    for (std::size_t i = 0; i < count; ++i) {
        const ImagePoint p = projectWithRows(local, points[i]);
        depth[i] = p.depth;
        pixel[i] = pixelOf(p.x, p.y, p.depth, width, height);
    }
}

ProjectPixels selectedProjectPixels() {
    static const ProjectPixels widest = processorHasAvx512() ? projectPixelsAvx512
                                        : processorHasAvx2() ? projectPixelsAvx2
                                                             : projectPixelsBaseline;
    return widest;
}

}  // namespace orbitview::detail

namespace orbitview {

namespace {

double* dataOrNull(std::span<double> field) { return field.empty() ? nullptr : field.data(); }

void projectBatch(const Matrix4& worldToImage, const Vec3* points,
                  const detail::BatchOutput& fields, std::size_t count) {
    const detail::Stores stores =
        count >= detail::streamingFromPoints ? detail::Stores::streaming : detail::Stores::cached;
    detail::selectedProjectBatch(stores)(worldToImage, points, fields, count, stores);
}

}  // namespace

void Camera::project(std::span<const Vec3> points, const ImagePoints& out) const {
    std::size_t count = std::min({points.size(), out.x.size(), out.y.size()});
    if (!out.depth.empty()) count = std::min(count, out.depth.size());
    if (!out.zOverW.empty()) count = std::min(count, out.zOverW.size());
    projectBatch(worldToImage, points.data(),
                 {out.x.data(), out.y.data(), dataOrNull(out.depth), dataOrNull(out.zOverW)},
                 count);
}

void Camera::project(std::span<const Vec3> points, const InterleavedImagePoints& out) const {
    std::size_t count = std::min(points.size(), out.xy.size() / 2);
    if (!out.depth.empty()) count = std::min(count, out.depth.size());
    if (!out.zOverW.empty()) count = std::min(count, out.zOverW.size());
    projectBatch(worldToImage, points.data(),
                 {nullptr, nullptr, dataOrNull(out.depth), dataOrNull(out.zOverW), out.xy.data()},
                 count);
}

}  // namespace orbitview
