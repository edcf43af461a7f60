// rasterise of the raster benchmark's cloud timed by the process's processor time, which a
// loaded machine disturbs less than the wall clock: raster_time [points [calls [threads]]]
// prints the best of the calls. Small enough to run under callgrind for instruction counts.
#include <orbitview/camera/Camera.h>
#include <orbitview/camera/raster/Rasterise.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <random>
#include <span>
#include <vector>

namespace {

double processorSeconds() {
    timespec now;
    clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &now);
    return static_cast<double>(now.tv_sec) + 1e-9 * static_cast<double>(now.tv_nsec);
}

}  // namespace

int main(int argc, char** argv) {
    using namespace orbitview;
    const std::size_t count = argc > 1 ? std::strtoull(argv[1], nullptr, 10) : 1000000;
    const int calls = argc > 2 ? std::atoi(argv[2]) : 3;
    const int threads = argc > 3 ? std::atoi(argv[3]) : 1;
    // The camera and cloud of the raster benchmark: VGA, 60 degrees, a cube of side 4.
    Camera camera(Vec3(0.3, 0.2, 8), Vec3(0, 0, 0), Vec3(0, 1, 0));
    camera.setFieldOfViewFlipped(640, 480, 60.0);
    std::mt19937_64 random(count);
    std::uniform_real_distribution<double> coordinate(-2.0, 2.0);
    std::vector<Vec3> points;
    points.reserve(count);
    for (std::size_t i = 0; i < count; ++i) {
        const double x = coordinate(random);
        const double y = coordinate(random);
        points.emplace_back(x, y, coordinate(random));
    }
    std::vector<double> depth(640 * 480);
    std::vector<std::int64_t> index(640 * 480);
    RasterWorkspace workspace;
    const RasterImages out{depth, index, {}};
    double best = 1e300;
    for (int call = 0; call < calls; ++call) {
        const double start = processorSeconds();
        rasterise(camera, std::span<const Vec3>(points), out, {threads, 0.0}, &workspace);
        const double seconds = processorSeconds() - start;
        if (seconds < best) best = seconds;
    }
    std::int64_t checksum = 0;
    for (const std::int64_t i : index) checksum += i;
    std::printf("%zu points: best processor time %.3f ms, %.1f M points/s (checksum %lld)\n", count,
                best * 1e3, static_cast<double>(count) / best / 1e6,
                static_cast<long long>(checksum));
    return 0;
}
