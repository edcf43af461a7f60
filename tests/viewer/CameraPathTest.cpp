// The camera path through images, against poses worked out by hand: a quarter turn about the
// camera's y axis between two images two units apart.
#include <gtest/gtest.h>
#include <orbitview/camera/interop/Quaternion.h>
#include <orbitview/viewer/CameraPath.h>

#include <cmath>
#include <numbers>
#include <vector>

namespace orbitview::viewer {
namespace {

// World-to-camera rotation by `angle` about y, the camera's centre at c.
SceneImage imageTurned(std::uint32_t id, double angle, const Vec3& c) {
    SceneImage image;
    image.id = id;
    const double s = std::sin(angle), k = std::cos(angle);
    image.pose.intrinsics = {300, 300, 160, 120, 0};
    image.pose.rotation = {k, 0, -s, 0, 1, 0, s, 0, k};
    image.pose.translation = -1.0 * (image.pose.rotation * c);
    return image;
}

Scene twoImages() {
    Scene scene;
    scene.images.push_back(imageTurned(7, 0, {0, 0, 0}));
    scene.images.push_back(imageTurned(9, std::numbers::pi / 2, {2, 0, 0}));
    scene.images.push_back(imageTurned(3, std::numbers::pi / 2, {2, 0, 4}));
    return scene;
}

bool samePose(const Pinhole& a, const Pinhole& b) {
    for (int i = 0; i < 9; ++i)
        if (a.rotation[i] != b.rotation[i]) return false;
    return a.translation.x == b.translation.x && a.translation.y == b.translation.y &&
           a.translation.z == b.translation.z;
}

TEST(CameraPath, FramesAtTheImagesAreTheirPosesAndBetweenTheSlerpAndTheLine) {
    const Scene scene = twoImages();
    const std::vector<std::size_t> order = {0, 1};
    const std::vector<PathFrame> frames = cameraPath(scene, order, 3);
    ASSERT_EQ(frames.size(), 5u);
    EXPECT_TRUE(frames[0].atImage && frames[4].atImage);
    EXPECT_TRUE(samePose(frames[0].pose, scene.images[0].pose));
    EXPECT_TRUE(samePose(frames[4].pose, scene.images[1].pose));
    EXPECT_EQ(frames[4].image, 1u);
    // At f = k / 4: a turn of f * 90 degrees, the centre at (2 f, 0, 0).
    for (int k = 1; k < 4; ++k) {
        EXPECT_FALSE(frames[k].atImage);
        EXPECT_EQ(frames[k].image, 0u);
        const double f = k / 4.0;
        const SceneImage expected = imageTurned(0, f * std::numbers::pi / 2, {2 * f, 0, 0});
        for (int i = 0; i < 9; ++i)
            EXPECT_NEAR(frames[k].pose.rotation[i], expected.pose.rotation[i], 1e-15)
                << "frame " << k << " element " << i;
        const Matrix3 rt = frames[k].pose.rotation.transposed();
        const Vec3 c = -1.0 * (rt * frames[k].pose.translation);
        EXPECT_NEAR(c.x, 2 * f, 1e-15);
        EXPECT_NEAR(c.y, 0, 1e-15);
        EXPECT_NEAR(c.z, 0, 1e-15);
    }
}

struct SlerpCase {
    const char* name;
    Quaternion a, b;
    double f;
    Quaternion expected;  // up to sign
};

void PrintTo(const SlerpCase& c, std::ostream* os) { *os << c.name; }

class Slerp : public ::testing::TestWithParam<SlerpCase> {};

TEST_P(Slerp, IsTheRotationWorkedOutByHand) {
    const SlerpCase& c = GetParam();
    Quaternion q = slerp(c.a, c.b, c.f);
    if (q.w * c.expected.w + q.x * c.expected.x + q.y * c.expected.y + q.z * c.expected.z < 0)
        q = {-q.w, -q.x, -q.y, -q.z};
    EXPECT_NEAR(q.w, c.expected.w, 1e-15);
    EXPECT_NEAR(q.x, c.expected.x, 1e-15);
    EXPECT_NEAR(q.y, c.expected.y, 1e-15);
    EXPECT_NEAR(q.z, c.expected.z, 1e-15);
}

const double h = std::sqrt(0.5);
INSTANTIATE_TEST_SUITE_P(
    Cases, Slerp,
    ::testing::Values(
        // Identity to a half turn about z, half way: a quarter turn.
        SlerpCase{"half_way", {1, 0, 0, 0}, {0, 0, 0, 1}, 0.5, {h, 0, 0, h}},
        // A quarter turn about z given as -q (the same rotation): the shorter arc, an eighth of
        // a turn half way, not the long way round.
        SlerpCase{"negated_end",
                  {1, 0, 0, 0},
                  {-h, 0, 0, -h},
                  0.5,
                  {std::cos(std::numbers::pi / 8), 0, 0, std::sin(std::numbers::pi / 8)}},
        // Ends not of unit length are normalised first.
        SlerpCase{"unnormalised", {2, 0, 0, 0}, {0, 0, 0, 3}, 0.5, {h, 0, 0, h}},
        // The same rotation twice: it, whatever the fraction.
        SlerpCase{"same", {h, h, 0, 0}, {h, h, 0, 0}, 0.3, {h, h, 0, 0}},
        SlerpCase{"at_the_end", {1, 0, 0, 0}, {h, 0, h, 0}, 1.0, {h, 0, h, 0}}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(PathOrder, IdsInTheirOrderOrEveryImage) {
    const Scene scene = twoImages();
    EXPECT_EQ(pathOrder(scene, {}).indices, (std::vector<std::size_t>{0, 1, 2}));
    // An image in the middle starts the next stretch with its own pose, not one made again from
    // its quaternion (which rounds the rotation's elements differently).
    const std::vector<std::size_t> all = {0, 1, 2};
    const std::vector<PathFrame> through = cameraPath(scene, all, 3);
    ASSERT_EQ(through.size(), 9u);
    EXPECT_TRUE(through[4].atImage);
    EXPECT_EQ(through[4].image, 1u);
    EXPECT_TRUE(samePose(through[4].pose, scene.images[1].pose));
    const std::vector<std::uint32_t> ids = {3, 7, 3};
    EXPECT_EQ(pathOrder(scene, ids).indices, (std::vector<std::size_t>{2, 0, 2}));
    const std::vector<std::uint32_t> missing = {7, 8};
    const PathOrder bad = pathOrder(scene, missing);
    EXPECT_TRUE(bad.indices.empty());
    EXPECT_EQ(bad.error, "no image with id 8 for the path");
    EXPECT_EQ(cameraPath(scene, {}, 5).size(), 0u);
    const std::vector<std::size_t> one = {1};
    EXPECT_EQ(cameraPath(scene, one, 5).size(), 1u);
}

}  // namespace
}  // namespace orbitview::viewer
