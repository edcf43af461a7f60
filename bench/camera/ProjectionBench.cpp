// Projection of many world points to pixels: the camera's batch projection
// against the loops users write with GLM or Eigen, built with the project's
// flags and as users build them for AVX2, OpenCV's projectPoints, and a copy
// of the same bytes, which no projection can beat; the batch from two threads;
// and each build of the batch on its own.
#include <benchmark/benchmark.h>
#include <orbitview/camera/Camera.h>
#include <orbitview/camera/detail/ProjectionKernels.h>

#include <Eigen/Core>
#include <algorithm>
#include <cmath>
#include <cstdint>
#include <glm/glm.hpp>
#include <map>
#include <mutex>
#include <random>
#include <span>
#include <string>
#include <type_traits>
#include <vector>

#include "BenchCamera.h"
#include "BenchmarkSize.h"
#include "EigenAvx2Projection.h"
#ifdef ORBITVIEW_BENCH_OPENCV
#include "OpenCvProjection.h"
#endif

namespace orbitview::bench {

namespace {

// Random points in a cube around the look-at point, all in front of the eye,
// in each implementation's own point type (all three are three packed doubles).
struct PointSet {
    std::vector<Vec3> points;
    std::vector<glm::dvec3> glmPoints;
    std::vector<Eigen::Vector3d> eigenPoints;
};

// Thread-safe, for the benchmarks that run in two threads.
const PointSet& pointSet(std::size_t count) {
    static std::mutex mutex;
    const std::lock_guard lock(mutex);
    static std::map<std::size_t, PointSet> sets;
    auto found = sets.find(count);
    if (found != sets.end()) return found->second;
    PointSet& set = sets[count];
    std::mt19937_64 random(count);
    std::uniform_real_distribution<double> coordinate(-2.0, 2.0);
    set.points.reserve(count);
    for (std::size_t i = 0; i < count; ++i) {
        set.points.emplace_back(coordinate(random), coordinate(random), coordinate(random));
    }
    for (const Vec3& p : set.points) {
        set.glmPoints.emplace_back(p.x, p.y, p.z);
        set.eigenPoints.emplace_back(p.x, p.y, p.z);
    }
    return set;
}

// A projection that strays from the camera's own results is not worth timing.
bool agrees(double a, double b) { return std::abs(a - b) <= 1e-9 * (1.0 + std::abs(b)); }

template <class Check>
bool allAgree(const Camera& camera, const std::vector<Vec3>& points, Check check) {
    for (std::size_t i = 0; i < points.size(); i += 97) {
        const ImagePoint expected = camera.project(points[i]);
        if (!check(i, expected)) return false;
    }
    return true;
}

void countPoints(benchmark::State& state, std::size_t count) {
    state.SetItemsProcessed(static_cast<std::int64_t>(state.iterations()) *
                            static_cast<std::int64_t>(count));
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations()) *
                            static_cast<std::int64_t>(count * sizeof(Vec3)));
}

// Where each implementation puts its results: all four values of the camera's
// image point (x, y, depth and z / w), or only the image coordinates.
enum class Fields { all, xy };

// Where each result array starts, in bytes past a cache line: all at a line, or
// at the offsets the heap gives arrays of a few megabytes once glibc's mmap
// threshold has risen, where no number of points brings them all to a line.
enum class Offsets { line, skewed };

// Result arrays for a number of points: x and y, and depth and z / w where
// all four fields are wanted, each at its offset past a line.
struct Results {
    Results(std::size_t count, Fields fields, Offsets offsets = Offsets::line) {
        const std::size_t skew[4] = {0, 16, 32, 48};
        for (int f = 0; f < 4; ++f) {
            const std::size_t size = f < 2 || fields == Fields::all ? count : 0;
            storage[f].assign(size + 16, 0.0);
            const auto address = reinterpret_cast<std::uintptr_t>(storage[f].data());
            const std::size_t toLine = (64 - address % 64) % 64 / sizeof(double);
            const std::size_t offset = offsets == Offsets::skewed ? skew[f] / sizeof(double) : 0;
            field[f] = std::span<double>(storage[f]).subspan(toLine + offset, size);
        }
    }
    std::span<double> x() const { return field[0]; }
    std::span<double> y() const { return field[1]; }
    std::span<double> depth() const { return field[2]; }
    std::span<double> zOverW() const { return field[3]; }
    double* pointer(int f) const { return field[f].empty() ? nullptr : field[f].data(); }

    std::vector<double> storage[4];
    std::span<double> field[4];
};

