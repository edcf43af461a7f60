// Every lens of the library's list side by side, one core: the batch forward projection of
// world points in view, and the inverse of their pixels to world rays (unproject). Each case
// reports the largest pixel residual of its inverse as residual_px, and the widest angle of its
// points from the optical axis as angle_deg. Beside each lens's forward are its two bounds on
// this machine (LensBounds.h): only its divisions and square roots, and only its multiplies.
#include <benchmark/benchmark.h>
#include <orbitview/camera/interop/Pinhole.h>
#include <orbitview/camera/lens/Lenses.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <numbers>
#include <random>
#include <string>
#include <type_traits>
#include <variant>
#include <vector>

#include "BenchmarkSize.h"
#include "LensBounds.h"

namespace orbitview::bench {

namespace {

// Builds a list of named cameras held as AnyCamera and registers a forward and an inverse
// benchmark for each. std::visit resolves the concrete camera type at registration, so the timed
// loops call that type directly and not through the variant. Both benchmarks first draw points by
// rejection in pointsInView, then time just the batch call. The inverse is checked after its loop,
// so the check does not count towards the time.
const PinholeIntrinsics intrinsics{500.0, 495.0, 639.5, 479.5, 0.0};
// Neither the rotation nor the translation is zero, so world and camera frames differ and the pose
// has an effect on the results.
const Vec3 rotationVector(0.1, -0.2, 0.05);
const Vec3 translation(0.3, -0.1, 0.5);

Pinhole pose() { return Pinhole{intrinsics, rotationFromRodrigues(rotationVector), translation}; }

// A camera of each lens, of ordinary strength, the widest angle its points take, and what its
// batch forward does per eight points in view: the divisions and square roots of its arithmetic
// on that path (a quotient that only a point behind the eye or a tiny angle takes is left out),
// and the multiplies of the AVX-512 build's loop (GCC 12; one step of four blocks, over four).
struct Sample {
    AnyCamera camera;
    double maxAngle;
    LensCost cost;
};

template <class Lens>
Sample sampleOf(const Lens& lens, double maxAngle, LensCost cost) {
    return {LensCamera<Lens>(pose(), lens, 1280, 960), maxAngle, cost};
}

std::vector<std::pair<std::string, Sample>> samples() {
    return {
        {"DistortedPinhole",
         {DistortedPinhole(
              pose(), Distortion::fromOpenCV(std::vector<double>{-0.28, 0.07, 0.0008, -0.0005}),
              1280, 960),
          0.8,
          {2, 0, 26}}},
        {"FisheyeCamera",
         sampleOf(Fisheye::fromOpenCV(std::vector<double>{0.05, -0.01, 0.002, -0.0005}), 1.4,
                  {2, 1, 39})},
        {"ThinPrismFisheyeCamera",
         sampleOf(ThinPrismFisheye({0.03, -0.004, 0.001, -0.0015, 0.0004, -0.00002, 0.002, -0.001}),
                  1.4, {2, 1, 49})},
        {"RadTanThinPrismFisheyeCamera",
         sampleOf(RadTanThinPrismFisheye({0.02, -0.003, 0.0004, -0.00002, 0.000001, -1e-8, 0.001,
                                          -0.0015, 0.002, -0.0001, -0.001, 0.0002}),
                  1.4, {2, 1, 55})},
        {"DivisionCamera", sampleOf(Division({-0.2}), 1.2, {1, 2, 18})},
        {"EucmCamera", sampleOf(Eucm({0.6, 1.1}), 1.4, {1, 2, 21})},
        {"FovCamera", sampleOf(Fov({0.9}), 1.2, {2, 1, 34})},
        {"EquirectangularCamera",
         {EquirectangularCamera(Pinhole{{1280.0 / (2.0 * std::numbers::pi),
                                         960.0 / std::numbers::pi, 639.5, 479.5, 0.0},
                                        rotationFromRodrigues(rotationVector),
                                        translation},
                                Equirectangular(), 1280, 960),
          3.0,
          {2, 1, 46}}},
    };
}

// World points the camera sees inside its image, up to maxAngle from the optical axis.
template <class AnyLensCamera>
std::vector<Vec3> pointsInView(const AnyLensCamera& camera, std::size_t count, double maxAngle) {
    // Seeding with the count makes the draw repeatable, so project and unproject of one camera
    // work on the same points.
    std::mt19937_64 random(count);
    std::uniform_real_distribution<double> unit(0.0, 1.0);
    const Pinhole& p = camera.pinhole();
    std::vector<Vec3> points;
    // The cap on tries ends the loop even when few directions fall inside the image. The result
    // can then be shorter than count, so callers size their buffers by points.size().
    for (std::size_t tries = 0; points.size() < count && tries < 100 * count; ++tries) {
        // The square root spreads the points evenly over a disc whose radius is the angle: a
        // quarter of the draws fall within half of maxAngle, where a plain uniform angle would put
        // half of them.
        const double theta = maxAngle * std::sqrt(unit(random));
        const double phi = 2.0 * std::numbers::pi * unit(random);
        const double d = 1.0 + 10.0 * unit(random);
        const Vec3 c(d * std::sin(theta) * std::cos(phi), d * std::sin(theta) * std::sin(phi),
                     d * std::cos(theta));
        // Undoes c = R * world + t; the transpose of a rotation is its inverse.
        const Vec3 world = p.rotation.transposed() * (c - p.translation);
        const ImagePoint image = camera.project(world);
        if (camera.inView(world) && image.x >= 0 && image.x <= camera.width() && image.y >= 0 &&
            image.y <= camera.height()) {
            points.push_back(world);
        }
    }
    return points;
}

void countPoints(benchmark::State& state, std::size_t count) {
    state.SetItemsProcessed(static_cast<std::int64_t>(state.iterations()) *
                            static_cast<std::int64_t>(count));
}

template <class AnyLensCamera>
void project(benchmark::State& state, const AnyLensCamera& camera, double maxAngle) {
    const std::vector<Vec3> points =
        pointsInView(camera, static_cast<std::size_t>(state.range(0)), maxAngle);
    // Allocated before the loop so that the timing holds no allocation of the outputs.
    std::vector<double> x(points.size()), y(points.size());
    for (auto _ : state) {
        camera.project(points, ImagePoints{x, y, {}, {}});
        benchmark::DoNotOptimize(x.data());
        // Together with DoNotOptimize this makes the compiler treat the written pixels as read, so
        // it cannot drop the projection.
        benchmark::ClobberMemory();
    }
    countPoints(state, points.size());
}

// A bound of the lens's forward over the camera-frame coordinates of the same points, in three
// arrays and a multiple of eight.
template <class AnyLensCamera>
void bound(benchmark::State& state, const AnyLensCamera& camera, double maxAngle, LensCost cost,
           void (*loop)(const LensCost&, const double*, double*, double*, std::size_t)) {
    if (!boundsAvailable()) {
        state.SkipWithError("the bounds are measured with AVX-512");
        return;
    }
    const std::vector<Vec3> points =
        pointsInView(camera, static_cast<std::size_t>(state.range(0)), maxAngle);
    const std::size_t count = points.size() / 8 * 8;
    const Pinhole& p = camera.pinhole();
    std::vector<double> xyz(3 * count), x(count), y(count);
    for (std::size_t i = 0; i < count; ++i) {
        const Vec3 c = p.rotation * points[i] + p.translation;
        xyz[i] = c.x;
        xyz[count + i] = c.y;
        xyz[2 * count + i] = c.z;
    }
    for (auto _ : state) {
        loop(cost, xyz.data(), x.data(), y.data(), count);
        benchmark::DoNotOptimize(x.data());
        benchmark::ClobberMemory();
    }
    countPoints(state, count);
}

// Pixels to rays, and the largest distance between each pixel and the projection of a point
// on its ray.
template <class AnyLensCamera>
void unproject(benchmark::State& state, const AnyLensCamera& camera, double maxAngle) {
    const std::vector<Vec3> points =
        pointsInView(camera, static_cast<std::size_t>(state.range(0)), maxAngle);
    std::vector<double> x, y;
    for (const Vec3& p : points) {
        const ImagePoint image = camera.project(p);
        x.push_back(image.x);
        y.push_back(image.y);
    }
    std::vector<PixelRay> rays(points.size());
    for (auto _ : state) {
        camera.unproject(x, y, rays);
        benchmark::DoNotOptimize(rays.data());
        benchmark::ClobberMemory();
    }
    double residual = 0.0;
    for (std::size_t i = 0; i < rays.size(); ++i) {
        // One failed inverse marks the whole case as an error, and neither the counters nor the
        // item count is set.
        if (!rays[i].valid) {
            state.SkipWithError("a pixel of a point in view was not inverted");
            return;
        }
        // With the origin at the camera centre, points further along the ray land on the same
        // pixel, so the length of the direction does not matter.
        const ImagePoint back = camera.project(rays[i].ray.origin + rays[i].ray.direction);
        residual = std::max(residual, std::hypot(back.x - x[i], back.y - y[i]));
    }
    countPoints(state, points.size());
    state.counters["residual_px"] = residual;
    state.counters["angle_deg"] = maxAngle * 180.0 / std::numbers::pi;
}

}  // namespace

void registerBenchmarks() {
    const std::int64_t count =
        pointsLimit() == 0 ? 100000 : std::min<std::int64_t>(100000, pointsLimit());
    for (const auto& [name, sample] : samples()) {
        std::visit(
            [&, name = name, maxAngle = sample.maxAngle, cost = sample.cost](const auto& camera) {
                if constexpr (!std::is_same_v<std::decay_t<decltype(camera)>, Camera>) {
                    benchmark::RegisterBenchmark(("EveryLens/project/" + name).c_str(),
                                                 [camera, maxAngle](benchmark::State& state) {
                                                     project(state, camera, maxAngle);
                                                 })
                        ->Arg(count)
                        ->Unit(benchmark::kMicrosecond);
                    benchmark::RegisterBenchmark(("EveryLens/divisionBound/" + name).c_str(),
                                                 [camera, maxAngle, cost](benchmark::State& state) {
                                                     bound(state, camera, maxAngle, cost,
                                                           divisionBound);
                                                 })
                        ->Arg(count)
                        ->Unit(benchmark::kMicrosecond);
                    benchmark::RegisterBenchmark(("EveryLens/multiplyBound/" + name).c_str(),
                                                 [camera, maxAngle, cost](benchmark::State& state) {
                                                     bound(state, camera, maxAngle, cost,
                                                           multiplyBound);
                                                 })
                        ->Arg(count)
                        ->Unit(benchmark::kMicrosecond);
                    benchmark::RegisterBenchmark(("EveryLens/unproject/" + name).c_str(),
                                                 [camera, maxAngle](benchmark::State& state) {
                                                     unproject(state, camera, maxAngle);
                                                 })
                        ->Arg(count)
                        ->Unit(benchmark::kMicrosecond);
                }
            },
            sample.camera);
    }
}

}  // namespace orbitview::bench
