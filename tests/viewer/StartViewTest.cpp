// Where the orbit view starts, for a transforms.json whose cameras stand far out around the
// cloud (as such files' cameras often do): every camera's frustum, the selected one's too, is
// drawn inside the window, where the library's camera of the orbit view projects it.
#include <gtest/gtest.h>
#include <orbitview/camera/formats/PlyPointCloud.h>
#include <orbitview/viewer/Scene.h>
#include <orbitview/viewer/SceneCache.h>
#include <orbitview/viewer/SceneViewer.h>
#include <orbitview/viewer/StartView.h>

#include <cmath>
#include <filesystem>
#include <fstream>
#include <numbers>
#include <sstream>
#include <string>
#include <vector>

#include "CurrentTestName.h"
#include "RunningViewer.h"
#include "SyntheticReconstruction.h"

namespace orbitview::test {
namespace {

namespace fs = std::filesystem;

// The cloud of radius 4 in a PLY file and a transforms.json of eight cameras on a ring of radius
// 12 looking at it, the file written here by hand: camera-to-world matrices whose columns are the
// camera's right, up and back (OpenGL's axes) and its eye.
fs::path writeFarCameras(const std::string& name) {
    const fs::path folder = fs::temp_directory_path() / ("orbitview_start_" + name);
    fs::remove_all(folder);
    fs::create_directories(folder);
    const ColmapModel model = syntheticReconstruction(4000, false);
    EXPECT_TRUE(writePly(folder / "cloud.ply", PlyPointCloud{model.points.xyz, model.points.rgb}));
    std::ostringstream json;
    json.precision(17);
    json << R"({"camera_model": "OPENCV", "fl_x": 250, "fl_y": 250, "cx": 160, "cy": 120,)"
         << R"( "w": 320, "h": 240, "ply_file_path": "cloud.ply", "frames": [)";
    for (int i = 0; i < 8; ++i) {
        const double a = 2 * std::numbers::pi * i / 8;
        const Vec3 eye(12 * std::cos(a), 12 * std::sin(a), 2 * std::sin(3 * a));
        const Vec3 back = eye.normalized();
        const Vec3 right = Vec3(0, 0, 1).cross(back).normalized();
        const Vec3 up = back.cross(right);
        json << (i ? ", " : "") << R"({"file_path": "image)" << i + 1
             << R"(.png", "transform_matrix": [)";
        json << "[" << right.x << ", " << up.x << ", " << back.x << ", " << eye.x << "], ";
        json << "[" << right.y << ", " << up.y << ", " << back.y << ", " << eye.y << "], ";
        json << "[" << right.z << ", " << up.z << ", " << back.z << ", " << eye.z << "], ";
        json << "[0, 0, 0, 1]]}";
    }
    json << "]}\n";
    std::ofstream(folder / "transforms.json") << json.str();
    return folder / "transforms.json";
}

// The orbit view's camera as the viewer sets GL up in a window of this size.
Camera orbitCamera(const viewer::OrbitStart& start, int width, int height) {
    const double degrees = std::numbers::pi / 180;
    const double aspect = static_cast<double>(width) / height;
    const double across = 2.0 * std::atan(std::tan(35.0 * degrees) * aspect) / degrees;
    const Vec3 eye = start.target + start.distance * start.frame.back();
    Camera camera(eye, start.target, start.frame.up());
    camera.setFieldOfViewFlipped(width, height, across);
    return camera;
}

struct StartCase {
    const char* name;
    std::vector<std::string> args;  // after the file
    std::vector<std::string> keys;  // pressed before the picture is taken
    int selected;                   // the yellow frustum's image, an index
};

void PrintTo(const StartCase& c, std::ostream* os) { *os << c.name; }

class StartView : public ::testing::TestWithParam<StartCase> {};

TEST_P(StartView, ShowsEveryCameraInsideTheWindow) {
    const StartCase& c = GetParam();
    const fs::path json = writeFarCameras(currentTestName());
    const auto scene = viewer::loadScene(json, std::nullopt);
    ASSERT_TRUE(scene) << scene.error().describe();
    ASSERT_EQ(scene.value().images.size(), 8u);
    ASSERT_GT(scene.value().size(), 0u);

    std::vector<std::string> args = {"orbitview-" + currentTestName(), json.string()};
    args.insert(args.end(), c.args.begin(), c.args.end());
    RunningViewer viewer(ORBITVIEW_BINARY, args, {});
    ASSERT_TRUE(viewer.hasWindow());
    ASSERT_FALSE(viewer.waitFor([](const Screenshot&) { return true; }).empty());
    for (const std::string& key : c.keys) ASSERT_TRUE(viewer.key(key));
    int width = 0, height = 0;
    viewer.size(width, height);
    const Screenshot shown = viewer.waitFor([&](const Screenshot& s) {
        for (int x = 0; x < s.width; ++x)
            for (int y = 0; y < s.height; ++y)
                if (s.at(x, y) == Rgb{255, 220, 0}) return true;
        return false;
    });
    ASSERT_FALSE(shown.empty()) << "no selected frustum on screen";

    const viewer::Box box = viewer::framingBox(scene.value());
    const auto frusta = viewer::sceneFrusta(scene.value(), viewer::frustumDepth(box));
    const Camera orbit =
        orbitCamera(viewer::orbitStart(scene.value(), viewer::startBox(box, frusta),
                                       static_cast<double>(width) / height),
                    width, height);
    for (std::size_t i = 0; i < frusta.size(); ++i) {
        const Rgb colour = static_cast<int>(i) == c.selected ? Rgb{255, 220, 0} : Rgb{70, 160, 255};
        for (const Vec3& corner : frusta[i].corners) {
            const ImagePoint p = orbit.project(corner);
            ASSERT_TRUE(p.x >= 1 && p.x < width - 1 && p.y >= 1 && p.y < height - 1)
                << "image " << i << ": a corner at " << p.x << ", " << p.y << " is outside";
            bool lit = false;
            for (int dy = -1; dy <= 1; ++dy)
                for (int dx = -1; dx <= 1; ++dx)
                    lit = lit || shown.at(static_cast<int>(p.x) + dx, static_cast<int>(p.y) + dy) ==
                                     colour;
            EXPECT_TRUE(lit) << "image " << i << " corner at " << p.x << ", " << p.y;
        }
    }
}

INSTANTIATE_TEST_SUITE_P(
    Files, StartView,
    ::testing::Values(StartCase{"first_image_selected", {}, {}, 0},
                      StartCase{"camera_given_then_orbit", {"--camera", "6"}, {"c"}, 5}),
    [](const auto& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace orbitview::test