template <Fields fields, Offsets offsets = Offsets::line>
void timeProjection(benchmark::State& state, std::span<const Vec3> points) {
    const Camera camera = benchCamera();
    Results results(points.size(), fields, offsets);
    const ImagePoints out{results.x(), results.y(), results.depth(), results.zOverW()};
    for (auto _ : state) {
        camera.project(points, out);
        benchmark::DoNotOptimize(results.x().data());
        benchmark::ClobberMemory();
    }
    countPoints(state, points.size());
}

template <Fields fields, Offsets offsets = Offsets::line>
void projectOrbitview(benchmark::State& state) {
    timeProjection<fields, offsets>(state,
                                    pointSet(static_cast<std::size_t>(state.range(0))).points);
}

// The array split into one part per thread, as a caller spreads a batch over
// the cores: each thread projects its own part into results of its own. Timed
// by the clock on the wall, with one thread too, so that the two compare.
template <Fields fields>
void projectOrbitviewThreads(benchmark::State& state) {
    const std::size_t count = static_cast<std::size_t>(state.range(0));
    const std::size_t threads = static_cast<std::size_t>(state.threads());
    const std::size_t part = (count + threads - 1) / threads;
    const std::size_t begin =
        std::min(count, part * static_cast<std::size_t>(state.thread_index()));
    const std::size_t mine = std::min(part, count - begin);
    // Counted per thread, summed over the threads and divided by the time on the
    // wall: the rate of all threads.
    timeProjection<fields>(state,
                           std::span<const Vec3>(pointSet(count).points.data() + begin, mine));
}

// The stores of a build: those that Camera::project would choose for this many
// points, or the same at every size.
enum class StoreChoice { chosen, cached, streaming };

// One build of the batch, with the stores asked for.
template <Fields fields, int build, StoreChoice choice = StoreChoice::chosen>
void projectBuild(benchmark::State& state) {
    const detail::ProjectBatch builds[] = {detail::projectBatchBaseline, detail::projectBatchAvx2,
                                           detail::projectBatchAvx512};
    const std::size_t count = static_cast<std::size_t>(state.range(0));
    const std::vector<Vec3>& points = pointSet(count).points;
    const Camera camera = benchCamera();
    Results results(count, fields);
    const detail::BatchOutput out{results.pointer(0), results.pointer(1), results.pointer(2),
                                  results.pointer(3)};
    const bool streaming = choice == StoreChoice::chosen ? count >= detail::streamingFromPoints
                                                         : choice == StoreChoice::streaming;
    const detail::Stores stores = streaming ? detail::Stores::streaming : detail::Stores::cached;
    for (auto _ : state) {
        builds[build](camera.worldToImage, points.data(), out, count, stores);
        benchmark::DoNotOptimize(results.x().data());
        benchmark::ClobberMemory();
    }
    countPoints(state, count);
}

// The single-point arithmetic in a plain loop that GCC vectorises for AVX2,
// as the batch was built before it had builds written for each vector unit.
template <bool writeAll>
[[gnu::noinline, gnu::target("avx2")]] void projectLoopAvx2(
    const Matrix4& rows, const Vec3* __restrict points, double* __restrict x, double* __restrict y,
    double* __restrict depth, double* __restrict zOverW, std::size_t count) {
    const Matrix4 local = rows;
    for (std::size_t i = 0; i < count; ++i) {
        const ImagePoint p = detail::projectWithRows(local, points[i]);
        x[i] = p.x;
        y[i] = p.y;
        if constexpr (writeAll) {
            depth[i] = p.depth;
            zOverW[i] = p.zOverW;
        }
    }
}

template <Fields fields>
void projectCompilerVectorised(benchmark::State& state) {
    const std::size_t count = static_cast<std::size_t>(state.range(0));
    const std::vector<Vec3>& points = pointSet(count).points;
    const Camera camera = benchCamera();
    std::vector<double> x(count), y(count), depth(count), zOverW(count);
    for (auto _ : state) {
        projectLoopAvx2<fields == Fields::all>(camera.worldToImage, points.data(), x.data(),
                                               y.data(), depth.data(), zOverW.data(), count);
        benchmark::DoNotOptimize(x.data());
        benchmark::ClobberMemory();
    }
    countPoints(state, count);
}

