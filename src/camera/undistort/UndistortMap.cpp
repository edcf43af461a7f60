/*
 * Fills undistortion maps for a lens camera, as double pairs or as OpenCV's two float maps. Both
 * entry points check the intrinsics and span sizes, then share one runner that resolves the camera
 * type, packs a job and splits the rows between threads. Each passes null for the other format's
 * buffers, and the row code picks the format by whether xy is null.
 */
#include <orbitview/camera/undistort/ImageMap.h>
#include <orbitview/camera/undistort/UndistortMap.h>
#include <orbitview/camera/undistort/detail/RunRows.h>
#include <orbitview/camera/undistort/detail/UndistortRows.h>

#include <cmath>
#include <cstddef>
#include <variant>

namespace orbitview {

namespace {

bool usable(const PinholeIntrinsics& k) {
    // The pixel loop divides by fx and fy, so zero is refused; the NaN pinhole that
    // undistortedPinhole gives on failure is refused too.
    return std::isfinite(k.fx) && std::isfinite(k.fy) && std::isfinite(k.cx) &&
           std::isfinite(k.cy) && std::isfinite(k.skew) && k.fx != 0.0 && k.fy != 0.0;
}

template <class Lens>
detail::UndistortJob<Lens> jobOf(const LensCamera<Lens>& camera, const PinholeIntrinsics& newK,
                                 std::int32_t width, double* xy, float* mapX, float* mapY) {
    return {&camera, newK, width, xy, mapX, mapY};
}

// The rows of the map through the widest build, split between the threads; false for a
// source without a lens.
bool runJob(const AnyCamera& source, const PinholeIntrinsics& newK, std::int32_t width,
            std::int32_t height, double* xy, float* mapX, float* mapY, unsigned threads) {
    return std::visit(
        [&]<class Source>(const Source& camera) {
            if constexpr (std::is_same_v<Source, Camera>) {
                return false;
            } else {
                const auto job = jobOf(camera, newK, width, xy, mapX, mapY);
                const detail::UndistortBuild& build = detail::selectedUndistort();
                // Parts cover separate rows, so the threads need no lock. With at least 8 rows
                // each, 20 rows on 4 threads run as two parts of 10.
                detail::runRows(
                    static_cast<std::size_t>(height), threadCount(threads), 8,
                    [&](std::size_t begin, std::size_t end) { build.run(job, begin, end); });
                return true;
            }
        },
        source);
}

bool sizesFit(const PinholeIntrinsics& newK, std::int32_t width, std::int32_t height,
              std::size_t values, std::size_t perPixel) {
    // The sign tests must come before the casts, which would turn a negative size into a huge one.
    // A 640 by 480 map of pairs needs 2 * 640 * 480 = 614400 values.
    return usable(newK) && width >= 0 && height >= 0 &&
           values == perPixel * static_cast<std::size_t>(width) * static_cast<std::size_t>(height);
}

}  // namespace

bool buildUndistortMap(const AnyCamera& source, const PinholeIntrinsics& newK, std::int32_t width,
                       std::int32_t height, std::span<double> xy, unsigned threads) {
    if (!sizesFit(newK, width, height, xy.size(), 2)) return false;
    return runJob(source, newK, width, height, xy.data(), nullptr, nullptr, threads);
}

bool buildUndistortOpenCVMaps(const AnyCamera& source, const PinholeIntrinsics& newK,
                              std::int32_t width, std::int32_t height, std::span<float> mapX,
                              std::span<float> mapY, unsigned threads) {
    if (mapX.size() != mapY.size() || !sizesFit(newK, width, height, mapX.size(), 1)) return false;
    return runJob(source, newK, width, height, nullptr, mapX.data(), mapY.data(), threads);
}

}  // namespace orbitview
