// Look-through of an image shown at another size than its own, with the real viewer in a
// private X server: a point must light the window pixel that the image's pixel grid, scaled
// about the image's top-left corner, puts it in (the model's pixel coordinates times the scale,
// worked out by hand), with its own colour.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "CurrentTestName.h"
#include "RunningViewer.h"

namespace orbitview::test {
namespace {

namespace fs = std::filesystem;

struct LitPixel {
    int x, y;
    Rgb colour;
};

// A point at depth 1 in front of a camera at the origin looking along +z (image x right,
// y down), where it lands in the window, and its colour.
struct ScaledPoint {
    double x, y;  // the point (x, y, 1)
    LitPixel expected;
};

struct ScaleCase {
    const char* name;
    int width, height;  // the image's
    double f, cx, cy;   // PINHOLE fx = fy, cx, cy: the model's corner-origin pixels
    int windowWidth, windowHeight;
    bool resize;  // the window is resized to that, else it opens so
    std::vector<ScaledPoint> points;
};

void PrintTo(const ScaleCase& c, std::ostream* os) { *os << c.name; }

// The model's pixel (u, v) of a point is (f x + cx, f y + cy); shown at scale s it is (s u, s v)
// of the window, in the window pixel (floor(s u), floor(s v)). Every point lands a quarter of a
// window pixel or more from a pixel edge.
const ScaleCase scaleCases[] = {
    // 320 by 240 in a window of 640 by 480: scale 2. The principal ray, (160.625, 120.625) in
    // the image, is (321.25, 241.25) in the window.
    {"twice",
     320,
     240,
     256,
     160.625,
     120.625,
     640,
     480,
     true,
     {{0, 0, {321, 241, {200, 100, 50}}},
      {-0.46875, -0.3125, {81, 81, {50, 200, 100}}},  // (40.625, 40.625)
      {0.5, 0.25, {577, 369, {129, 128, 255}}}}},     // (288.625, 184.625)
    // 2000 by 1400, too large for the screen: it opens at half its size, 1000 by 700. The
    // principal ray, (1001.75, 701.75) in the image, is (500.875, 350.875) in the window.
    {"half",
     2000,
     1400,
     512,
     1001.75,
     701.75,
     1000,
     700,
     false,
     {{0, 0, {500, 350, {200, 100, 50}}},
      {-1, -1, {244, 94, {50, 200, 100}}},      // (489.75, 189.75)
      {1, 0.5, {756, 478, {129, 128, 255}}}}},  // (1513.75, 957.75)
};

std::string number(double v) {
    std::ostringstream out;
    out.precision(17);
    out << v;
    return out.str();
}

// The sparse model as text, as a reconstruction program writes it: one PINHOLE camera, one
// image at the origin with no keypoints, and the points.
fs::path writeScaleModel(const ScaleCase& c) {
    const fs::path folder = fs::temp_directory_path() / ("orbitview_scale_" + currentTestName());
    fs::remove_all(folder);
    fs::create_directories(folder);
    std::ofstream(folder / "cameras.txt")
        << "1 PINHOLE " << c.width << " " << c.height << " " << number(c.f) << " " << number(c.f)
        << " " << number(c.cx) << " " << number(c.cy) << "\n";
    std::ofstream(folder / "images.txt") << "1 1 0 0 0 0 0 0 1 a.png\n\n";
    std::ofstream points(folder / "points3D.txt");
    for (std::size_t i = 0; i < c.points.size(); ++i) {
        const ScaledPoint& p = c.points[i];
        points << i + 1 << " " << number(p.x) << " " << number(p.y) << " 1 " << p.expected.colour.r
               << " " << p.expected.colour.g << " " << p.expected.colour.b << " 0\n";
    }
    return folder;
}

std::vector<LitPixel> litPixels(const Screenshot& s) {
    std::vector<LitPixel> lit;
    for (int y = 0; y < s.height; ++y)
        for (int x = 0; x < s.width; ++x)
            if (!(s.at(x, y) == Rgb{0, 0, 0})) lit.push_back({x, y, s.at(x, y)});
    return lit;
}

std::string describe(const std::vector<LitPixel>& pixels) {
    std::ostringstream out;
    for (const LitPixel& p : pixels)
        out << " (" << p.x << ", " << p.y << ") = (" << p.colour.r << ", " << p.colour.g << ", "
            << p.colour.b << ")";
    return out.str();
}

class LookThroughScaled : public ::testing::TestWithParam<ScaleCase> {};

TEST_P(LookThroughScaled, EachPointLightsTheWindowPixelOfItsScaledImagePixel) {
    const ScaleCase& c = GetParam();
    const fs::path model = writeScaleModel(c);
    RunningViewer viewer(ORBITVIEW_BINARY,
                         {"orbitview-" + currentTestName(), model.string(), "--camera", "1"}, {});
    ASSERT_TRUE(viewer.hasWindow());
    if (c.resize) {
        ASSERT_TRUE(
            viewer.xdotool({"windowsize", std::to_string(viewer.window()),
                            std::to_string(c.windowWidth), std::to_string(c.windowHeight)}));
    }
    const Screenshot shown = viewer.waitFor([&](const Screenshot& s) {
        return s.width == c.windowWidth && s.height == c.windowHeight && !litPixels(s).empty();
    });
    ASSERT_FALSE(shown.empty()) << "no picture of " << c.windowWidth << " by " << c.windowHeight;
    std::vector<LitPixel> expected;
    for (const ScaledPoint& p : c.points) expected.push_back(p.expected);
    std::sort(expected.begin(), expected.end(), [](const LitPixel& a, const LitPixel& b) {
        return a.y != b.y ? a.y < b.y : a.x < b.x;
    });
    const std::vector<LitPixel> lit = litPixels(shown);
    EXPECT_EQ(describe(lit), describe(expected));
}

INSTANTIATE_TEST_SUITE_P(Scales, LookThroughScaled, ::testing::ValuesIn(scaleCases),
                         [](const auto& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace orbitview::test
