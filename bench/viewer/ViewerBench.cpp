// The viewer against the smallest program that draws the same scene with the
// same calls: the time of one frame (display, swap and glFinish) at 1000 by
// 700, the time from start to the first finished frame, and the peak resident
// memory at that point. Runs in an X server (CTest starts a private Xvfb).
#include <GL/freeglut.h>
#include <benchmark/benchmark.h>
#include <orbitview/viewer/Viewer.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "BenchmarkSize.h"
#include "MinimalScene.h"

namespace orbitview::bench {

namespace {

// Both scenes draw into the one window this process opens.
void openWindow() {
    static bool open = false;
    if (open) return;
    int argc = 1;
    char name[] = "viewer_bench";
    char* argv[] = {name, nullptr};
    glutInit(&argc, argv);
    glutInitDisplayMode(GLUT_RGB | GLUT_DOUBLE | GLUT_DEPTH);
    glutInitWindowSize(1000, 700);
    glutCreateWindow(name);
    glutDisplayFunc([] {});
    glutMainLoopEvent();  // maps the window
    open = true;
}

// Costs are reported as a counter, lower is better; the ratio table compares them.
void reportCost(benchmark::State& state, double cost) { state.counters["cost"] = cost; }

template <void (*reshape)(int, int), void (*display)()>
void frame(benchmark::State& state) {
    openWindow();
    reshape(1000, 700);
    display();
    glFinish();
    double seconds = 0;
    for (auto _ : state) {
        const auto start = std::chrono::steady_clock::now();
        display();
        glFinish();
        const std::chrono::duration<double> elapsed = std::chrono::steady_clock::now() - start;
        state.SetIterationTime(elapsed.count());
        seconds += elapsed.count();
    }
    reportCost(state, seconds / static_cast<double>(state.iterations()));
}

struct Launch {
    double seconds;
    long peakKilobytes;
};

// Starts the program with the first-frame probe preloaded and waits for it.
Launch launch(const char* program) {
    const auto start = std::chrono::steady_clock::now();
    const pid_t child = fork();
    if (child == 0) {
        setenv("LD_PRELOAD", ORBITVIEW_FIRST_FRAME_PROBE, 1);
        execl(program, program, static_cast<char*>(nullptr));
        _exit(127);
    }
    int status = 0;
    rusage usage{};
    wait4(child, &status, 0, &usage);
    const std::chrono::duration<double> elapsed = std::chrono::steady_clock::now() - start;
    if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) return {-1, -1};
    return {elapsed.count(), usage.ru_maxrss};
}

template <bool memory>
void firstFrame(benchmark::State& state, const char* program) {
    double total = 0;
    for (auto _ : state) {
        const Launch run = launch(program);
        if (run.seconds < 0) {
            state.SkipWithError((std::string(program) + " did not show a frame").c_str());
            return;
        }
        state.SetIterationTime(run.seconds);
        total += memory ? static_cast<double>(run.peakKilobytes) : run.seconds;
    }
    const double mean = total / static_cast<double>(state.iterations());
    reportCost(state, mean);
    if (memory) state.counters["peak_kB"] = mean;
}

}  // namespace

void registerBenchmarks() {
    const auto add = [](const char* name, auto function) {
        benchmark::RegisterBenchmark(name, function)
            ->UseManualTime()
            ->Unit(benchmark::kMillisecond);
    };
    add("Frame/orbitview", frame<orbitview::reshape, orbitview::display>);
    add("Frame/minimal", frame<minimal::reshape, minimal::display>);
    for (const auto& [name, program] :
         {std::pair{"orbitview", ORBITVIEW_VIEWER}, std::pair{"minimal", ORBITVIEW_MINIMAL}}) {
        const std::string startup = std::string("FirstFrame/") + name;
        const std::string memory = std::string("PeakMemory/") + name;
        const char* path = program;
        add(startup.c_str(), [path](benchmark::State& s) { firstFrame<false>(s, path); });
        add(memory.c_str(), [path](benchmark::State& s) { firstFrame<true>(s, path); });
    }
}

}  // namespace orbitview::bench
