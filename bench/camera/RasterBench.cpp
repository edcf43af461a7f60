// Depth and index images of a point cloud: rasterise against the loop a user writes around
// the batch projection (project every point into arrays, then a z-buffer over them), with
// and without the visibility flags, from one and two threads.
#include <benchmark/benchmark.h>
#include <orbitview/camera/Camera.h>
#include <orbitview/camera/raster/Rasterise.h>

#include <cstdint>
#include <limits>
#include <map>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include "BenchmarkSize.h"

namespace orbitview::bench {

namespace {

// The VGA image most depth sensors give, 60 degrees across, looking at the cloud from 8 units.
Camera rasterCamera() {
    Camera camera(Vec3(0.3, 0.2, 8), Vec3(0, 0, 0), Vec3(0, 1, 0));
    camera.setFieldOfViewFlipped(640, 480, 60.0);
    return camera;
}

// Random points in a cube of side 4 around the look-at point, in random order: every point
// in view, a few per pixel, and no two consecutive points near each other in the image.
const std::vector<Vec3>& cloud(std::size_t count) {
    static std::map<std::size_t, std::vector<Vec3>> clouds;
    std::vector<Vec3>& points = clouds[count];
    if (points.empty()) {
        std::mt19937_64 random(count);
        std::uniform_real_distribution<double> coordinate(-2.0, 2.0);
        points.reserve(count);
        for (std::size_t i = 0; i < count; ++i) {
            const double x = coordinate(random);
            const double y = coordinate(random);
            const double z = coordinate(random);
            points.emplace_back(x, y, z);
        }
    }
    return points;
}

struct Images {
    explicit Images(const Camera& camera, std::size_t points)
        : depth(static_cast<std::size_t>(camera.width) * static_cast<std::size_t>(camera.height)),
          index(depth.size()),
          visible(std::make_unique<bool[]>(points)) {}
    std::vector<double> depth;
    std::vector<std::int64_t> index;
    std::unique_ptr<bool[]> visible;
};

void countRasterPoints(benchmark::State& state, std::size_t count) {
    state.SetItemsProcessed(static_cast<std::int64_t>(state.iterations()) *
                            static_cast<std::int64_t>(count));
}

template <bool withVisibility>
void rasteriseOrbitview(benchmark::State& state, std::int32_t threads) {
    const auto count = static_cast<std::size_t>(state.range(0));
    const std::vector<Vec3>& points = cloud(count);
    const Camera camera = rasterCamera();
    Images images(camera, count);
    const RasterImages out{
        images.depth, images.index,
        withVisibility ? std::span<bool>(images.visible.get(), count) : std::span<bool>()};
    RasterWorkspace workspace;
    const RasterOptions options{threads, 0.0};
    for (auto _ : state) {
        rasterise(camera, std::span<const Vec3>(points), out, options, &workspace);
        benchmark::DoNotOptimize(images.depth.data());
        benchmark::ClobberMemory();
    }
    countRasterPoints(state, count);
}

void rasteriseOneThread(benchmark::State& state) { rasteriseOrbitview<false>(state, 1); }
void rasteriseTwoThreads(benchmark::State& state) { rasteriseOrbitview<false>(state, 2); }
void rasteriseVisibility(benchmark::State& state) { rasteriseOrbitview<true>(state, 1); }

// What a user writes with the batch projection: every point's x, y and depth into arrays,
// then one pass of a z-buffer over them.
void projectThenDraw(benchmark::State& state) {
    const auto count = static_cast<std::size_t>(state.range(0));
    const std::vector<Vec3>& points = cloud(count);
    const Camera camera = rasterCamera();
    Images images(camera, count);
    std::vector<double> x(count), y(count), depth(count);
    const double width = camera.width;
    const double height = camera.height;
    for (auto _ : state) {
        camera.project(points, ImagePoints{x, y, depth, {}});
        std::fill(images.depth.begin(), images.depth.end(),
                  std::numeric_limits<double>::infinity());
        std::fill(images.index.begin(), images.index.end(), -1);
        for (std::size_t i = 0; i < count; ++i) {
            if (!(depth[i] > 0.0 && x[i] >= 0.0 && x[i] < width && y[i] >= 0.0 && y[i] < height))
                continue;
            const std::size_t p =
                static_cast<std::size_t>(y[i]) * 640 + static_cast<std::size_t>(x[i]);
            if (depth[i] < images.depth[p]) {
                images.depth[p] = depth[i];
                images.index[p] = static_cast<std::int64_t>(i);
            }
        }
        benchmark::DoNotOptimize(images.depth.data());
        benchmark::ClobberMemory();
    }
    countRasterPoints(state, count);
}

}  // namespace

// Group Raster: one thread, depth and index images (and the visibility flags in
// RasterVisibility). Group RasterThreads times by the clock on the wall: there "orbitview" is
// two threads, so its ratio over one-thread is the speed-up of the second thread.
// RasterThreadsCpu counts the processor time of all threads instead.
void registerRasterBenchmarks() {
    const std::vector<std::int64_t> counts = {10000, 100000, 1000000, 10000000};
    const auto add = [&](const std::string& name, void (*function)(benchmark::State&)) {
        benchmark::internal::Benchmark* b = benchmark::RegisterBenchmark(name.c_str(), function);
        for (std::int64_t count : counts) {
            if (pointsLimit() == 0 || static_cast<std::size_t>(count) <= pointsLimit()) {
                b->Arg(count);
            }
        }
        b->Unit(benchmark::kMillisecond);
        return b;
    };
    add("Raster/orbitview", rasteriseOneThread);
    add("Raster/project-then-draw", projectThenDraw);
    add("RasterVisibility/orbitview", rasteriseVisibility);
    add("RasterThreads/orbitview", rasteriseTwoThreads)->UseRealTime();
    add("RasterThreads/one-thread", rasteriseOneThread)->UseRealTime();
    // The processor time of every thread of the process: on a machine whose cores are taken by
    // others, the wall clock hides the second thread's gain; half of this is the time of each
    // of the two threads.
    add("RasterThreadsCpu/orbitview", rasteriseTwoThreads)->MeasureProcessCPUTime();
    add("RasterThreadsCpu/one-thread", rasteriseOneThread)->MeasureProcessCPUTime();
}

}  // namespace orbitview::bench
