// The orbit view's cloud drawn by the library's rasterise, with the real viewer in a private X
// server: the window's pixels (read back by --screenshot) against the library's index image
// through the camera of the matrices the view was drawn with, and the frusta GL draws after
// the cloud hidden where the cloud is nearer and drawn where it is farther.
#include <gtest/gtest.h>
#include <orbitview/camera/formats/ColmapFolder.h>
#include <orbitview/camera/formats/PlyPointCloud.h>
#include <orbitview/camera/interop/GLCamera.h>
#include <orbitview/camera/raster/Rasterise.h>
#include <orbitview/viewer/Scene.h>
#include <orbitview/viewer/SceneCache.h>
#include <orbitview/viewer/SceneViewer.h>
#include <orbitview/viewer/image/ImageFiles.h>

#include <array>
#include <cmath>
#include <filesystem>
#include <fstream>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <vector>

#include "CurrentTestName.h"
#include "RunningViewer.h"
#include "SyntheticReconstruction.h"

namespace orbitview::test {
namespace {

namespace fs = std::filesystem;
using Json = nlohmann::json;

fs::path scratch(const std::string& name) {
    const fs::path folder = fs::temp_directory_path() / ("orbitview_raster_" + name);
    fs::remove_all(folder);
    fs::create_directories(folder);
    return folder;
}

// The first frame of the scene and the matrices its report says the orbit view used.
struct OrbitShot {
    Screenshot picture;
    std::array<double, 16> projection{}, modelview{};
    int width = 0, height = 0;
    Camera camera() const {
        return cameraFromGL(projection.data(), modelview.data(), width, height);
    }
};

std::optional<OrbitShot> orbitShot(const fs::path& scene, const fs::path& folder) {
    const fs::path png = folder / "shot.png", json = folder / "shot.json";
    RunningViewer viewer(ORBITVIEW_BINARY,
                         {"orbitview-" + currentTestName(), scene.string(), "--screenshot",
                          png.string(), "--report", json.string()},
                         {});
    if (viewer.waitForExit() != 0) return std::nullopt;
    const auto image = viewer::readImage(png);
    std::ifstream in(json);
    const Json report = Json::parse(in, nullptr, false);
    if (!image || report.is_discarded() || report["orbit_view"].is_null()) return std::nullopt;
    OrbitShot shot;
    shot.picture = {image.value().width, image.value().height, image.value().rgb};
    const Json& view = report["orbit_view"];
    shot.projection = view["projection"].get<std::array<double, 16>>();
    shot.modelview = view["modelview"].get<std::array<double, 16>>();
    shot.width = view["width"].get<int>();
    shot.height = view["height"].get<int>();
    return shot;
}

// What the viewer's rasterised cloud is: each pixel the colour of the point rasterise's index
// image gives it (grey, 160, without colours), black where none; GL's rows are from the
// bottom, the screenshot's from the top.
Screenshot libraryPicture(const Camera& camera, std::span<const Vec3> cloud,
                          std::span<const std::uint8_t> rgb) {
    const std::size_t w = static_cast<std::size_t>(camera.width);
    const std::size_t h = static_cast<std::size_t>(camera.height);
    std::vector<std::int64_t> index(w * h);
    EXPECT_TRUE(rasterise(camera, cloud, RasterImages{{}, index, {}}));
    Screenshot s{camera.width, camera.height, std::vector<std::uint8_t>(3 * w * h, 0)};
    for (std::size_t y = 0; y < h; ++y)
        for (std::size_t x = 0; x < w; ++x) {
            const std::int64_t i = index[y * w + x];
            if (i < 0) continue;
            std::uint8_t* out = &s.rgb[3 * ((h - 1 - y) * w + x)];
            for (std::size_t c = 0; c < 3; ++c)
                out[c] = rgb.empty() ? 160 : rgb[3 * static_cast<std::size_t>(i) + c];
        }
    return s;
}

long differingPixels(const Screenshot& a, const Screenshot& b) {
    if (a.width != b.width || a.height != b.height) return -1;
    long n = 0;
    for (int y = 0; y < a.height; ++y)
        for (int x = 0; x < a.width; ++x) n += a.at(x, y) == b.at(x, y) ? 0 : 1;
    return n;
}

struct CloudCase {
    const char* name;
    bool colours;
};

void PrintTo(const CloudCase& c, std::ostream* os) { *os << c.name; }

class RasterisedOrbit : public ::testing::TestWithParam<CloudCase> {};

// A PLY cloud (no frusta, no legend) of the fewest points the raster draws: every pixel of the
// window is the library's, the winner's colour where a point wins, the background elsewhere.
TEST_P(RasterisedOrbit, TheWindowIsTheLibrarysIndexImageColoured) {
    const fs::path folder = scratch(currentTestName());
    const ColmapModel model = syntheticReconstruction(viewer::rasterisedFrom, false);
    PlyPointCloud cloud{model.points.xyz,
                        GetParam().colours ? model.points.rgb : std::vector<std::uint8_t>{}};
    const fs::path ply = folder / "cloud.ply";
    ASSERT_TRUE(writePly(ply, cloud));
    const auto scene = viewer::loadScene(ply, std::nullopt);
    ASSERT_TRUE(scene);
    const auto shot = orbitShot(ply, folder);
    ASSERT_TRUE(shot);
    const Screenshot expected =
        libraryPicture(shot->camera(), scene.value().points(), scene.value().rgb);
    long lit = 0;
    for (std::size_t i = 0; i < expected.rgb.size(); i += 3) lit += expected.rgb[i] != 0;
    EXPECT_GT(lit, 10000);
    EXPECT_EQ(differingPixels(shot->picture, expected), 0);
}

INSTANTIATE_TEST_SUITE_P(Clouds, RasterisedOrbit,
                         ::testing::Values(CloudCase{"FileColours", true},
                                           CloudCase{"Grey", false}),
                         [](const auto& info) { return std::string(info.param.name); });

bool isFrustumColour(const Rgb& c) { return c == Rgb{70, 160, 255}; }

// The synthetic reconstruction's frusta stand inside its sphere of points, which hides parts of
// them from the orbit view and not others. Points along every frustum line, through the view's
// camera, against the library's depth image: in a pixel a point wins by a clear margin the line
// is hidden; in one where the line is clearly nearer than its point it is drawn (GL's line
// lights one pixel a column or row, not every pixel it passes through: most of them).
TEST(RasterisedOrbit, FrustumLinesBehindTheCloudAreHiddenAndInFrontAreDrawn) {
    const fs::path folder = scratch(currentTestName());
    const fs::path sparse = folder / "sparse";
    fs::create_directories(sparse);
    const ColmapModel model = syntheticReconstruction(viewer::rasterisedFrom);
    ASSERT_TRUE(writeColmapModel(sparse, model, ColmapForm::binary));
    const auto scene = viewer::loadScene(sparse, std::nullopt);
    ASSERT_TRUE(scene);
    const auto shot = orbitShot(sparse, folder);
    ASSERT_TRUE(shot);
    const Camera camera = shot->camera();
    const std::size_t w = static_cast<std::size_t>(camera.width);
    const std::size_t h = static_cast<std::size_t>(camera.height);
    std::vector<double> depth(w * h);
    std::vector<std::int64_t> index(w * h);
    ASSERT_TRUE(rasterise(camera, scene.value().points(), RasterImages{depth, index, {}}));

    const double frustumDepth = viewer::frustumDepth(viewer::framingBox(scene.value()));
    // Per pixel: 1 where every sample in it is clearly behind the cloud, 2 where one is clearly
    // in front of it, 0 elsewhere; -2 left out: near the corners' 3-pixel points and near the
    // selected image's frustum (the first), drawn 3 pixels wide in another colour.
    std::vector<int> verdict(w * h, -1);
    const auto pixelOf = [&](const ImagePoint& p) -> std::optional<std::size_t> {
        if (!(p.depth > 0) || !(p.x >= 2 && p.y >= 2 && p.x < w - 2 && p.y < h - 2))
            return std::nullopt;
        return static_cast<std::size_t>(p.y) * w + static_cast<std::size_t>(p.x);
    };
    const auto leaveOut = [&](std::size_t pixel) {
        for (long dy = -2; dy <= 2; ++dy)
            for (long dx = -2; dx <= 2; ++dx)
                verdict[static_cast<std::size_t>(static_cast<long>(pixel) +
                                                 dy * static_cast<long>(w) + dx)] = -2;
    };
    const std::vector<viewer::Frustum> frusta = viewer::sceneFrusta(scene.value(), frustumDepth);
    const auto linesOf = [](const viewer::Frustum& f) {
        const auto& c = f.corners;
        const Vec3 roof = 0.5 * (c[0] + c[1]) + 0.5 * (c[0] - c[3]);
        return std::array<std::pair<Vec3, Vec3>, 10>{{{f.eye, c[0]},
                                                      {f.eye, c[1]},
                                                      {f.eye, c[2]},
                                                      {f.eye, c[3]},
                                                      {c[0], c[1]},
                                                      {c[1], c[2]},
                                                      {c[2], c[3]},
                                                      {c[3], c[0]},
                                                      {c[0], roof},
                                                      {roof, c[1]}}};
    };
    constexpr int samples = 4000;
    for (std::size_t k = 0; k < frusta.size(); ++k) {
        for (const Vec3& corner : frusta[k].corners)
            if (const auto pixel = pixelOf(camera.project(corner))) leaveOut(*pixel);
        if (k != 0) continue;
        for (const auto& [a, b] : linesOf(frusta[k]))
            for (int s = 0; s <= samples; ++s)
                if (const auto pixel = pixelOf(camera.project(a + (s / double(samples)) * (b - a))))
                    leaveOut(*pixel);
    }
    for (std::size_t k = 1; k < frusta.size(); ++k)
        for (const auto& [a, b] : linesOf(frusta[k]))
            for (int s = 0; s <= samples; ++s) {
                const ImagePoint p = camera.project(a + (s / double(samples)) * (b - a));
                const auto pixel = pixelOf(p);
                if (!pixel || verdict[*pixel] == -2) continue;
                int& v = verdict[*pixel];
                const std::int64_t winner = index[*pixel];
                const bool behind = winner >= 0 && p.depth > depth[*pixel] * 1.01;
                const bool front = winner >= 0 && p.depth < depth[*pixel] * 0.99;
                if (front)
                    v = 2;
                else if (behind && v == -1)
                    v = 1;
                else if (!behind && v != 2)
                    v = 0;
            }
    long behind = 0, shownBehind = 0, front = 0, shownFront = 0;
    for (std::size_t y = 0; y < h; ++y)
        for (std::size_t x = 0; x < w; ++x) {
            const int v = verdict[y * w + x];
            const bool shown =
                isFrustumColour(shot->picture.at(static_cast<int>(x), static_cast<int>(h - 1 - y)));
            if (v == 1) {
                ++behind;
                shownBehind += shown;
            }
            if (v == 2) {
                ++front;
                shownFront += shown;
            }
        }
    EXPECT_GT(behind, 200);
    EXPECT_EQ(shownBehind, 0);
    EXPECT_GT(front, 200);
    EXPECT_GT(shownFront, front * 6 / 10);
}

}  // namespace
}  // namespace orbitview::test
