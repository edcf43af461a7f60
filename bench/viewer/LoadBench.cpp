// Opening a sparse model in the viewer against the library's own read of it: the viewer's
// loadScene (read, cameras of the images, the cloud as the viewer keeps it) and
// readColmapModel, on the same binary model of the tests' synthetic reconstruction, written
// once into a temporary folder. Interleave the repetitions (--benchmark_enable_random_interleaving)
// so that both see the same page cache and the same neighbours on the machine.
#include <benchmark/benchmark.h>
#include <orbitview/camera/formats/ColmapFolder.h>
#include <orbitview/viewer/Scene.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <string>

#include "BenchmarkSize.h"
#include "SyntheticReconstruction.h"

namespace orbitview::bench {

namespace {

namespace fs = std::filesystem;

fs::path modelFolder(std::size_t points) {
    const fs::path folder =
        fs::temp_directory_path() / ("orbitview_load_bench_" + std::to_string(points));
    if (!fs::exists(folder / "points3D.bin")) {
        fs::create_directories(folder);
        if (!writeColmapModel(folder, test::syntheticReconstruction(points), ColmapForm::binary))
            std::fprintf(stderr, "could not write %s\n", folder.string().c_str());
    }
    return folder;
}

template <class Load>
void load(benchmark::State& state, Load read) {
    const fs::path folder = modelFolder(static_cast<std::size_t>(state.range(0)));
    double seconds = 0;
    for (auto _ : state) {
        const auto start = std::chrono::steady_clock::now();
        const bool ok = read(folder);
        const std::chrono::duration<double> elapsed = std::chrono::steady_clock::now() - start;
        if (!ok) {
            state.SkipWithError(("could not read " + folder.string()).c_str());
            return;
        }
        state.SetIterationTime(elapsed.count());
        seconds += elapsed.count();
    }
    state.counters["cost"] = seconds / static_cast<double>(state.iterations());
}

}  // namespace

void registerBenchmarks() {
    const long points = static_cast<long>(
        pointsLimit() == 0 ? 1'000'000 : std::min<std::size_t>(pointsLimit(), 1'000'000));
    benchmark::RegisterBenchmark(
        "Load/orbitview",
        [](benchmark::State& s) {
            load(s, [](const fs::path& f) { return viewer::loadScene(f, std::nullopt).ok(); });
        })
        ->Arg(points)
        ->UseManualTime()
        ->Unit(benchmark::kMillisecond);
    benchmark::RegisterBenchmark(
        "Load/readColmapModel",
        [](benchmark::State& s) {
            load(s, [](const fs::path& f) { return readColmapModel(f).ok(); });
        })
        ->Arg(points)
        ->UseManualTime()
        ->Unit(benchmark::kMillisecond);
}

}  // namespace orbitview::bench