// The loop a GLM user writes: the matrix times (p, 1), then the division by w;
// x, y, w and z / w in one dvec4 per point, or x and y in a dvec2.
template <class Out>
[[gnu::always_inline]] inline void glmLoop(const glm::dmat4& m, const glm::dvec3* points, Out* out,
                                           std::size_t count) {
    for (std::size_t i = 0; i < count; ++i) {
        const glm::dvec4 c = m * glm::dvec4(points[i], 1.0);
        if constexpr (std::is_same_v<Out, glm::dvec4>) {
            out[i] = glm::dvec4(c.x / c.w, c.y / c.w, c.w, c.z / c.w);
        } else {
            out[i] = glm::dvec2(c.x / c.w, c.y / c.w);
        }
    }
}

template <class Out>
[[gnu::noinline]] void glmProject(const glm::dmat4& m, const glm::dvec3* points, Out* out,
                                  std::size_t count) {
    glmLoop(m, points, out, count);
}

// The same loop built for AVX2, as the camera's batch projection is where the
// processor has it; without FMA, as everything here.
template <class Out>
[[gnu::noinline, gnu::target("avx2")]] void glmProjectAvx2(const glm::dmat4& m,
                                                           const glm::dvec3* points, Out* out,
                                                           std::size_t count) {
    glmLoop(m, points, out, count);
}

glm::dmat4 glmMatrix(const Camera& camera) {
    glm::dmat4 m;
    for (int row = 0; row < 4; ++row) {
        for (int col = 0; col < 4; ++col) m[col][row] = camera.worldToImage.at(row, col);
    }
    return m;
}

template <class Out, void (*Project)(const glm::dmat4&, const glm::dvec3*, Out*, std::size_t)>
void projectGlm(benchmark::State& state) {
    const std::size_t count = static_cast<std::size_t>(state.range(0));
    const PointSet& set = pointSet(count);
    const Camera camera = benchCamera();
    const glm::dmat4 m = glmMatrix(camera);
    std::vector<Out> out(count);
    Project(m, set.glmPoints.data(), out.data(), count);
    if (!allAgree(camera, set.points, [&](std::size_t i, const ImagePoint& e) {
            return agrees(out[i].x, e.x) && agrees(out[i].y, e.y);
        })) {
        state.SkipWithError("GLM's results differ from the camera's");
        return;
    }
    for (auto _ : state) {
        Project(m, set.glmPoints.data(), out.data(), count);
        benchmark::DoNotOptimize(out.data());
        benchmark::ClobberMemory();
    }
    countPoints(state, count);
}

template <class Out>
[[gnu::noinline]] void eigenProject(const Eigen::Matrix4d& m, const Eigen::Vector3d* points,
                                    Out* out, std::size_t count) {
    for (std::size_t i = 0; i < count; ++i) {
        const Eigen::Vector3d& p = points[i];
        const Eigen::Vector4d c = m * Eigen::Vector4d(p.x(), p.y(), p.z(), 1.0);
        if constexpr (std::is_same_v<Out, Eigen::Vector4d>) {
            out[i] = Eigen::Vector4d(c.x() / c.w(), c.y() / c.w(), c.w(), c.z() / c.w());
        } else {
            out[i] = Eigen::Vector2d(c.x() / c.w(), c.y() / c.w());
        }
    }
}

template <class Out>
void projectEigen(benchmark::State& state) {
    const std::size_t count = static_cast<std::size_t>(state.range(0));
    const PointSet& set = pointSet(count);
    const Camera camera = benchCamera();
    Eigen::Matrix4d m;
    for (int row = 0; row < 4; ++row) {
        for (int col = 0; col < 4; ++col) m(row, col) = camera.worldToImage.at(row, col);
    }
    std::vector<Out> out(count);
    eigenProject(m, set.eigenPoints.data(), out.data(), count);
    if (!allAgree(camera, set.points, [&](std::size_t i, const ImagePoint& e) {
            return agrees(out[i].x(), e.x) && agrees(out[i].y(), e.y);
        })) {
        state.SkipWithError("Eigen's results differ from the camera's");
        return;
    }
    for (auto _ : state) {
        eigenProject(m, set.eigenPoints.data(), out.data(), count);
        benchmark::DoNotOptimize(out.data());
        benchmark::ClobberMemory();
    }
    countPoints(state, count);
}

template <Fields fields>
void projectEigenAvx2(benchmark::State& state) {
    const std::size_t count = static_cast<std::size_t>(state.range(0));
    const PointSet& set = pointSet(count);
    const Camera camera = benchCamera();
    EigenAvx2Projection eigen(camera, set.points.data(), count, fields == Fields::all);
    eigen.run();
    if (!allAgree(camera, set.points, [&](std::size_t i, const ImagePoint& e) {
            return agrees(eigen.x(i), e.x) && agrees(eigen.y(i), e.y);
        })) {
        state.SkipWithError("Eigen's results differ from the camera's");
        return;
    }
    for (auto _ : state) {
        eigen.run();
        benchmark::ClobberMemory();
    }
    countPoints(state, count);
}

