// -geometry, which GLUT reads too: a size it names is the window's, for the two spheres, an orbit
// and a look-through alike; a value that names no size or position is refused before any window,
// with one line and status 1.
#include <gtest/gtest.h>
#include <orbitview/camera/formats/ColmapFolder.h>
#include <unistd.h>

#include <filesystem>
#include <string>
#include <vector>

#include "CurrentTestName.h"
#include "RunningViewer.h"
#include "SyntheticReconstruction.h"

namespace orbitview::test {
namespace {

namespace fs = std::filesystem;

// A model of the synthetic reconstruction in a folder of the test's own: ctest runs the cases
// at once, each in its own process.
fs::path geometryModel() {
    // The test's name goes into the parent folder, so cases running at once do not delete each
    // other's models.
    const fs::path f =
        fs::temp_directory_path() / ("orbitview_geometry_" + currentTestName()) / "sparse";
    // Clears the parent as well as the leaf, so nothing left by an earlier run of the same test is
    // read as part of this model.
    fs::remove_all(f.parent_path());
    fs::create_directories(f);
    // A fatal ASSERT needs a function returning void, so a failed write is recorded here and the
    // path is returned all the same.
    EXPECT_TRUE(writeColmapModel(f, syntheticReconstruction(2000), ColmapForm::binary));
    return f;
}

// With scene false the viewer gets no model folder. The width and height are what the window must
// measure, not what was asked for, since some cases ask for no size.
struct SizeCase {
    const char* name;
    bool scene;
    std::vector<std::string> args;
    int width, height;
};

// gtest finds this by argument-dependent lookup, so it has to stay in the namespace of SizeCase.
// Failures then show the case's name.
void PrintTo(const SizeCase& c, std::ostream* os) { *os << c.name; }

class GeometrySize : public ::testing::TestWithParam<SizeCase> {};

TEST_P(GeometrySize, IsTheWindowsSize) {
    const SizeCase& c = GetParam();
    // The list begins with a name made from the test's own, which the list for runWithoutDisplay
    // further down does not have. The model folder, if there is one, comes before the options.
    std::vector<std::string> args = {"orbitview-" + currentTestName()};
    if (c.scene) args.push_back(geometryModel().string());
    args.insert(args.end(), c.args.begin(), c.args.end());
    RunningViewer viewer(ORBITVIEW_BINARY, args, {});
    ASSERT_TRUE(viewer.hasWindow());
    // The predicate accepts any screenshot, so this waits just for the first one; an empty result
    // ends the test before the size is read.
    ASSERT_FALSE(viewer.waitFor([](const Screenshot&) { return true; }).empty());
    int width = 0, height = 0;
    viewer.size(width, height);
    EXPECT_EQ(width, c.width);
    EXPECT_EQ(height, c.height);
}

// An offset must leave the size alone, and a leading = or a capital X must still parse. Without a
// size, camera 3 gives its image's 320 by 240, and a bare position leaves 1000 by 700.
INSTANTIATE_TEST_SUITE_P(
    Windows, GeometrySize,
    ::testing::Values(
        SizeCase{"spheres", false, {"-geometry", "640x480"}, 640, 480},
        SizeCase{"orbit", true, {"-geometry", "640x480+10+20"}, 640, 480},
        SizeCase{"look_through", true, {"--camera", "3", "-geometry", "=500X300"}, 500, 300},
        SizeCase{"image_size_without", true, {"--camera", "3"}, 320, 240},
        SizeCase{"position_only", true, {"-geometry", "+30-40"}, 1000, 700}),
    [](const auto& info) { return std::string(info.param.name); });

// The message leaves out the "orbitview: " prefix and the final newline, which the test adds.
struct BadCase {
    const char* name;
    bool scene;
    std::vector<std::string> args;
    const char* message;
};

void PrintTo(const BadCase& c, std::ostream* os) { *os << c.name; }

class GeometryRefused : public ::testing::TestWithParam<BadCase> {};

TEST_P(GeometryRefused, InOneLineWithStatusOne) {
    const BadCase& c = GetParam();
    std::vector<std::string> args;
    if (c.scene) args.push_back(geometryModel().string());
    args.insert(args.end(), c.args.begin(), c.args.end());
    // There is no display to open a window on, so the refusal has to come from reading the
    // arguments alone.
    const Outcome r = runWithoutDisplay(ORBITVIEW_BINARY, args);
    EXPECT_EQ(r.status, 1) << r.stderrText;
    // The whole of stderr is compared, so a second line, from GLUT for instance, fails the case.
    EXPECT_EQ(r.stderrText, std::string("orbitview: ") + c.message + "\n");
}

// The sizes 0x480 and 99999x10 fall on either side of the range 1 to 16384, while 640x and
// 640x480+10 each lack a number. Two cases run without a model, and the last holds -display to the
// same rule on missing values.
INSTANTIATE_TEST_SUITE_P(
    Values, GeometryRefused,
    ::testing::Values(
        BadCase{"words",
                true,
                {"-geometry", "big"},
                "-geometry takes WxH, WxH+X+Y or +X+Y (a size from 1 to 16384), not 'big'"},
        BadCase{"zero_width",
                true,
                {"-geometry", "0x480"},
                "-geometry takes WxH, WxH+X+Y or +X+Y (a size from 1 to 16384), not '0x480'"},
        BadCase{"no_height",
                false,
                {"-geometry", "640x"},
                "-geometry takes WxH, WxH+X+Y or +X+Y (a size from 1 to 16384), not '640x'"},
        BadCase{"one_offset",
                true,
                {"-geometry", "640x480+10"},
                "-geometry takes WxH, WxH+X+Y or +X+Y (a size from 1 to 16384), not "
                "'640x480+10'"},
        BadCase{"too_wide",
                true,
                {"-geometry", "99999x10"},
                "-geometry takes WxH, WxH+X+Y or +X+Y (a size from 1 to 16384), not "
                "'99999x10'"},
        BadCase{"no_value", true, {"-geometry"}, "-geometry needs a value"},
        BadCase{"display_no_value", false, {"-display"}, "-display needs a value"}),
    [](const auto& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace orbitview::test
