// The orbit view's points in the colours of the cloud's file, with the real viewer in a
// private X server: points are drawn unlit, so every pixel a point lights is its colour byte
// for byte, channels of 128 and above included.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <set>
#include <sstream>
#include <string>
#include <tuple>
#include <vector>

#include "CurrentTestName.h"
#include "RunningViewer.h"

namespace orbitview::test {
namespace {

namespace fs = std::filesystem;

struct ColouredPoint {
    double x, y, z;
    int r, g, b;
};

// Nine points on a 3 by 3 grid, far apart on screen, none black like the background.
const ColouredPoint gridPoints[] = {
    {0, 0, 0, 200, 100, 50}, {1, 0, 0, 255, 128, 129}, {2, 0, 0, 128, 255, 0},
    {0, 1, 0, 50, 150, 250}, {1, 1, 0, 129, 130, 131}, {2, 1, 0, 255, 255, 255},
    {0, 2, 0, 0, 0, 1},      {1, 2, 0, 127, 128, 127}, {2, 2, 0, 1, 254, 200},
};

using Colour = std::tuple<int, int, int>;

std::string describe(const std::set<Colour>& colours) {
    std::ostringstream out;
    for (const auto& [r, g, b] : colours) out << " (" << r << ", " << g << ", " << b << ")";
    return out.str();
}

TEST(OrbitColours, EveryPointIsDrawnInItsFilesColour) {
    const fs::path folder = fs::temp_directory_path() / ("orbitview_colours_" + currentTestName());
    fs::remove_all(folder);
    fs::create_directories(folder);
    const fs::path ply = folder / "grid.ply";
    {
        std::ofstream out(ply);
        out << "ply\nformat ascii 1.0\nelement vertex " << std::size(gridPoints)
            << "\nproperty float x\nproperty float y\nproperty float z\n"
               "property uchar red\nproperty uchar green\nproperty uchar blue\nend_header\n";
        for (const ColouredPoint& p : gridPoints)
            out << p.x << " " << p.y << " " << p.z << " " << p.r << " " << p.g << " " << p.b
                << "\n";
    }
    std::set<Colour> expected;
    for (const ColouredPoint& p : gridPoints) expected.insert({p.r, p.g, p.b});

    RunningViewer viewer(ORBITVIEW_BINARY, {"orbitview-" + currentTestName(), ply.string()}, {});
    ASSERT_TRUE(viewer.hasWindow());
    // One frame draws every point: once a pixel is lit and the picture holds still, all are.
    const Screenshot shown = viewer.waitFor([](const Screenshot& s) {
        for (int y = 0; y < s.height; ++y)
            for (int x = 0; x < s.width; ++x)
                if (!(s.at(x, y) == Rgb{0, 0, 0})) return true;
        return false;
    });
    ASSERT_FALSE(shown.empty()) << "no point drawn";
    std::set<Colour> drawn;
    for (int y = 0; y < shown.height; ++y)
        for (int x = 0; x < shown.width; ++x) {
            const Rgb c = shown.at(x, y);
            if (!(c == Rgb{0, 0, 0})) drawn.insert({c.r, c.g, c.b});
        }
    EXPECT_EQ(describe(drawn), describe(expected));
}

}  // namespace
}  // namespace orbitview::test
