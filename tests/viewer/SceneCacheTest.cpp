// What the orbit view makes once per scene: the frusta, from the cameras without their lenses,
// and the thinned subset of a large cloud.
#include <gtest/gtest.h>
#include <orbitview/camera/formats/ColmapIntrinsics.h>
#include <orbitview/camera/interop/Pinhole.h>
#include <orbitview/viewer/SceneCache.h>

#include <cstddef>
#include <cstdint>
#include <set>
#include <string>
#include <vector>

#include "SyntheticReconstruction.h"

namespace orbitview::viewer {
namespace {

Scene syntheticScene() {
    const ColmapModel model = test::syntheticReconstruction(0);
    Scene scene;
    for (const ColmapImage& image : model.images) {
        SceneImage out;
        out.id = image.id;
        out.intrinsics = intrinsicsFromColmap(model.cameras[image.cameraId - 1]).value();
        out.pose = colmapImagePinhole(image, out.intrinsics);
        scene.images.push_back(out);
    }
    return scene;
}

bool same(const Vec3& a, const Vec3& b) { return a.x == b.x && a.y == b.y && a.z == b.z; }

// The synthetic scene's images are pinhole, OPENCV and fisheye: each frustum is, bit for bit,
// the one of the image's camera with the lens taken out, and the one frustum() gives of the
// image's lensed camera.
TEST(SceneFrusta, AreThoseOfTheCamerasWithoutTheirLenses) {
    const Scene lensed = syntheticScene();
    Scene plain = lensed;
    for (SceneImage& image : plain.images) image.intrinsics.lens = LensKind::none;
    const std::vector<Frustum> frusta = sceneFrusta(lensed, 0.37);
    const std::vector<Frustum> plainFrusta = sceneFrusta(plain, 0.37);
    ASSERT_EQ(frusta.size(), lensed.images.size());
    ASSERT_EQ(plainFrusta.size(), lensed.images.size());
    std::set<LensKind> kinds;
    for (std::size_t i = 0; i < frusta.size(); ++i) {
        const SceneImage& image = lensed.images[i];
        kinds.insert(image.intrinsics.lens);
        const Frustum one = frustum(lensedCamera(image.pose, image.intrinsics), 0.37);
        for (const Frustum* other : {&plainFrusta[i], &one}) {
            EXPECT_TRUE(same(frusta[i].eye, other->eye)) << "image " << image.id;
            for (std::size_t c = 0; c < 4; ++c)
                EXPECT_TRUE(same(frusta[i].corners[c], other->corners[c]))
                    << "image " << image.id << " corner " << c;
        }
    }
    EXPECT_EQ(kinds.size(), 3u);
}

struct ThinCase {
    const char* name;
    std::size_t points, most;
    std::size_t expected;  // the subset's size; 0: the whole cloud is drawn
};

void PrintTo(const ThinCase& c, std::ostream* os) { *os << c.name; }

class ThinnedCloud : public ::testing::TestWithParam<ThinCase> {};

// One point in every run of k, inside its run, in increasing order, the same on every call.
TEST_P(ThinnedCloud, TakesOnePointOfEveryRun) {
    const ThinCase& c = GetParam();
    const std::vector<std::uint32_t> subset = thinnedCloud(c.points, c.most);
    ASSERT_EQ(subset.size(), c.expected);
    EXPECT_EQ(subset, thinnedCloud(c.points, c.most));
    if (subset.empty()) return;
    EXPECT_LE(subset.size(), c.most);
    const std::size_t k = (c.points + c.most - 1) / c.most;
    for (std::size_t run = 0; run < subset.size(); ++run) {
        EXPECT_GE(subset[run], run * k) << "run " << run;
        EXPECT_LT(subset[run], std::min(c.points, (run + 1) * k)) << "run " << run;
    }
}

INSTANTIATE_TEST_SUITE_P(
    Cases, ThinnedCloud,
    ::testing::Values(ThinCase{"empty", 0, 10, 0}, ThinCase{"as many as the most", 10, 10, 0},
                      ThinCase{"one more than the most", 11, 10, 6},
                      ThinCase{"a short last run", 1001, 100, 91},
                      ThinCase{"exact runs", 1000, 100, 100}, ThinCase{"no limit", 5, 0, 0},
                      ThinCase{"an index past 32 bits", (std::size_t{1} << 32) + 1, 2'000'000, 0}),
    [](const auto& info) {
        std::string name = info.param.name;
        for (char& ch : name)
            if (ch == ' ') ch = '_';
        return name;
    });

// A file that keeps its points in rows of 40, 10 points a run: a stride of 10 would draw 4 of
// the 40 columns (stripes); the subset reaches most of them.
TEST(ThinnedCloudRows, DoNotKeepToAFewColumnsOfARowOrder) {
    const std::vector<std::uint32_t> subset = thinnedCloud(40 * 100, 400);
    std::set<std::uint32_t> columns;
    for (const std::uint32_t i : subset) columns.insert(i % 40);
    EXPECT_GE(columns.size(), 30u);
}

}  // namespace
}  // namespace orbitview::viewer
