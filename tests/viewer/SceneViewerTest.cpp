// The viewer with a reconstruction, run for real in a private X server: what it shows
// through an image's camera against the library's rasterise, where it draws the camera
// frusta against the library's projection, its screenshots, and its answer to bad files.
#include <gtest/gtest.h>
#include <orbitview/camera/formats/ColmapFolder.h>
#include <orbitview/camera/formats/ColmapIntrinsics.h>
#include <orbitview/camera/formats/PlyPointCloud.h>
#include <orbitview/camera/interop/Pinhole.h>
#include <orbitview/camera/raster/Rasterise.h>
#include <orbitview/viewer/Scene.h>
#include <orbitview/viewer/SceneCache.h>
#include <orbitview/viewer/SceneViewer.h>
#include <orbitview/viewer/StartView.h>
#include <orbitview/viewer/image/ImageFiles.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <numbers>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "CurrentTestName.h"
#include "RunningViewer.h"
#include "SyntheticReconstruction.h"

namespace orbitview::test {
namespace {

namespace fs = std::filesystem;

// A folder of its own for each test, emptied first.
fs::path scratch(const std::string& name) {
    const fs::path folder = fs::temp_directory_path() / ("orbitview_scene_" + name);
    fs::remove_all(folder);
    fs::create_directories(folder);
    return folder;
}

fs::path writeModel(const std::string& name, std::size_t points, bool images = true) {
    const fs::path folder = scratch(name) / "sparse";
    fs::create_directories(folder);
    EXPECT_TRUE(
        writeColmapModel(folder, syntheticReconstruction(points, images), ColmapForm::binary));
    return folder;
}

std::vector<Vec3> cloudOf(const ColmapModel& model) {
    std::vector<Vec3> out;
    for (std::size_t i = 0; i < model.points.size(); ++i)
        out.emplace_back(model.points.xyz[3 * i], model.points.xyz[3 * i + 1],
                         model.points.xyz[3 * i + 2]);
    return out;
}

// What the fisheye sees at 90 degrees or more from its axis: the points in the image, and the
// pixels such a point wins.
struct PastNinety {
    long seen = 0;
    long drawn = 0;
};

// The picture the library's rasterise makes of image `id`, with the depth the viewer's
// look-through asks for (the range from the eye with a lens, z without): each pixel the colour
// of the point that wins it, black where none does.
Screenshot rasterised(const ColmapModel& model, std::uint32_t id,
                      PastNinety* pastNinety = nullptr) {
    const ColmapImage& image = *std::find_if(model.images.begin(), model.images.end(),
                                             [&](const ColmapImage& i) { return i.id == id; });
    const ColmapCamera& camera = model.cameras[image.cameraId - 1];
    const CameraIntrinsics k = intrinsicsFromColmap(camera).value();
    const Pinhole pose = colmapImagePinhole(image, k);
    const std::vector<Vec3> cloud = cloudOf(model);
    std::vector<std::int64_t> index(static_cast<std::size_t>(k.width) * k.height);
    const RasterImages out{{}, index, {}};
    RasterOptions withLens;
    withLens.depth = RasterDepth::range;
    bool drawn = false;
    if (k.lens == LensKind::none) {
        drawn = rasterise(cameraFromPinhole(pose, k.width, k.height), cloud, out);
    } else if (k.lens == LensKind::opencv) {
        drawn = rasterise(DistortedPinhole(pose, Distortion(k.distortion), k.width, k.height),
                          cloud, out, withLens);
    } else {
        const FisheyeCamera fisheye(
            pose,
            Fisheye(FisheyeCoefficients{k.fisheye[0], k.fisheye[1], k.fisheye[2], k.fisheye[3]}),
            k.width, k.height);
        drawn = rasterise(fisheye, cloud, out, withLens);
        if (pastNinety != nullptr) {
            *pastNinety = {};
            for (const Vec3& p : cloud) {
                const ImagePoint q = fisheye.project(p);
                if (fisheye.inView(p) && q.depth <= 0 && q.x >= 0 && q.x < k.width && q.y >= 0 &&
                    q.y < k.height)
                    ++pastNinety->seen;
            }
            for (const std::int64_t winner : index)
                if (winner >= 0 &&
                    fisheye.project(cloud[static_cast<std::size_t>(winner)]).depth <= 0)
                    ++pastNinety->drawn;
        }
    }
    EXPECT_TRUE(drawn);
    Screenshot s;
    s.width = k.width;
    s.height = k.height;
    s.rgb.assign(3 * index.size(), 0);
    for (std::size_t p = 0; p < index.size(); ++p)
        if (index[p] >= 0)
            for (int c = 0; c < 3; ++c) s.rgb[3 * p + c] = model.points.rgb[3 * index[p] + c];
    return s;
}

bool showsSomething(const Screenshot& s) {
    for (std::uint8_t v : s.rgb)
        if (v != 0) return true;
    return false;
}

long differingPixels(const Screenshot& a, const Screenshot& b) {
    if (a.width != b.width || a.height != b.height) return -1;
    long n = 0;
    for (int y = 0; y < a.height; ++y)
        for (int x = 0; x < a.width; ++x) n += a.at(x, y) == b.at(x, y) ? 0 : 1;
    return n;
}

struct LensCase {
    const char* name;
    std::uint32_t image;
};

void PrintTo(const LensCase& c, std::ostream* os) { *os << c.name; }

class LookThrough : public ::testing::TestWithParam<LensCase> {};

// At the image's own size every pixel is the library's: the colour of the nearest point
// in it (ties to the lowest index), by z without a lens and by the range from the eye with
// one, so that a fisheye shows what it sees past 90 degrees; the background where there is
// none.
TEST_P(LookThrough, AtNativeSizeTheWindowIsTheLibrarysIndexImageColoured) {
    const std::size_t points = 40000;
    const fs::path model = writeModel(currentTestName(), points);
    const ColmapModel expectedModel = syntheticReconstruction(points);
    PastNinety pastNinety;
    const Screenshot expected = rasterised(expectedModel, GetParam().image, &pastNinety);
    if (GetParam().image == fisheyeImage) {
        EXPECT_GT(pastNinety.seen, 100) << "no point past 90 degrees";
        // Drawn by the range from the eye, they win pixels beside and behind the plane.
        EXPECT_GT(pastNinety.drawn, 50) << "no point past 90 degrees drawn";
    }

    const std::string title = "orbitview-" + currentTestName();
    RunningViewer viewer(ORBITVIEW_BINARY,
                         {title, model.string(), "--camera", std::to_string(GetParam().image)}, {});
    ASSERT_TRUE(viewer.hasWindow());
    int width = 0, height = 0;
    viewer.size(width, height);
    EXPECT_EQ(width, 320);
    EXPECT_EQ(height, 240);
    const Screenshot shown = viewer.waitFor(showsSomething);
    ASSERT_FALSE(shown.empty());
    EXPECT_EQ(differingPixels(shown, expected), 0);
}

INSTANTIATE_TEST_SUITE_P(Lenses, LookThrough,
                         ::testing::Values(LensCase{"pinhole", pinholeImage},
                                           LensCase{"opencv", opencvImage},
                                           LensCase{"fisheye", fisheyeImage}),
                         [](const auto& info) { return std::string(info.param.name); });

// --screenshot writes the first frame and ends with status 0; it is the same picture as
// the window, and the same bytes every time.
TEST(Screenshot, IsTheFirstFrameAndTheSameBytesEachRun) {
    const fs::path model = writeModel(currentTestName(), 20000);
    std::vector<std::string> files;
    for (int run = 0; run < 2; ++run) {
        const fs::path png = model.parent_path() / ("shot" + std::to_string(run) + ".png");
        RunningViewer viewer(ORBITVIEW_BINARY,
                             {"orbitview-" + currentTestName(), model.string(), "--camera",
                              std::to_string(fisheyeImage), "--screenshot", png.string()},
                             {});
        ASSERT_EQ(viewer.waitForExit(), 0);
        std::ifstream in(png, std::ios::binary);
        files.emplace_back(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
        ASSERT_FALSE(files.back().empty());
    }
    EXPECT_EQ(files[0], files[1]);
    const auto image = viewer::readImage(model.parent_path() / "shot0.png");
    ASSERT_TRUE(image);
    Screenshot decoded;
    decoded.width = image.value().width;
    decoded.height = image.value().height;
    decoded.rgb = image.value().rgb;
    EXPECT_EQ(differingPixels(decoded, rasterised(syntheticReconstruction(20000), fisheyeImage)),
              0);
}

// The picture once it has stayed the same through `quiet` without a swap: the last frame of a
// cloud drawn over several.
Screenshot settled(RunningViewer& viewer, milliseconds quiet = milliseconds(1500)) {
    long seen = viewer.drawingReports();
    auto since = Clock::now();
    const auto deadline = since + milliseconds(60000);
    while (Clock::now() - since < quiet && Clock::now() < deadline) {
        std::this_thread::sleep_for(milliseconds(20));
        if (const long n = viewer.drawingReports(); n != seen) {
            seen = n;
            since = Clock::now();
        }
    }
    return viewer.waitFor([](const Screenshot&) { return true; });
}

// Point size 2 (]): GL draws the cloud, not the raster.
// A cloud too large for GL points to draw whole while dragging is drawn whole at rest over
// several frames into the back buffer: an input at rest swaps twice (the thinned cloud, then
// the whole one), never a part-drawn cloud, and the whole one is the picture before the input.
TEST(LargeCloud, DrawnOverSeveralFramesShowsOnlyWholePictures) {
    const fs::path model = writeModel(currentTestName(), viewer::thinnedAbove + 1);
    RunningViewer viewer(ORBITVIEW_BINARY, {"orbitview-" + currentTestName(), model.string()}, {});
    ASSERT_TRUE(viewer.hasWindow());
    ASSERT_FALSE(viewer.waitFor(showsSomething, milliseconds(60000)).empty());
    ASSERT_TRUE(viewer.watchDrawing());
    ASSERT_TRUE(viewer.key("bracketright"));
    const Screenshot whole = settled(viewer);
    ASSERT_FALSE(whole.empty());
    const long before = viewer.drawingReports();
    ASSERT_TRUE(viewer.key("k"));  // a key the scene does not use: the same picture again
    const auto deadline = Clock::now() + milliseconds(60000);
    while (viewer.drawingReports() - before < 2 && Clock::now() < deadline)
        std::this_thread::sleep_for(milliseconds(20));
    EXPECT_FALSE(viewer.waitFor([&](const Screenshot& s) { return s == whole; }).empty());
    std::this_thread::sleep_for(milliseconds(1000));
    EXPECT_EQ(viewer.drawingReports() - before, 2);
}

// The picture once `frames` more frames are on screen after the input and it is still.
Screenshot frameAfter(RunningViewer& viewer, const std::vector<std::string>& input,
                      long frames = 1) {
    const long before = viewer.drawingReports();
    EXPECT_TRUE(viewer.xdotool(input));
    const auto deadline = Clock::now() + milliseconds(60000);
    while (viewer.drawingReports() - before < frames && Clock::now() < deadline)
        std::this_thread::sleep_for(milliseconds(20));
    return viewer.waitFor([](const Screenshot&) { return true; });
}

// While dragging, a cloud of more than thinnedAbove points drawn by GL (point size 2) is drawn
// thinned, and always the same points: two frames of one view, the button held, are the same
// picture, which is not the whole cloud's (drawn once the button is let go, in the same view).
TEST(LargeCloud, ThinnedWhileDraggingIsTheSamePictureEveryFrame) {
    const fs::path model = writeModel(currentTestName(), viewer::thinnedAbove + 1);
    RunningViewer viewer(ORBITVIEW_BINARY, {"orbitview-" + currentTestName(), model.string()}, {});
    ASSERT_TRUE(viewer.hasWindow());
    ASSERT_FALSE(viewer.waitFor(showsSomething, milliseconds(60000)).empty());
    ASSERT_TRUE(viewer.watchDrawing());
    const std::string window = std::to_string(viewer.window());
    ASSERT_TRUE(viewer.key("bracketright"));
    settled(viewer);
    frameAfter(viewer, {"mousemove", "--window", window, "500", "350", "mousedown", "1",
                        "mousemove", "--window", window, "530", "360"});
    const Screenshot first = frameAfter(viewer, {"key", "--window", window, "k"});
    const Screenshot second = frameAfter(viewer, {"key", "--window", window, "k"});
    ASSERT_FALSE(first.empty());
    EXPECT_EQ(differingPixels(first, second), 0);
    const Screenshot whole = frameAfter(viewer, {"mouseup", "1"}, 2);  // thinned, then whole
    EXPECT_GT(differingPixels(first, whole), 1000);
}

// At point size 1 the raster draws the same cloud whole in every frame: at rest a key swaps
// once, to the picture --screenshot draws; while dragging, every frame of one view is the whole
// cloud's picture, the one shown once the button is let go.
TEST(LargeCloud, RasterisedIsWholeInEveryFrame) {
    const fs::path model = writeModel(currentTestName(), viewer::thinnedAbove + 1);
    const fs::path png = model.parent_path() / "whole.png";
    {
        RunningViewer shot(
            ORBITVIEW_BINARY,
            {"orbitview-" + currentTestName(), model.string(), "--screenshot", png.string()}, {});
        ASSERT_EQ(shot.waitForExit(), 0);
    }
    const auto image = viewer::readImage(png);
    ASSERT_TRUE(image);
    Screenshot whole;
    whole.width = image.value().width;
    whole.height = image.value().height;
    whole.rgb = image.value().rgb;

    RunningViewer viewer(ORBITVIEW_BINARY, {"orbitview-" + currentTestName(), model.string()}, {});
    ASSERT_TRUE(viewer.hasWindow());
    ASSERT_FALSE(
        viewer.waitFor([&](const Screenshot& s) { return s == whole; }, milliseconds(60000))
            .empty());
    ASSERT_TRUE(viewer.watchDrawing());
    const long before = viewer.drawingReports();
    const Screenshot again =
        frameAfter(viewer, {"key", "--window", std::to_string(viewer.window()), "k"});
    std::this_thread::sleep_for(milliseconds(1000));
    EXPECT_EQ(viewer.drawingReports() - before, 1);
    EXPECT_EQ(differingPixels(again, whole), 0);

    const std::string window = std::to_string(viewer.window());
    frameAfter(viewer, {"mousemove", "--window", window, "500", "350", "mousedown", "1",
                        "mousemove", "--window", window, "530", "360"});
    const Screenshot first = frameAfter(viewer, {"key", "--window", window, "k"});
    const Screenshot second = frameAfter(viewer, {"key", "--window", window, "k"});
    ASSERT_FALSE(first.empty());
    EXPECT_GT(differingPixels(first, whole), 1000);  // the view has turned
    EXPECT_EQ(differingPixels(first, second), 0);
    const Screenshot released = frameAfter(viewer, {"mouseup", "1"});
    EXPECT_EQ(differingPixels(first, released), 0);
}

// The orbit view's camera, as the viewer sets GL up: gluPerspective's 70 degrees from the
// top row to the bottom one and gluLookAt from the eye to the target.
Camera orbitCamera(const viewer::OrbitStart& start) {
    const double degrees = std::numbers::pi / 180;
    const double aspect = 1000.0 / 700.0;
    const double across = 2.0 * std::atan(std::tan(35.0 * degrees) * aspect) / degrees;
    const Vec3 eye = start.target + start.distance * start.frame.back();
    Camera camera(eye, start.target, start.frame.up());
    camera.setFieldOfViewFlipped(1000, 700, across);
    return camera;
}

bool isFrustumColour(const Rgb& c) { return c == Rgb{70, 160, 255} || c == Rgb{255, 220, 0}; }

// A camera of focal length 0 reads, but is not looked through: its two images are left out in
// one line, the others and every point stay.
TEST(SceneImages, ACameraThatCannotMakeAnImageLeavesItsImagesOutInOneLine) {
    ColmapModel model = syntheticReconstruction(50);
    model.cameras[1].params[0] = 0.0;
    const fs::path folder = scratch(currentTestName()) / "sparse";
    fs::create_directories(folder);
    ASSERT_TRUE(writeColmapModel(folder, model, ColmapForm::binary));
    const auto scene = viewer::loadScene(folder, std::nullopt);
    ASSERT_TRUE(scene) << scene.error().describe();
    ASSERT_EQ(scene.value().skipped.size(), 1u);
    const std::string& line = scene.value().skipped[0];
    EXPECT_NE(line.find(": camera 2: focal length 0 cannot make an image (and 1 other image of "
                        "the camera)"),
              std::string::npos)
        << line;
    std::vector<std::uint32_t> ids;
    for (const auto& image : scene.value().images) ids.push_back(image.id);
    EXPECT_EQ(ids, (std::vector<std::uint32_t>{1, 2, 5, 6}));
    EXPECT_EQ(scene.value().xyz.size(), 3u * 50u);
}

// Photos are read by the images' names: a name that would read outside the photo folder
// leaves its image out, in a line naming it; the others stay.
TEST(SceneImages, ANameThatLeavesThePhotoFolderLeavesItsImageOut) {
    ColmapModel model = syntheticReconstruction(10);
    model.images[0].name = "../../keep/notes.png";
    model.images[2].name = "sub/folder/c.png";
    const fs::path folder = scratch(currentTestName()) / "sparse";
    fs::create_directories(folder);
    ASSERT_TRUE(writeColmapModel(folder, model, ColmapForm::binary));
    const auto scene = viewer::loadScene(folder, std::nullopt);
    ASSERT_TRUE(scene) << scene.error().describe();
    ASSERT_EQ(scene.value().skipped.size(), 1u);
    EXPECT_EQ(scene.value().skipped[0].rfind("\"../../keep/notes.png\": a \"..\" in the name", 0),
              0u)
        << scene.value().skipped[0];
    ASSERT_EQ(scene.value().images.size(), model.images.size() - 1);
    EXPECT_EQ(scene.value().images[1].photo, folder.parent_path() / "images" / "sub/folder/c.png");
}

// Every frustum corner is drawn where the library's camera of the orbit view sees it: the
// image corner of K at the frustum's depth in front of the image's eye.
TEST(Frusta, CornersAreWhereTheOrbitViewProjectsThem) {
    const fs::path model = writeModel(currentTestName(), 0);
    const auto scene = viewer::loadScene(model, std::nullopt);
    ASSERT_TRUE(scene);
    const viewer::Box box = viewer::framingBox(scene.value());
    const double depth = viewer::frustumDepth(box);
    // Without points the box is the eyes': the start is framed on it grown by the frusta.
    const Camera orbit = orbitCamera(viewer::orbitStart(
        scene.value(), viewer::startBox(box, viewer::sceneFrusta(scene.value(), depth)),
        1000.0 / 700.0));

    RunningViewer viewer(ORBITVIEW_BINARY, {"orbitview-" + currentTestName(), model.string()}, {});
    ASSERT_TRUE(viewer.hasWindow());
    const Screenshot shown = viewer.waitFor(showsSomething);
    ASSERT_FALSE(shown.empty());

    const ColmapModel m = syntheticReconstruction(0);
    int corners = 0;
    for (const ColmapImage& image : m.images) {
        const CameraIntrinsics k = intrinsicsFromColmap(m.cameras[image.cameraId - 1]).value();
        const Pinhole pose = colmapImagePinhole(image, k);
        const Camera camera = cameraFromPinhole(pose, k.width, k.height);
        const double w = k.width, h = k.height;
        for (const auto& [u, v] : {std::pair{0.0, 0.0}, {w, 0.0}, {w, h}, {0.0, h}}) {
            // The ray through the image corner, scaled to reach the depth along the axis.
            const Ray ray = camera.unproject(u, v);
            const Vec3 axis = pose.rotation.transposed() * Vec3(0, 0, 1);
            const Vec3 corner = ray.origin + (depth / ray.direction.dot(axis)) * ray.direction;
            const ImagePoint p = orbit.project(corner);
            const int x = static_cast<int>(std::floor(p.x)), y = static_cast<int>(std::floor(p.y));
            bool lit = false;
            for (int dy = -1; dy <= 1; ++dy)
                for (int dx = -1; dx <= 1; ++dx)
                    lit = lit || isFrustumColour(shown.at(x + dx, y + dy));
            EXPECT_TRUE(lit) << "image " << image.id << " corner (" << u << ", " << v
                             << ") at pixel " << x << ", " << y;
            ++corners;
        }
    }
    EXPECT_EQ(corners, 24);
}

// v hides the frusta and shows them again; c looks through the selected image and back.
TEST(SceneKeys, FrustaAndLookThroughToggleAndRestore) {
    const fs::path model = writeModel(currentTestName(), 5000);
    RunningViewer viewer(ORBITVIEW_BINARY, {"orbitview-" + currentTestName(), model.string()}, {});
    ASSERT_TRUE(viewer.hasWindow());
    const auto frustumPixels = [](const Screenshot& s) {
        long n = 0;
        for (int y = 0; y < s.height; ++y)
            for (int x = 0; x < s.width; ++x) n += isFrustumColour(s.at(x, y)) ? 1 : 0;
        return n;
    };
    const Screenshot first =
        viewer.waitFor([&](const Screenshot& s) { return frustumPixels(s) > 100; });
    ASSERT_FALSE(first.empty());
    ASSERT_TRUE(viewer.key("v"));
    EXPECT_FALSE(
        viewer.waitFor([&](const Screenshot& s) { return frustumPixels(s) == 0; }).empty());
    ASSERT_TRUE(viewer.key("v"));
    EXPECT_FALSE(viewer.waitForSame(first).empty());
    ASSERT_TRUE(viewer.key("c"));
    const Screenshot through = viewer.waitForChangeFrom(first);
    ASSERT_FALSE(through.empty());
    EXPECT_EQ(frustumPixels(through), 0);
    ASSERT_TRUE(viewer.key("n"));
    EXPECT_FALSE(viewer.waitForChangeFrom(through).empty());
    ASSERT_TRUE(viewer.xdotool({"key", "p", "c"}));
    EXPECT_FALSE(viewer.waitForSame(first).empty());
}

void putFile(const fs::path& path, const std::string& bytes) {
    std::ofstream(path, std::ios::binary) << bytes;
}

std::string fileBytes(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

struct BadFile {
    const char* name;
    // Makes the bad input in the folder; returns the arguments and the file the message names.
    std::function<std::vector<std::string>(const fs::path&, std::string&)> make;
    const char* message;
};

void PrintTo(const BadFile& c, std::ostream* os) { *os << c.name; }

// A transforms.json of one frame whose point cloud is the file named.
std::string transformsNamingPly(const std::string& ply) {
    return R"({"camera_model": "OPENCV", "fl_x": 300, "fl_y": 300, "cx": 160, "cy": 120,
        "w": 320, "h": 240, "ply_file_path": ")" +
           ply + R"(", "frames": [{"file_path": "a.png",
        "transform_matrix": [[1,0,0,0],[0,1,0,0],[0,0,1,0],[0,0,0,1]]}]})";
}

const std::string validPly =
    "ply\nformat ascii 1.0\nelement vertex 2\nproperty float x\n"
    "property float y\nproperty float z\nend_header\n0 0 0\n1 1 1\n";

fs::path modelIn(const fs::path& folder) {
    const fs::path model = folder / "sparse";
    fs::create_directories(model);
    EXPECT_TRUE(writeColmapModel(model, syntheticReconstruction(10), ColmapForm::binary));
    return model;
}

const BadFile badFiles[] = {
    {"missing_path",
     [](const fs::path& f, std::string& named) {
         named = (f / "nothing_here").string();
         return std::vector<std::string>{named};
     },
     "no such file or folder"},
    {"unknown_kind",
     [](const fs::path& f, std::string& named) {
         named = (f / "notes.txt").string();
         putFile(named, "hello\n");
         return std::vector<std::string>{named};
     },
     "not a sparse model folder"},
    {"empty_folder",
     [](const fs::path& f, std::string& named) {
         named = f.string();
         return std::vector<std::string>{named};
     },
     "cameras"},
    {"truncated_points_bin",
     [](const fs::path& f, std::string& named) {
         const fs::path model = modelIn(f);
         named = (model / "points3D.bin").string();
         putFile(named, fileBytes(named).substr(0, 100));
         return std::vector<std::string>{model.string()};
     },
     "claims more"},
    {"empty_ply",
     [](const fs::path& f, std::string& named) {
         named = (f / "cloud.ply").string();
         putFile(named, "");
         return std::vector<std::string>{named};
     },
     "empty"},
    {"ply_big_endian",
     [](const fs::path& f, std::string& named) {
         named = (f / "cloud.ply").string();
         std::string text = validPly;
         text.replace(text.find("ascii"), 5, "binary_big_endian");
         putFile(named, text);
         return std::vector<std::string>{named};
     },
     "binary_big_endian is not supported"},
    {"ply_ends_early",
     [](const fs::path& f, std::string& named) {
         named = (f / "cloud.ply").string();
         putFile(named, validPly.substr(0, validPly.size() - 4));
         return std::vector<std::string>{named};
     },
     "the data ends inside element vertex 1"},
    {"json_invalid",
     [](const fs::path& f, std::string& named) {
         named = (f / "transforms.json").string();
         putFile(named, "{\"frames\": [");
         return std::vector<std::string>{named};
     },
     "invalid JSON"},
    {"json_ply_missing",
     [](const fs::path& f, std::string& named) {
         const fs::path json = f / "transforms.json";
         putFile(json, transformsNamingPly("points.ply"));
         named = (f / "points.ply").string();
         return std::vector<std::string>{json.string()};
     },
     "cannot open"},
    {"ply_is_dev_zero",
     [](const fs::path& f, std::string& named) {
         named = (f / "cloud.ply").string();
         fs::create_symlink("/dev/zero", named);
         return std::vector<std::string>{named};
     },
     "not a regular file"},
    {"json_is_a_pipe",
     [](const fs::path& f, std::string& named) {
         named = (f / "transforms.json").string();
         EXPECT_EQ(mkfifo(named.c_str(), 0600), 0);
         return std::vector<std::string>{named};
     },
     "not a regular file"},
    {"json_ply_is_dev_zero",
     [](const fs::path& f, std::string& named) {
         const fs::path json = f / "transforms.json";
         putFile(json, transformsNamingPly("zero.ply"));
         fs::create_symlink("/dev/zero", f / "zero.ply");
         named = (f / "zero.ply").string();
         return std::vector<std::string>{json.string()};
     },
     "not a regular file: a character device"},
    // A name from the file reads nothing outside the file's folder, even a valid cloud.
    {"json_ply_path_climbs_out",
     [](const fs::path& f, std::string& named) {
         fs::create_directories(f / "scene");
         const fs::path json = f / "scene" / "transforms.json";
         putFile(json, transformsNamingPly("../outside.ply"));
         putFile(f / "outside.ply", validPly);
         named = json.string();
         return std::vector<std::string>{json.string()};
     },
     "ply_file_path \"../outside.ply\": a \"..\" in the name"},
    {"json_ply_path_absolute",
     [](const fs::path& f, std::string& named) {
         const fs::path json = f / "transforms.json";
         putFile(f / "cloud.ply", validPly);
         putFile(json, transformsNamingPly((f / "cloud.ply").string()));
         named = json.string();
         return std::vector<std::string>{json.string()};
     },
     "an absolute path"},
    {"json_ply_is_a_pipe",
     [](const fs::path& f, std::string& named) {
         const fs::path json = f / "transforms.json";
         putFile(json, transformsNamingPly("points.ply"));
         named = (f / "points.ply").string();
         EXPECT_EQ(mkfifo(named.c_str(), 0600), 0);
         return std::vector<std::string>{json.string()};
     },
     "not a regular file: a FIFO"},
    {"ply_claims_10_to_the_12_vertices",
     [](const fs::path& f, std::string& named) {
         named = (f / "cloud.ply").string();
         std::string text = validPly;
         text.replace(text.find("ascii"), 5, "binary_little_endian");
         text.replace(text.find("vertex 2"), 8, "vertex 1000000000000");
         putFile(named, text.substr(0, text.find("end_header\n") + 11) + std::string(24, '\0'));
         return std::vector<std::string>{named};
     },
     "element vertex of 1000000000000 claims more than the 24 bytes left"},
    // 100 GB of which the disk holds the header: how far a reader gets with it before saying
    // why not depends on how it reads, but it says so on one line and ends.
    {"ply_sparse_100_gb",
     [](const fs::path& f, std::string& named) {
         named = (f / "cloud.ply").string();
         std::string text = validPly;
         text.replace(text.find("ascii"), 5, "binary_little_endian");
         putFile(named, text.substr(0, text.find("end_header\n") + 11));
         fs::resize_file(named, 100'000'000'000);
         return std::vector<std::string>{named};
     },
     ""},
    {"camera_id_absent",
     [](const fs::path& f, std::string& named) {
         const fs::path model = modelIn(f);
         named = model.string();
         return std::vector<std::string>{named, "--camera", "77"};
     },
     "no image with id 77"},
    {"point_id_absent",
     [](const fs::path& f, std::string& named) {
         const fs::path model = modelIn(f);
         named = model.string();
         return std::vector<std::string>{named, "--point", "999999"};
     },
     "no point with id 999999"},
    {"images_not_a_folder",
     [](const fs::path& f, std::string& named) {
         const fs::path model = modelIn(f);
         named = (f / "photos").string();
         return std::vector<std::string>{model.string(), "--images", named};
     },
     "not a folder"},
};

class BadFileRun : public ::testing::TestWithParam<BadFile> {};

// One line on stderr that names the file and the fault, status 1, and nothing tried with
// the display (there is none: an attempt would say so instead).
TEST_P(BadFileRun, OneMessageNamingTheFileAndStatusOne) {
    const fs::path folder = scratch(std::string("bad_") + GetParam().name);
    std::string named;
    const std::vector<std::string> args = GetParam().make(folder, named);
    const Outcome out = runWithoutDisplay(ORBITVIEW_BINARY, args);
    EXPECT_EQ(out.status, 1);
    EXPECT_EQ(out.stderrText.rfind("orbitview: ", 0), 0u) << out.stderrText;
    EXPECT_EQ(std::count(out.stderrText.begin(), out.stderrText.end(), '\n'), 1) << out.stderrText;
    EXPECT_NE(out.stderrText.find(named), std::string::npos) << out.stderrText;
    EXPECT_NE(out.stderrText.find(GetParam().message), std::string::npos) << out.stderrText;
    fs::remove_all(folder);
}

INSTANTIATE_TEST_SUITE_P(Files, BadFileRun, ::testing::ValuesIn(badFiles),
                         [](const auto& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace orbitview::test