#ifdef ORBITVIEW_BENCH_OPENCV
void projectOpenCv(benchmark::State& state) {
    const std::size_t count = static_cast<std::size_t>(state.range(0));
    const PointSet& set = pointSet(count);
    const Camera camera = benchCamera();
    OpenCvProjection opencv(camera, set.points.data(), count);
    opencv.run();
    if (!allAgree(camera, set.points, [&](std::size_t i, const ImagePoint& e) {
            return agrees(opencv.x(i), e.x) && agrees(opencv.y(i), e.y);
        })) {
        state.SkipWithError("OpenCV's results differ from the camera's");
        return;
    }
    for (auto _ : state) {
        opencv.run();
        benchmark::ClobberMemory();
    }
    countPoints(state, count);
}
#endif

// The physical bound: read every point's 24 bytes, write 16 bytes per point
// (an image point), do nothing else. Built for AVX2 too where there is one.
struct ImageXY {
    double x, y;
};

[[gnu::noinline]] __attribute__((target_clones("avx2", "default"))) void copyPoints(
    const Vec3* __restrict points, ImageXY* __restrict out, std::size_t count) {
    for (std::size_t i = 0; i < count; ++i) out[i] = ImageXY{points[i].x, points[i].y};
}

// The same bytes copied into two arrays, x and y, as the batch writes them.
[[gnu::noinline]] __attribute__((target_clones("avx2", "default"))) void copyPointsToTwoArrays(
    const Vec3* __restrict points, double* __restrict x, double* __restrict y, std::size_t count) {
    for (std::size_t i = 0; i < count; ++i) {
        x[i] = points[i].x;
        y[i] = points[i].y;
    }
}

void copyToTwoArrays(benchmark::State& state) {
    const std::size_t count = static_cast<std::size_t>(state.range(0));
    const std::vector<Vec3>& points = pointSet(count).points;
    std::vector<double> x(count), y(count);
    for (auto _ : state) {
        copyPointsToTwoArrays(points.data(), x.data(), y.data(), count);
        benchmark::DoNotOptimize(x.data());
        benchmark::ClobberMemory();
    }
    countPoints(state, count);
}

void copyBound(benchmark::State& state) {
    const std::size_t count = static_cast<std::size_t>(state.range(0));
    const std::vector<Vec3>& points = pointSet(count).points;
    std::vector<ImageXY> out(count);
    for (auto _ : state) {
        copyPoints(points.data(), out.data(), count);
        benchmark::DoNotOptimize(out.data());
        benchmark::ClobberMemory();
    }
    countPoints(state, count);
}

// The interleaved form: x0 y0 x1 y1 ... into one array, as GLM's dvec2 and the copy write.
void projectOrbitviewPairs(benchmark::State& state) {
    const std::size_t count = static_cast<std::size_t>(state.range(0));
    const std::vector<Vec3>& points = pointSet(count).points;
    const Camera camera = benchCamera();
    std::vector<double> xy(2 * count);
    for (auto _ : state) {
        camera.project(points, InterleavedImagePoints{xy, {}, {}});
        benchmark::DoNotOptimize(xy.data());
        benchmark::ClobberMemory();
    }
    countPoints(state, count);
}

}  // namespace

