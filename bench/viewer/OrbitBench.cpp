// Frames a second while orbiting, with real input: the viewer runs as its own process in
// the X server of DISPLAY, xdotool drags with the left button (a motion event every 2 ms, more
// often than frames are drawn), and every buffer swap is counted from the X server's reports of
// drawing into the window. Also the time to the first frame and the resident memory once it is
// shown.
//
//   orbit_bench NAME=PATH...   (a PATH of "-" runs the viewer with no argument)
//
// Prints one line a scene: frames, seconds, frames a second, startup seconds, resident MiB;
// then, for a key pressed at rest, the time to the next frame (the response) and, for a cloud
// drawn whole over several frames, to the whole picture, and the resident MiB after it.
#include <orbitview/viewer/Scene.h>
#include <orbitview/viewer/SceneViewer.h>

#include <cstdio>
#include <string>
#include <thread>
#include <vector>

#include "RunningViewer.h"

namespace orbitview::test {
namespace {

bool showsSomething(const Screenshot& s) {
    for (std::uint8_t v : s.rgb)
        if (v != 0) return true;
    return false;
}

void measure(const std::string& name, const std::string& path) {
    std::vector<std::string> args = {"orbitview-bench-" + name};
    if (path != "-") args.push_back(path);
    const auto start = Clock::now();
    RunningViewer viewer(ORBITVIEW_BINARY, args, {});
    if (!viewer.hasWindow() || viewer.waitFor(showsSomething, milliseconds(120000)).empty()) {
        std::printf("%-12s no frame\n", name.c_str());
        return;
    }
    const std::chrono::duration<double> startup = Clock::now() - start;
    const long residentKiB = viewer.residentKiB();
    viewer.watchDrawing();
    const long before = viewer.drawingReports();
    // Four seconds of dragging back and forth, one motion event every 2 ms: more events than
    // frames, so that the count is of the frames the viewer draws, not of the events sent.
    constexpr int events = 2000;
    std::vector<std::pair<int, int>> path2;
    for (int i = 0; i < events; ++i)
        path2.emplace_back(300 + (i % 200 < 100 ? i % 100 : 100 - i % 100) * 4, 350);
    std::vector<std::string> drag = {
        "mousemove", "--window", std::to_string(viewer.window()), "300", "350", "mousedown", "1"};
    for (const auto& [x, y] : path2) {
        for (const std::string& a :
             {std::string("mousemove"), std::string("--window"), std::to_string(viewer.window()),
              std::to_string(x), std::to_string(y), std::string("sleep"), std::string("0.002")})
            drag.push_back(a);
    }
    const auto dragStart = Clock::now();
    viewer.xdotool(drag);
    const auto dragEnd = Clock::now();
    const long frames = viewer.drawingReports() - before;
    viewer.xdotool({"mouseup", "1"});
    const std::chrono::duration<double> seconds = dragEnd - dragStart;
    std::printf(
        "%-12s %6ld frames %7.2f s %7.1f fps (%6.1f events/s)  startup %6.2f s  resident "
        "%8.1f MiB",
        name.c_str(), frames, seconds.count(), frames / seconds.count(), events / seconds.count(),
        startup.count(), residentKiB / 1024.0);
    // A key the scene does not use, at rest once the drag's frames are drawn.
    viewer.waitFor([](const Screenshot&) { return true; });
    const long pressed = viewer.drawingReports();
    const std::size_t points =
        path == "-" ? 0 : viewer::loadScene(path, std::nullopt).value().size();
    // The whole picture is the last frame before ten quiet seconds (a cloud drawn over
    // several frames), or the first frame.
    const bool inParts = points > viewer::thinnedAbove;
    const auto keyTime = Clock::now();
    viewer.key("k");
    double response = -1, whole = -1;
    long seen = 0;
    while (Clock::now() - keyTime < milliseconds(120000)) {
        const long n = viewer.drawingReports() - pressed;
        const std::chrono::duration<double> since = Clock::now() - keyTime;
        if (n > seen) {
            seen = n;
            if (response < 0) response = since.count();
            whole = since.count();
            if (!inParts) break;
        }
        if (inParts && seen >= 2 && since.count() - whole > 10) break;
        std::this_thread::sleep_for(milliseconds(5));
    }
    std::printf("  key: frame %5.2f s, whole %5.2f s, resident %8.1f MiB\n", response, whole,
                viewer.residentKiB() / 1024.0);
    std::fflush(stdout);
}

}  // namespace
}  // namespace orbitview::test

int main(int argc, char** argv) {
    for (int i = 1; i < argc; ++i) {
        const std::string a = argv[i];
        const auto eq = a.find('=');
        if (eq == std::string::npos) return 2;
        orbitview::test::measure(a.substr(0, eq), a.substr(eq + 1));
    }
    return 0;
}
