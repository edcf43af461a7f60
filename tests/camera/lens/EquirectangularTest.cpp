#include <gtest/gtest.h>
#include <orbitview/camera/lens/Equirectangular.h>

#include <cmath>
#include <limits>
#include <numbers>

#include "support/Numbers.h"
#include "support/Random.h"

namespace orbitview {
namespace {

using orbitview::testing::pi;
constexpr double width = 2000.0, height = 1000.0;

// The camera of a w by h panorama at the origin, as a sparse model's EQUIRECTANGULAR camera
// makes it.
EquirectangularCamera panorama() {
    const PinholeIntrinsics k{width / (2.0 * pi), height / pi, width / 2.0 - 0.5,
                              height / 2.0 - 0.5, 0.0};
    return EquirectangularCamera(Pinhole{k, {1, 0, 0, 0, 1, 0, 0, 0, 1}, Vec3(0, 0, 0)},
                                 Equirectangular(), 2000, 1000);
}

// The pixel of a camera point by the sparse model's definition: longitude atan2(X, Z),
// latitude atan2(-Y, sqrt(X^2 + Z^2)), x = (lambda / (2 pi) + 0.5) w, y = (0.5 - phi / pi) h.
std::array<double, 2> formulaPixel(const Vec3& p) {
    const double lambda = std::atan2(p.x, p.z);
    const double phi = std::atan2(-p.y, std::hypot(p.x, p.z));
    return {(lambda / (2.0 * pi) + 0.5) * width, (0.5 - phi / pi) * height};
}

TEST(Equirectangular, ProjectsAsTheFormulaOverTheWholeSphere) {
    const EquirectangularCamera camera = panorama();
    testing::Random random(5);
    for (int i = 0; i < 20000; ++i) {
        const Vec3 p = random.vec3(-10.0, 10.0);
        const ImagePoint image = camera.project(p);
        const auto expected = formulaPixel(p);
        ASSERT_NEAR(image.x, expected[0], 1e-9) << p.x << " " << p.y << " " << p.z;
        ASSERT_NEAR(image.y, expected[1], 1e-9) << p.x << " " << p.y << " " << p.z;
        EXPECT_TRUE(camera.inView(p));
    }
}

// The landmarks of the panorama: ahead at the centre, right at three quarters, behind at the
// edges, up at the top row, down at the bottom row.
TEST(Equirectangular, LandmarksLandWhereThePanoramaPutsThem) {
    struct Case {
        const char* name;
        Vec3 point;
        double x, y;
    };
    const EquirectangularCamera camera = panorama();
    for (const Case& c :
         {Case{"ahead", Vec3(0, 0, 3), 1000, 500}, Case{"right", Vec3(2, 0, 0), 1500, 500},
          Case{"left", Vec3(-2, 0, 0), 500, 500}, Case{"behind", Vec3(0, 0, -1), 2000, 500},
          // Longitude in (-pi, pi]: straight behind is the right edge whatever the sign of zero.
          Case{"behind, negative zero", Vec3(-0.0, 0, -1), 2000, 500},
          Case{"up", Vec3(0, -1, 0), 1000, 0}, Case{"down", Vec3(0, 1, 0), 1000, 1000}}) {
        const ImagePoint p = camera.project(c.point);
        EXPECT_NEAR(p.x, c.x, 1e-9) << c.name;
        EXPECT_NEAR(p.y, c.y, 1e-9) << c.name;
    }
    EXPECT_FALSE(camera.inView(Vec3(0, 0, 0)));
    EXPECT_FALSE(camera.inView(Vec3(std::numeric_limits<double>::infinity(), 0, 1)));
    EXPECT_FALSE(camera.inView(Vec3(std::numeric_limits<double>::quiet_NaN(), 0, 1)));
}

// Every pixel of the panorama, behind the camera too, comes back as a ray whose point projects
// to it; outside the panorama there is none.
TEST(Equirectangular, EveryPixelOfTheSphereUnprojectsAndProjectsBack) {
    const EquirectangularCamera camera = panorama();
    int behind = 0;
    for (double y = 0.0; y <= height; y += 12.5) {
        for (double x = 0.0; x <= width; x += 12.5) {
            const PixelRay ray = camera.unproject(x, y);
            ASSERT_TRUE(ray.valid) << x << " " << y;
            const Vec3 point = ray.ray.origin + ray.ray.direction * 3.0;
            if (point.z < 0.0) ++behind;
            const ImagePoint back = camera.project(point);
            // The seam behind and the poles are one direction for several pixels.
            const bool seam = x == 0.0 || x == width;
            const bool pole = y == 0.0 || y == height;
            if (!pole) {
                EXPECT_NEAR(back.y, y, 1e-9) << x << " " << y;
                if (!seam) {
                    EXPECT_NEAR(back.x, x, 1e-9) << x << " " << y;
                }
            }
        }
    }
    EXPECT_GT(behind, 1000);
    for (const auto& [x, y] : {std::pair{-0.01, 500.0}, std::pair{2000.01, 500.0},
                               std::pair{1000.0, -0.01}, std::pair{1000.0, 1000.01}}) {
        EXPECT_FALSE(camera.unproject(x, y).valid) << x << " " << y;
    }
    EXPECT_FALSE(camera.undistort(1000.0 + 600.0, 500.0).valid);  // behind: no plane point
    EXPECT_TRUE(camera.undistort(1000.0 + 400.0, 500.0).valid);
}

}  // namespace
}  // namespace orbitview
