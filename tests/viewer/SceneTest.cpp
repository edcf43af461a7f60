// The framing box of a scene, against boxes worked out by hand: along each axis the sorted
// sample's values at ranks floor(0.02 (n - 1)) and floor(0.98 (n - 1)), the lower nearest ranks
// of the 2nd and 98th percentiles.
#include <gtest/gtest.h>
#include <orbitview/viewer/Scene.h>

#include <cstddef>
#include <string>
#include <vector>

namespace orbitview::viewer {
namespace {

struct BoxCase {
    const char* name;
    Scene scene;
    Vec3 low, high;
};

void PrintTo(const BoxCase& c, std::ostream* os) { *os << c.name; }

Scene pointsAt(const std::vector<Vec3>& points) {
    Scene scene;
    for (const Vec3& p : points) scene.xyz.insert(scene.xyz.end(), {p.x, p.y, p.z});
    return scene;
}

// An image whose eye is at `eye`, looking along +z.
SceneImage imageAt(const Vec3& eye) {
    SceneImage image;
    image.pose = Pinhole{{300, 300, 160, 120, 0}, Matrix3::identity(), -1.0 * eye};
    image.intrinsics.width = 320;
    image.intrinsics.height = 240;
    return image;
}

std::vector<BoxCase> boxCases() {
    std::vector<BoxCase> cases;
    // x = 0..8 and one point at 1000, given out of order: n = 10, ranks 0 and 8 of the sorted
    // values leave the outlier out. y and z are flat: they get x's length, 8, centred.
    {
        Scene s = pointsAt({{1000, 0, 0},
                            {3, 0, 0},
                            {8, 0, 0},
                            {0, 0, 0},
                            {5, 0, 0},
                            {1, 0, 0},
                            {7, 0, 0},
                            {2, 0, 0},
                            {6, 0, 0},
                            {4, 0, 0}});
        // The cameras' eyes count only without points.
        s.images.push_back(imageAt({-50, 60, 70}));
        cases.push_back({"outlier_left_out", s, {0, -4, -4}, {8, 4, 4}});
    }
    // 101 points, x = 0..100 in a scrambled order, y = 2x, z = -x: ranks 2 and 98.
    {
        std::vector<Vec3> points;
        for (int i = 0; i <= 100; ++i) {
            const double x = (37 * i) % 101;
            points.emplace_back(x, 2 * x, -x);
        }
        cases.push_back({"each_axis_its_own", pointsAt(points), {2, 4, -98}, {98, 196, -2}});
    }
    // 200,000 points are sampled at a stride of 2: x = 0, 2, .., 199998 (100,000 values, ranks
    // 1999 and 97999: 3998 and 195998); the odd points, all far out, are never looked at.
    {
        Scene s;
        for (int i = 0; i < 200000; ++i) s.xyz.insert(s.xyz.end(), {i % 2 ? 1e6 + i : i, 1, 1});
        cases.push_back({"even_stride", s, {3998, 1 - 96000, 1 - 96000}, {195998, 96001, 96001}});
    }
    cases.push_back({"one_point", pointsAt({{2, 3, 4}}), {1.5, 2.5, 3.5}, {2.5, 3.5, 4.5}});
    {
        Scene s;
        s.images.push_back(imageAt({1, 2, 3}));
        cases.push_back({"one_eye_without_points", s, {0.5, 1.5, 2.5}, {1.5, 2.5, 3.5}});
    }
    cases.push_back({"nothing", Scene{}, {-0.5, -0.5, -0.5}, {0.5, 0.5, 0.5}});
    return cases;
}

class FramingBox : public ::testing::TestWithParam<BoxCase> {};

TEST_P(FramingBox, IsTheBoxWorkedOutByHand) {
    const Box box = framingBox(GetParam().scene);
    const Vec3 &low = GetParam().low, &high = GetParam().high;
    EXPECT_EQ(box.low.x, low.x);
    EXPECT_EQ(box.low.y, low.y);
    EXPECT_EQ(box.low.z, low.z);
    EXPECT_EQ(box.high.x, high.x);
    EXPECT_EQ(box.high.y, high.y);
    EXPECT_EQ(box.high.z, high.z);
}

INSTANTIATE_TEST_SUITE_P(Scenes, FramingBox, ::testing::ValuesIn(boxCases()),
                         [](const auto& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace orbitview::viewer