// From a thousand points, which fit in the first-level cache, to three
// million, which fit in no cache; one million is the headline case. Group
// Projection writes every value of the camera's image point (32 bytes a point;
// OpenCV gives image coordinates only), group ProjectionXY only the image
// coordinates (16 bytes), as the copy does, and ProjectionPairs the same
// interleaved into one array, as GLM's dvec2 does. The groups ProjectionBuilds and
// ProjectionXYBuilds measure each build of the batch at fewer sizes.
void registerProjectionBenchmarks() {
    const std::vector<std::int64_t> counts = {1000,   3162,   10000,   31623,
                                              100000, 316228, 1000000, 3162278};
    const std::vector<std::int64_t> fewerCounts = {1000, 31623, 316228, 1000000, 3162278};
    const auto add = [&](const std::string& name, void (*function)(benchmark::State&),
                         const std::vector<std::int64_t>& sizes = {}) {
        benchmark::internal::Benchmark* b = benchmark::RegisterBenchmark(name.c_str(), function);
        for (std::int64_t count : sizes.empty() ? counts : sizes) {
            if (pointsLimit() == 0 || static_cast<std::size_t>(count) <= pointsLimit()) {
                b->Arg(count);
            }
        }
        b->Unit(benchmark::kMicrosecond);
        return b;
    };
    const bool avx2 = __builtin_cpu_supports("avx2");
    const bool fma = __builtin_cpu_supports("fma");
    for (const std::string group : {"Projection", "ProjectionXY"}) {
        const bool all = group == "Projection";
        add(group + "/orbitview",
            all ? projectOrbitview<Fields::all> : projectOrbitview<Fields::xy>);
        add(group + "/orbitview-skewed", all ? projectOrbitview<Fields::all, Offsets::skewed>
                                             : projectOrbitview<Fields::xy, Offsets::skewed>);
        for (const int threads : {1, 2}) {
            add(group + (threads == 1 ? "/orbitview-1-thread" : "/orbitview-2-threads"),
                all ? projectOrbitviewThreads<Fields::all> : projectOrbitviewThreads<Fields::xy>)
                ->Threads(threads)
                ->UseRealTime();
        }
        add(group + "/glm", all ? projectGlm<glm::dvec4, glmProject<glm::dvec4>>
                                : projectGlm<glm::dvec2, glmProject<glm::dvec2>>);
        if (avx2) {
            add(group + "/glm-avx2", all ? projectGlm<glm::dvec4, glmProjectAvx2<glm::dvec4>>
                                         : projectGlm<glm::dvec2, glmProjectAvx2<glm::dvec2>>);
        }
        add(group + "/eigen", all ? projectEigen<Eigen::Vector4d> : projectEigen<Eigen::Vector2d>);
        if (avx2 && fma) {
            add(group + "/eigen-avx2",
                all ? projectEigenAvx2<Fields::all> : projectEigenAvx2<Fields::xy>);
        }
#ifdef ORBITVIEW_BENCH_OPENCV
        add(group + "/opencv", projectOpenCv);
#endif
        add(group + "/copy", copyBound);

        const std::string builds = group + "Builds";
        add(builds + "/orbitview",
            all ? projectOrbitview<Fields::all> : projectOrbitview<Fields::xy>, fewerCounts);
        add(builds + "/orbitview-skewed",
            all ? projectOrbitview<Fields::all, Offsets::skewed>
                : projectOrbitview<Fields::xy, Offsets::skewed>,
            fewerCounts);
        add(builds + "/baseline", all ? projectBuild<Fields::all, 0> : projectBuild<Fields::xy, 0>,
            fewerCounts);
        if (detail::processorHasAvx2()) {
            add(builds + "/compiler-avx2",
                all ? projectCompilerVectorised<Fields::all>
                    : projectCompilerVectorised<Fields::xy>,
                fewerCounts);
            add(builds + "/avx2", all ? projectBuild<Fields::all, 1> : projectBuild<Fields::xy, 1>,
                fewerCounts);
            add(builds + "/avx2-cached",
                all ? projectBuild<Fields::all, 1, StoreChoice::cached>
                    : projectBuild<Fields::xy, 1, StoreChoice::cached>,
                fewerCounts);
        }
        if (detail::processorHasAvx512()) {
            add(builds + "/avx512",
                all ? projectBuild<Fields::all, 2> : projectBuild<Fields::xy, 2>, fewerCounts);
            add(builds + "/avx512-cached",
                all ? projectBuild<Fields::all, 2, StoreChoice::cached>
                    : projectBuild<Fields::xy, 2, StoreChoice::cached>,
                fewerCounts);
            add(builds + "/avx512-streaming",
                all ? projectBuild<Fields::all, 2, StoreChoice::streaming>
                    : projectBuild<Fields::xy, 2, StoreChoice::streaming>,
                fewerCounts);
        }
        if (!all) add(builds + "/copy-to-two-arrays", copyToTwoArrays, fewerCounts);
    }
    add("ProjectionPairs/orbitview", projectOrbitviewPairs);
    add("ProjectionPairs/glm", projectGlm<glm::dvec2, glmProject<glm::dvec2>>);
    if (avx2) {
        add("ProjectionPairs/glm-avx2", projectGlm<glm::dvec2, glmProjectAvx2<glm::dvec2>>);
    }
    add("ProjectionPairs/copy", copyBound);
}

}  // namespace orbitview::bench
