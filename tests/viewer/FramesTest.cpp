// --frames, with the real viewer in a private X server: the same command writes the same bytes;
// the frame at an image is the very PNG --camera ID --screenshot writes of it; key y plays the
// path in the window and ends on the last image; bad path options are one line and status 1.
#include <gtest/gtest.h>
#include <orbitview/camera/formats/ColmapFolder.h>
#include <orbitview/viewer/image/ImageFiles.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "CurrentTestName.h"
#include "RunningViewer.h"
#include "SyntheticReconstruction.h"

namespace orbitview::test {
namespace {

namespace fs = std::filesystem;

fs::path pathModelFolder() {
    const fs::path folder = fs::temp_directory_path() / ("orbitview_frames_" + currentTestName());
    fs::remove_all(folder);
    fs::create_directories(folder / "sparse");
    EXPECT_TRUE(
        writeColmapModel(folder / "sparse", syntheticReconstruction(20000), ColmapForm::binary));
    return folder;
}

int runTo(const fs::path& folder, const std::vector<std::string>& args) {
    std::vector<std::string> all = {"orbitview-" + currentTestName(), (folder / "sparse").string()};
    all.insert(all.end(), args.begin(), args.end());
    RunningViewer viewer(ORBITVIEW_BINARY, all, {});
    return viewer.waitForExit(milliseconds(60000));
}

std::string fileContents(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

std::vector<std::string> frameFiles(const fs::path& folder) {
    std::vector<fs::path> names;
    for (const auto& entry : fs::directory_iterator(folder)) names.push_back(entry.path());
    std::sort(names.begin(), names.end());
    std::vector<std::string> out;
    for (const fs::path& name : names) out.push_back(fileContents(name));
    return out;
}

struct PathCase {
    const char* name;
    std::vector<std::string> args;
    std::size_t frames;
    // Frame index and image id pairs: the frame is that image's --camera screenshot.
    std::vector<std::pair<std::size_t, std::uint32_t>> atImages;
    // Given to the screenshots of the images too: what the window draws over the view.
    std::vector<std::string> drawn = {};
};

void PrintTo(const PathCase& c, std::ostream* os) { *os << c.name; }

class FramesOf : public ::testing::TestWithParam<PathCase> {};

TEST_P(FramesOf, AreTheSameBytesTwiceAndTheImagesOwnAtThem) {
    const PathCase& c = GetParam();
    const fs::path folder = pathModelFolder();
    std::vector<std::string> first = {"--frames", (folder / "a").string()};
    std::vector<std::string> second = {"--frames", (folder / "b").string()};
    for (std::vector<std::string>* run : {&first, &second}) {
        run->insert(run->end(), c.args.begin(), c.args.end());
        run->insert(run->end(), c.drawn.begin(), c.drawn.end());
    }
    ASSERT_EQ(runTo(folder, first), 0);
    ASSERT_EQ(runTo(folder, second), 0);
    const std::vector<std::string> a = frameFiles(folder / "a"), b = frameFiles(folder / "b");
    ASSERT_EQ(a.size(), c.frames);
    EXPECT_TRUE(a == b) << "the second run wrote other bytes";
    for (std::size_t i = 1; i < a.size(); ++i) EXPECT_NE(a[i], a[i - 1]) << "frame " << i;
    for (const auto& [frame, id] : c.atImages) {
        const fs::path shot = folder / ("image" + std::to_string(id) + ".png");
        std::vector<std::string> camera = {"--camera", std::to_string(id), "--screenshot",
                                           shot.string()};
        camera.insert(camera.end(), c.drawn.begin(), c.drawn.end());
        ASSERT_EQ(runTo(folder, camera), 0);
        EXPECT_TRUE(a[frame] == fileContents(shot)) << "frame " << frame << " is not image " << id;
    }
}

INSTANTIATE_TEST_SUITE_P(
    Paths, FramesOf,
    ::testing::Values(
        PathCase{"every_image",
                 {"--between", "3"},
                 21,
                 {{0, 1}, {4, 2}, {8, 3}, {12, 4}, {16, 5}, {20, 6}}},
        PathCase{"ids_given", {"--path", "5,2", "--between", "0"}, 2, {{0, 5}, {1, 2}}},
        PathCase{
            "orbit_style", {"--path", "1,5", "--between", "2", "--path-style", "orbit"}, 4, {}},
        // A picked point: its panel and ring in every frame, at the images as their screenshots
        // with the same point picked draw them.
        PathCase{"a_picked_point",
                 {"--path", "1,3", "--between", "2"},
                 4,
                 {{0, 1}, {3, 3}},
                 {"--point", "7"}}),
    [](const auto& info) { return std::string(info.param.name); });

// Key y in look-through plays the path and ends on the last image, the very picture its frame
// file holds.
TEST(PathKey, PlaysThePathAndEndsOnTheLastImage) {
    const fs::path folder = pathModelFolder();
    ASSERT_EQ(
        runTo(folder, {"--frames", (folder / "a").string(), "--path", "1,4", "--between", "5"}), 0);
    const auto last = viewer::readImage(folder / "a" / "frame_00006.png");
    ASSERT_TRUE(last);
    Screenshot expected;
    expected.width = last.value().width;
    expected.height = last.value().height;
    expected.rgb = last.value().rgb;

    RunningViewer viewer(ORBITVIEW_BINARY,
                         {"orbitview-" + currentTestName(), (folder / "sparse").string(),
                          "--camera", "1", "--path", "1,4", "--between", "5"},
                         {});
    ASSERT_TRUE(viewer.hasWindow());
    const Screenshot start = viewer.waitFor([](const Screenshot&) { return true; });
    ASSERT_FALSE(start.empty());
    ASSERT_FALSE(start == expected);
    ASSERT_TRUE(viewer.watchDrawing());
    const long before = viewer.drawingReports();
    ASSERT_TRUE(viewer.key("y"));
    EXPECT_FALSE(viewer.waitFor([&](const Screenshot& s) { return s == expected; }).empty());
    // Seven frames of the path and the last image once more, at the least.
    EXPECT_GE(viewer.drawingReports() - before, 7);
}

Outcome pathRefusal(const fs::path& folder, std::vector<std::string> args) {
    args.insert(args.begin(), (folder / "sparse").string());
    return runWithoutDisplay(ORBITVIEW_BINARY, args);
}

TEST(PathOptions, BadOnesAreOneLineAndStatusOne) {
    const fs::path folder = pathModelFolder();
    const std::string model = (folder / "sparse").string();
    const std::string x = (folder / "x").string();
    const std::vector<std::pair<std::vector<std::string>, std::string>> cases = {
        {{"--frames", x, "--path", "1,99"}, model + ": no image with id 99 for the path"},
        {{"--path", "1,x"}, "--path takes image ids separated by commas, not '1,x'"},
        {{"--path", "1,,2"}, "--path takes image ids separated by commas, not '1,,2'"},
        {{"--between", "-1"}, "--between takes a number of frames from 0 to 100000, not '-1'"},
        {{"--path-style", "side"}, "--path-style takes look or orbit, not 'side'"},
        {{"--frames", x, "--screenshot", "y.png"}, "--frames or --screenshot, not both"},
        {{"--frames"}, "--frames needs a value"},
    };
    for (const auto& [args, message] : cases) {
        const Outcome r = pathRefusal(folder, args);
        EXPECT_EQ(r.status, 1) << message;
        EXPECT_EQ(r.stderrText, "orbitview: " + message + "\n");
    }
    EXPECT_FALSE(fs::exists(folder / "x")) << "a refused command wrote frames";
}

}  // namespace
}  // namespace orbitview::test
