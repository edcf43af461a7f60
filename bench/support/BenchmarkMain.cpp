#include <benchmark/benchmark.h>

#include <cstdlib>
#include <cstring>

#include "BenchmarkSize.h"
#include "RatioReporter.h"

namespace orbitview::bench {

namespace {
std::size_t limit = 0;
}

std::size_t pointsLimit() { return limit; }

}  // namespace orbitview::bench

// Google Benchmark's own main, with the ratio table after the report and one
// option of ours. With --benchmark_format=json or csv the table is left out,
// so that the output stays machine-readable: --points_limit=N skips the cases with more than N
// points (for the quick run of the test suite).
int main(int argc, char** argv) {
    int kept = 1;
    bool machineFormat = false;
    for (int i = 1; i < argc; ++i) {
        if (std::strncmp(argv[i], "--benchmark_format=", 19) == 0 &&
            std::strcmp(argv[i] + 19, "console") != 0) {
            machineFormat = true;
        }
        const char* option = "--points_limit=";
        if (std::strncmp(argv[i], option, std::strlen(option)) == 0) {
            orbitview::bench::limit = std::strtoull(argv[i] + std::strlen(option), nullptr, 10);
        } else {
            argv[kept++] = argv[i];
        }
    }
    argc = kept;
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
    orbitview::bench::registerBenchmarks();
    if (machineFormat) {
        benchmark::RunSpecifiedBenchmarks();
    } else {
        orbitview::bench::RatioReporter reporter;
        benchmark::RunSpecifiedBenchmarks(&reporter);
    }
    benchmark::Shutdown();
    return 0;
}
