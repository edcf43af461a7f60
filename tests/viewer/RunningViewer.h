#pragma once

#include <X11/Xlib.h>
#include <sys/types.h>

#include <chrono>
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

namespace orbitview::test {

struct Rgb {
    int r, g, b;
    bool operator==(const Rgb&) const = default;
};

// A screenshot of the viewer's window, as the X server holds it.
struct Screenshot {
    int width = 0;
    int height = 0;
    std::vector<std::uint8_t> rgb;

    bool empty() const { return rgb.empty(); }
    Rgb at(int x, int y) const {
        const std::size_t i = 3 * (static_cast<std::size_t>(y) * width + x);
        return {rgb[i], rgb[i + 1], rgb[i + 2]};
    }
    bool operator==(const Screenshot&) const = default;
};

// A real process of the viewer with no display at all, under an address-space limit of 3 GB
// (none under the sanitizers, whose allocator then returns null instead): what it writes on
// stderr and its exit status (-1 when it did not exit).
struct Outcome {
    int status = -1;
    std::string stderrText;
};
Outcome runWithoutDisplay(const std::string& binary, const std::vector<std::string>& args);

using Clock = std::chrono::steady_clock;
using std::chrono::milliseconds;

// The real orbitview binary, started with a chosen argv[0] in the X server of
// DISPLAY, driven by xdotool and watched through screenshots of its window.
class RunningViewer {
  public:
    explicit RunningViewer(const std::string& argv0, const std::vector<std::string>& extraEnv = {});
    // Another GLUT program, started with this argument vector; its window is
    // the one titled argv[0].
    RunningViewer(const std::string& program, const std::vector<std::string>& argv,
                  const std::vector<std::string>& extraEnv);
    ~RunningViewer();
    RunningViewer(const RunningViewer&) = delete;
    RunningViewer& operator=(const RunningViewer&) = delete;

    bool hasWindow() const { return window_ != 0; }
    Window window() const { return window_; }
    std::string title() const;
    void size(int& width, int& height) const;

    Screenshot capture() const;
    // Polls until the picture satisfies the predicate and has stopped
    // changing; returns it, or an empty screenshot after the timeout.
    Screenshot waitFor(const std::function<bool(const Screenshot&)>& done,
                       milliseconds timeout = milliseconds(20000)) const;
    Screenshot waitForChangeFrom(const Screenshot& before) const;
    Screenshot waitForSame(const Screenshot& expected) const;
    // Flips the background to red and back, and returns the picture once
    // both flips are on screen: every earlier input has then been handled.
    // Needs the background visible, toggles b, e and s off.
    Screenshot sync() const;

    // Runs xdotool with these arguments; true if it succeeded.
    bool xdotool(const std::vector<std::string>& args) const;
    bool key(const std::string& keysym) const;
    bool drag(int button, const std::vector<std::pair<int, int>>& path) const;

    // Counts, from now on, the X server's reports of drawing into the window:
    // every swap of the buffers draws into it, nothing else the viewer does.
    bool watchDrawing();
    // The reports counted so far; once the window is destroyed, all of them.
    long drawingReports();
    // Waits until the window is destroyed, which the program does last.
    bool waitForWindowDestroyed(milliseconds timeout = milliseconds(20000));

    bool running();
    // The exit status, or -1 if the process has not ended within the timeout
    // or ended by a signal.
    int waitForExit(milliseconds timeout = milliseconds(20000));
    // The resident set size of the process, or -1 if it cannot be read.
    long residentKiB() const;

  private:
    void readEvents();

    pid_t pid_ = -1;
    bool reaped_ = false;
    int status_ = 0;
    Display* display_ = nullptr;
    Window window_ = 0;
    int damageEventBase_ = -1;
    long drawingReports_ = 0;
    bool windowDestroyed_ = false;
};

bool isRed(const Rgb& c);
bool isGreen(const Rgb& c);
bool isBlackBackground(const Screenshot& s);
bool isRedBackground(const Screenshot& s);

// Pixels of the sphere colours: count and centroid.
struct Blob {
    long count = 0;
    double x = 0, y = 0;
};
Blob redBlob(const Screenshot& s);
Blob greenBlob(const Screenshot& s);

}  // namespace orbitview::test
