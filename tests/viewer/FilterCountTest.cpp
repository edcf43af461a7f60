// The filter keys against a count over the model file: after each key sequence the viewer
// shows as many points as the file holds with a track at least that long and an error at
// most that large (bounds included), and says so in words. The counts are also worked out by
// hand: point i has a track of i % 6 observations and an error of 0.25 (i % 17) px, so that
// every error bound is some point's error exactly. The pick report's count of shown points
// is the same.
#include <gtest/gtest.h>
#include <orbitview/camera/formats/ColmapFolder.h>
#include <orbitview/viewer/SceneViewer.h>
#include <orbitview/viewer/SelectionPanel.h>
#include <unistd.h>

#include <filesystem>
#include <nlohmann/json.hpp>
#include <string>

#include "SyntheticReconstruction.h"
#include "TrackedReconstruction.h"

namespace orbitview::viewer {
namespace {

namespace fs = std::filesystem;

constexpr std::size_t points = 3000;

struct FilterCase {
    const char* keys;
    std::uint32_t minTrack;  // 0: none
    double maxError;         // negative: none
    std::size_t count;
    const char* line;
};

void PrintTo(const FilterCase& c, std::ostream* os) { *os << "keys '" << c.keys << "'"; }

const FilterCase filterCases[] = {
    {"", 0, -1, 3000, "3,000 of 3,000 points: every point"},
    {"T", 2, -1, 2000, "2,000 of 3,000 points: track >= 2"},
    {"TT", 3, -1, 1500, "1,500 of 3,000 points: track >= 3"},
    {"TTTTTTTTTTTT", 12, -1, 0, "0 of 3,000 points: track >= 12"},  // stops at 12
    {"TTt", 2, -1, 2000, "2,000 of 3,000 points: track >= 2"},
    {"Tt", 0, -1, 3000, "3,000 of 3,000 points: every point"},
    {"r", 0, 8, 3000, "3,000 of 3,000 points: error <= 8 px"},
    {"rrr", 0, 2, 1592, "1,592 of 3,000 points: error <= 2 px"},
    {"rrrrrrr", 0, 0.25, 354, "354 of 3,000 points: error <= 0.25 px"},  // stops at 0.25
    {"rrrrR", 0, 2, 1592, "1,592 of 3,000 points: error <= 2 px"},
    {"rR", 0, -1, 3000, "3,000 of 3,000 points: every point"},
    {"TTrrr", 3, 2, 795, "795 of 3,000 points: track >= 3, error <= 2 px"},
    {"TTTTrrrrrr", 5, 0.25, 60, "60 of 3,000 points: track >= 5, error <= 0.25 px"},
};

class FilterKeys : public ::testing::TestWithParam<FilterCase> {
  protected:
    static void SetUpTestSuite() {
        // A folder of this process's own: ctest runs each case as a process of its own, side
        // by side.
        folder = fs::temp_directory_path() /
                 ("orbitview_filter_counts_" + std::to_string(::getpid())) / "sparse";
        fs::remove_all(folder.parent_path());
        fs::create_directories(folder);
        ColmapModel model = test::syntheticReconstruction(points);
        test::addTracks(
            model, [](std::size_t i) { return static_cast<std::uint32_t>(i % 6); },
            [](std::size_t i) { return 0.25 * static_cast<double>(i % 17); });
        ASSERT_TRUE(writeColmapModel(folder, model, ColmapForm::binary));
    }
    static void TearDownTestSuite() { fs::remove_all(folder.parent_path()); }
    static fs::path folder;
};
fs::path FilterKeys::folder;

// The points of the file, read back, that a filter keeps.
std::size_t countInFile(const fs::path& folder, std::uint32_t minTrack, double maxError) {
    const auto model = readColmapModel(folder);
    EXPECT_TRUE(model);
    const ColmapPoints3D& p = model.value().points;
    std::size_t n = 0;
    for (std::size_t i = 0; i < p.size(); ++i) {
        const std::uint64_t track = p.trackStarts[i + 1] - p.trackStarts[i];
        if ((minTrack == 0 || track >= minTrack) && (maxError < 0 || p.errors[i] <= maxError)) ++n;
    }
    return n;
}

TEST_P(FilterKeys, ShowAsManyPointsAsTheFileHoldsWithinTheBoundsAndSaySo) {
    const FilterCase& c = GetParam();
    auto scene = loadScene(folder, std::nullopt);
    ASSERT_TRUE(scene);
    SceneViewer v;
    v.scene = std::move(scene.value());
    for (const char* key = c.keys; *key != 0; ++key)
        ASSERT_TRUE(overlayKey(v, static_cast<unsigned char>(*key)));
    prepareShown(v);
    EXPECT_EQ(v.overlays.shown.count, countInFile(folder, c.minTrack, c.maxError));
    EXPECT_EQ(v.overlays.shown.count, c.count);
    EXPECT_EQ(shownPoints(v).size(), c.count);
    EXPECT_EQ(shownLine(v.overlays.shown.count, v.scene.size(), v.overlays.filter), c.line);
    // The report says the same count.
    const nlohmann::json report = nlohmann::json::parse(reportJson(v));
    EXPECT_EQ(report["counts"]["shown"], c.count);
    EXPECT_EQ(report["counts"]["points"], points);
}

INSTANTIATE_TEST_SUITE_P(Keys, FilterKeys, ::testing::ValuesIn(filterCases));

}  // namespace
}  // namespace orbitview::viewer
