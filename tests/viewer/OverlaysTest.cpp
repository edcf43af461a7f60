// The look-through overlays with the real viewer in a private X server: each keypoint in the
// window pixel its file coordinates name (pixel (floor(x), floor(y)): the top-left image
// corner is (0, 0), see PixelConvention.h), observed and unobserved ones in their colours,
// an error line magnified by h, only the image's observations with a; and the error colours,
// which are the library's rasterise index image coloured through the colour scale.
#include <gtest/gtest.h>
#include <orbitview/camera/formats/ColmapFolder.h>
#include <orbitview/camera/formats/ColmapIntrinsics.h>
#include <orbitview/camera/interop/Pinhole.h>
#include <orbitview/camera/raster/Rasterise.h>
#include <orbitview/viewer/ColourScale.h>

#include <algorithm>
#include <cmath>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "CurrentTestName.h"
#include "RunningViewer.h"
#include "SyntheticReconstruction.h"
#include "TrackedReconstruction.h"

namespace orbitview::test {
namespace {

namespace fs = std::filesystem;

const Rgb observed{0, 255, 120}, unobserved{255, 60, 200}, errorLine{255, 80, 40};

struct KeypointCase {
    const char* name;
    double x, y;  // the file's coordinates
    bool hasPoint;
    int px, py;  // the pixel they name
};

// Whole and half coordinates, and ones just below a whole number, where rounding or a
// centre-origin convention would move the keypoint a pixel.
const KeypointCase keypointCases[] = {
    {"whole", 10.0, 20.0, true, 10, 20},          {"just below whole", 40.999, 30.5, false, 40, 30},
    {"image corner", 0.0, 0.0, true, 0, 0},       {"last column", 319.75, 100.25, false, 319, 100},
    {"pixel centre", 100.5, 60.5, true, 100, 60},
};

// A PINHOLE camera of 320 by 240 at the origin looking along +z, f = 200, principal point
// (160, 120): point (X, Y, 1) is at image coordinates (200 X + 160, 200 Y + 120). The observed
// keypoints' points lie a few pixels off them; point 4 is in no track.
fs::path writeKeypointModel() {
    const fs::path folder = fs::temp_directory_path() / ("orbitview_keys_" + currentTestName());
    fs::remove_all(folder);
    fs::create_directories(folder);
    std::ofstream(folder / "cameras.txt") << "1 PINHOLE 320 240 200 200 160 120\n";
    std::ofstream images(folder / "images.txt");
    images << "1 1 0 0 0 0 0 0 1 a.png\n";
    std::uint64_t next = 1;
    for (const KeypointCase& k : keypointCases)
        images << k.x << " " << k.y << " " << (k.hasPoint ? static_cast<long>(next++) : -1L) << " ";
    images << "\n";
    // Image coordinates (14.5, 20.5), (2.5, 2.5), (103.5, 60.5) and (200.5, 150.5).
    std::ofstream(folder / "points3D.txt") << "1 -0.7275 -0.4975 1 90 90 90 0.5 1 0\n"
                                              "2 -0.7875 -0.5875 1 90 90 90 0.5 1 2\n"
                                              "3 -0.2825 -0.2975 1 90 90 90 3 1 4\n"
                                              "4 0.2025 0.1525 1 200 100 50 0.5\n";
    return folder;
}

const int pointD[2] = {200, 150};

bool keypointShown(const Screenshot& s, const KeypointCase& k) {
    return s.at(k.px, k.py) == (k.hasPoint ? observed : unobserved);
}

TEST(KeypointOverlay, EachKeypointInThePixelItsCoordinatesNameAndKeysChangeWhatIsShown) {
    const fs::path model = writeKeypointModel();
    RunningViewer viewer(ORBITVIEW_BINARY,
                         {"orbitview-" + currentTestName(), model.string(), "--camera", "1"}, {});
    ASSERT_TRUE(viewer.hasWindow());
    const Screenshot plain = viewer.waitFor([](const Screenshot& s) {
        return s.at(pointD[0], pointD[1]) == Rgb{200, 100, 50};
    });
    ASSERT_FALSE(plain.empty()) << "point 4 not drawn";
    for (const KeypointCase& k : keypointCases)
        EXPECT_FALSE(keypointShown(plain, k)) << k.name << ": a keypoint before k";

    ASSERT_TRUE(viewer.key("k"));
    const Screenshot marked = viewer.waitFor([](const Screenshot& s) {
        return std::all_of(std::begin(keypointCases), std::end(keypointCases),
                           [&](const KeypointCase& k) { return keypointShown(s, k); });
    });
    ASSERT_FALSE(marked.empty()) << "the keypoints were not all drawn where expected";
    // A square of three pixels centred on the named pixel: the pixels two away in x and y
    // are not the marker's, so a marker a pixel off shows.
    for (const KeypointCase& k : keypointCases) {
        const Rgb colour = k.hasPoint ? observed : unobserved;
        for (int dy = -1; dy <= 1; ++dy)
            for (int dx = -1; dx <= 1; ++dx) {
                const int x = k.px + dx, y = k.py + dy;
                if (x < 0 || y < 0 || x >= marked.width || y >= marked.height) continue;
                EXPECT_EQ(marked.at(x, y), colour) << k.name << " at (" << x << ", " << y << ")";
            }
        for (const auto& [dx, dy] : {std::pair{-2, 0}, {2, 0}, {0, -2}, {0, 2}}) {
            const int x = k.px + dx, y = k.py + dy;
            if (x < 0 || y < 0 || x >= marked.width || y >= marked.height) continue;
            EXPECT_FALSE(marked.at(x, y) == colour) << k.name << " at (" << x << ", " << y << ")";
        }
    }
    // The error of the keypoint at (100.5, 60.5) is 3 px along x: magnified ten times its line
    // reaches x = 130.5.
    EXPECT_FALSE(marked.at(120, 60) == errorLine);
    ASSERT_TRUE(viewer.key("h"));
    EXPECT_FALSE(
        viewer.waitFor([](const Screenshot& s) { return s.at(120, 60) == errorLine; }).empty())
        << "the error line was not magnified";
    ASSERT_TRUE(viewer.key("a"));
    EXPECT_FALSE(viewer
                     .waitFor([](const Screenshot& s) {
                         return s.at(pointD[0], pointD[1]) == Rgb{0, 0, 0};
                     })
                     .empty())
        << "a point the image does not observe is still drawn";
}

// The error colours: each pixel of the image the colour of the error of the point the
// library's rasterise puts there, through the colour scale from 0 px to the 95th percentile
// of the shown points' errors; with r, of the points with an error of at most the bound.
struct ErrorColourCase {
    const char* name;
    const char* keys;
    double maxError;  // negative: every point
};

const ErrorColourCase errorColourCases[] = {
    {"every point", "g", -1},
    {"error at most 2 px", "rrr", 2},
};

Screenshot errorColoured(const ColmapModel& model, std::uint32_t id, double maxError) {
    const ColmapImage& image = model.images[id - 1];
    const CameraIntrinsics k = intrinsicsFromColmap(model.cameras[image.cameraId - 1]).value();
    std::vector<Vec3> cloud;
    std::vector<double> errors;
    for (std::size_t i = 0; i < model.points.size(); ++i)
        if (maxError < 0 || model.points.errors[i] <= maxError) {
            cloud.emplace_back(model.points.xyz[3 * i], model.points.xyz[3 * i + 1],
                               model.points.xyz[3 * i + 2]);
            errors.push_back(model.points.errors[i]);
        }
    std::vector<double> sorted = errors;
    std::sort(sorted.begin(), sorted.end());
    const double top =
        sorted[static_cast<std::size_t>(0.95 * static_cast<double>(sorted.size() - 1))];
    std::vector<std::int64_t> index(static_cast<std::size_t>(k.width) * k.height);
    EXPECT_TRUE(rasterise(cameraFromPinhole(colmapImagePinhole(image, k), k.width, k.height), cloud,
                          RasterImages{{}, index, {}}));
    Screenshot s;
    s.width = k.width;
    s.height = k.height;
    s.rgb.assign(3 * index.size(), 0);
    for (std::size_t p = 0; p < index.size(); ++p)
        if (index[p] >= 0) {
            const auto c = viewer::scaleColour(errors[static_cast<std::size_t>(index[p])] / top);
            std::copy(c.begin(), c.end(), s.rgb.begin() + 3 * p);
        }
    return s;
}

// The window is taller than the image, which shows at its own size with the legend below it.
constexpr int windowHeight = 400, imageTop = (windowHeight - 240) / 2;

long differingFromImage(const Screenshot& window, const Screenshot& image) {
    if (window.width != image.width || window.height != windowHeight) return -1;
    long n = 0;
    for (int y = 0; y < image.height; ++y)
        for (int x = 0; x < image.width; ++x)
            n += window.at(x, imageTop + y) == image.at(x, y) ? 0 : 1;
    return n;
}

TEST(ErrorColours, AreTheIndexImageOfRasteriseThroughTheColourScale) {
    const fs::path folder = fs::temp_directory_path() / ("orbitview_errors_" + currentTestName());
    fs::remove_all(folder);
    fs::create_directories(folder / "sparse");
    ColmapModel model = syntheticReconstruction(20000);
    addTracks(
        model, [](std::size_t i) { return static_cast<std::uint32_t>(1 + i % 4); },
        [](std::size_t i) { return 0.0625 * static_cast<double>((i * 7) % 61); });
    ASSERT_TRUE(writeColmapModel(folder / "sparse", model, ColmapForm::binary));
    RunningViewer viewer(ORBITVIEW_BINARY,
                         {"orbitview-" + currentTestName(), (folder / "sparse").string(),
                          "--camera", std::to_string(pinholeImage)},
                         {});
    ASSERT_TRUE(viewer.hasWindow());
    ASSERT_TRUE(viewer.xdotool(
        {"windowsize", std::to_string(viewer.window()), "320", std::to_string(windowHeight)}));
    for (const ErrorColourCase& c : errorColourCases) {
        SCOPED_TRACE(c.name);
        for (const char* key = c.keys; *key != 0; ++key)
            ASSERT_TRUE(viewer.key(std::string(1, *key)));
        const Screenshot expected = errorColoured(model, pinholeImage, c.maxError);
        const Screenshot shown = viewer.waitFor(
            [&](const Screenshot& s) { return differingFromImage(s, expected) == 0; });
        EXPECT_FALSE(shown.empty())
            << "differing pixels: " << differingFromImage(viewer.capture(), expected);
        // The legend's bar below the image, from the scale's first colour.
        const auto low = viewer::scaleColour(0);
        if (!shown.empty()) {
            EXPECT_EQ(shown.at(4, windowHeight - 1 - 34), (Rgb{low[0], low[1], low[2]}));
        }
    }
}

// o: the orbit view through a parallel projection, looking along -z from the start: a point
// behind another along z lands in the same pixel and is hidden by depth; under perspective
// the two are apart. The hidden one comes first in the file, so a depth the same for every
// point would show it.
TEST(Orthographic, PointsAlongTheViewShareAPixelAndTheNearerWins) {
    const fs::path folder = fs::temp_directory_path() / ("orbitview_ortho_" + currentTestName());
    fs::remove_all(folder);
    fs::create_directories(folder);
    const fs::path ply = folder / "line.ply";
    std::ofstream(ply) << "ply\nformat ascii 1.0\nelement vertex 4\nproperty float x\n"
                          "property float y\nproperty float z\nproperty uchar red\n"
                          "property uchar green\nproperty uchar blue\nend_header\n"
                          "1 0.5 -2 10 250 10\n1 0.5 0 250 10 10\n-1 -1 -1 90 90 90\n"
                          "-1 -1 1 90 90 90\n";
    RunningViewer viewer(ORBITVIEW_BINARY, {"orbitview-" + currentTestName(), ply.string()}, {});
    ASSERT_TRUE(viewer.hasWindow());
    const auto lit = [](const Screenshot& s, const Rgb& colour) {
        long n = 0;
        for (int y = 0; y < s.height; ++y)
            for (int x = 0; x < s.width; ++x) n += s.at(x, y) == colour ? 1 : 0;
        return n;
    };
    const Rgb hidden{10, 250, 10}, nearer{250, 10, 10};
    const Screenshot perspective = viewer.waitFor(
        [&](const Screenshot& s) { return lit(s, hidden) == 1 && lit(s, nearer) == 1; });
    ASSERT_FALSE(perspective.empty()) << "both points are not drawn apart under perspective";
    ASSERT_TRUE(viewer.key("o"));
    const Screenshot parallel = viewer.waitForChangeFrom(perspective);
    ASSERT_FALSE(parallel.empty());
    EXPECT_EQ(lit(parallel, nearer), 1);
    EXPECT_EQ(lit(parallel, hidden), 0);
    ASSERT_TRUE(viewer.key("o"));
    EXPECT_FALSE(viewer.waitForSame(perspective).empty());
}

}  // namespace
}  // namespace orbitview::test
