/*
 * Checks random cameras of three kinds against image positions that are chosen before the
 * projection is computed. A chosen position is turned into a world point from the camera's eye,
 * origin and pixel steps; border planes and projections, also after a crop or a change to parallel
 * projection, must then agree with it. A flip is checked by comparing the point's image before and
 * after it. All draws come from one generator in the fixture, so their order decides each camera
 * and point.
 */
#include <cmath>
#include <random>
#include <string>

#include "CameraTestSupport.h"

namespace orbitview::test {
namespace {

enum class Kind { LookAt, Skewed, Parallel };

// Random cameras and random points given by where they land in the image, so the expected
// answer is known without using the camera's own matrix.
class RandomCameras : public ::testing::TestWithParam<Kind> {
  protected:
    // The seed is fixed and gtest builds a new fixture for each test and kind, so runs repeat; a
    // draw added anywhere shifts the draws after it in that test.
    std::mt19937_64 rng{20261215};

    double uniform(double lo, double hi) { return std::uniform_real_distribution<>(lo, hi)(rng); }
    int integer(int lo, int hi) { return std::uniform_int_distribution<>(lo, hi)(rng); }
    Vec3 vector(double r) { return Vec3(uniform(-r, r), uniform(-r, r), uniform(-r, r)); }

    // A vector at least a fifth of a right angle away from the plane of a and b.
    Vec3 awayFrom(const Vec3& a, const Vec3& b, double r) {
        // c.dot(n) is the length of c times the sine of its angle to the plane, so accepted
        // vectors rise more than about 11.5 degrees, on the side a x b points to. A zero c fails
        // the strict comparison. a and b must not be parallel, or there is no normal to measure
        // against.
        const Vec3 n = a.cross(b).normalized();
        for (;;) {
            const Vec3 c = vector(r);
            if (c.dot(n) > 0.2 * c.length()) return c;
        }
    }

    // Two pixel steps that are neither too short nor too close to parallel.
    void pixelSteps(Vec3& u, Vec3& v) {
        // A sine below 0.3 between the steps, about 17.5 degrees, leads to a new draw.
        do {
            u = vector(1.0);
            v = vector(1.0);
        } while (u.length() < 0.05 || v.length() < 0.05 ||
                 u.cross(v).length() < 0.3 * u.length() * v.length());
    }

    Camera make(Kind kind) {
        const std::int32_t width = integer(1, 2000), height = integer(1, 2000);
        if (kind == Kind::LookAt) {
            const Vec3 eye = vector(20.0), target = vector(5.0);
            // With d = eye - target, d x (d + (1, 0, 0)) is (0, dz, -dy), which is perpendicular
            // to d. The up vector is kept away from the plane normal to it, so it is never
            // parallel to the view direction.
            Camera camera(eye, target, awayFrom(eye - target, eye - target + Vec3(1, 0, 0), 1.0));
            if (integer(0, 1)) {
                camera.setFieldOfView(width, height, uniform(1.0, 170.0));
            } else {
                camera.setFieldOfViewFlipped(width, height, uniform(1.0, 170.0));
            }
            return camera;
        }
        Vec3 u, v;
        pixelSteps(u, v);
        const Vec3 origin = vector(10.0);
        if (kind == Kind::Skewed) {
            // The eye's distance grows with the image's width in world units; awayFrom keeps the
            // eye off the image plane.
            const Vec3 eye = origin + awayFrom(u, v, 1.0) * (width * u.length() + 1.0);
            return Camera(eye, origin, u, v, width, height);
        }
        // w need not be perpendicular to u and v, so oblique parallel projections are covered too.
        return Camera(origin, u, v, awayFrom(u, v, 3.0), width, height, parallelProjection);
    }

    // A world point whose image coordinates are (x, y), in front of the eye.
    Vec3 pointAt(const Camera& camera, double x, double y) {
        const Vec3 onPlane = camera.origin + (camera.u * x + camera.v * y);
        if (!camera.perspective) return onPlane + camera.w * uniform(-10.0, 10.0);
        // A factor of 1 is the image plane itself. Factors stay positive because the border planes
        // change sign behind the eye.
        return camera.eye + (onPlane - camera.eye) * uniform(0.05, 20.0);
    }

    // An image coordinate in -size/2 .. 3 size/2, not within a millionth of the image of an edge.
    double coordinate(std::int32_t size) {
        for (;;) {
            // For size 100 this draws from -50 to 150 and rejects values within 0.0001 of 0 or
            // 100, where rounding could decide the side.
            const double c = uniform(-0.5 * size, 1.5 * size);
            if (std::fabs(c) > 1e-6 * size && std::fabs(c - size) > 1e-6 * size) return c;
        }
    }

    static constexpr int cameras = 200;
    static constexpr int pointsPerCamera = 20;
};

// The tolerance is absolute, in pixels: a 640 x 480 image has scale 1120 and allows 1.12e-6. A NaN
// fails, as its comparison is false.
bool near(double actual, double expected, double scale) {
    return std::fabs(actual - expected) <= 1e-9 * scale;
}

TEST_P(RandomCameras, BorderPlanesHoldExactlyThePointsOnTheImageSide) {
    for (int i = 0; i < cameras; ++i) {
        const Camera camera = make(GetParam());
        for (int j = 0; j < pointsPerCamera; ++j) {
            const double x = coordinate(camera.width), y = coordinate(camera.height);
            const Vec3 p = pointAt(camera, x, y);
            const bool inside[] = {x >= 0, x <= camera.width, y >= 0, y <= camera.height};
            for (std::int32_t side = 0; side < 4; ++side) {
                const Plane plane = camera.borderPlane(side);
                EXPECT_EQ(plane.normal.dot(p) + plane.d >= 0.0, inside[side])
                    << "camera " << i << " side " << side << " at (" << x << ", " << y << ")";
            }
        }
    }
}

TEST_P(RandomCameras, FlipVerticalMapsYToHeightMinusY) {
    for (int i = 0; i < cameras; ++i) {
        Camera camera = make(GetParam());
        const double scale = camera.width + camera.height;
        for (int j = 0; j < pointsPerCamera; ++j) {
            const double x = coordinate(camera.width), y = coordinate(camera.height);
            const Vec3 p = pointAt(camera, x, y);
            // A fresh copy for each point, since a second flip of the same camera would undo the
            // first.
            Camera flipped = camera;
            flipped.flipVertical();
            const ImagePoint before = imageOf(camera, p), after = imageOf(flipped, p);
            EXPECT_TRUE(near(after.x, before.x, scale)) << after.x << " vs " << before.x;
            EXPECT_TRUE(near(after.y, camera.height - before.y, scale))
                << after.y << " vs " << camera.height - before.y;
        }
    }
}

TEST_P(RandomCameras, SubWindowMovesItsCornerToTheImageOrigin) {
    for (int i = 0; i < cameras; ++i) {
        Camera camera = make(GetParam());
        const std::int32_t x0 = integer(-camera.width, camera.width);
        const std::int32_t y0 = integer(-camera.height, camera.height);
        // Both points and the tolerance are taken before setSubWindow, which changes the camera
        // they are computed from.
        const Vec3 corner = pointAt(camera, x0, y0);
        const double x = coordinate(camera.width), y = coordinate(camera.height);
        const Vec3 p = pointAt(camera, x, y);
        const double scale = camera.width + camera.height;
        const std::int32_t newWidth = integer(1, 500), newHeight = integer(1, 500);
        camera.setSubWindow(newWidth, newHeight, x0, y0);
        EXPECT_EQ(camera.width, newWidth);
        EXPECT_EQ(camera.height, newHeight);
        const ImagePoint c = imageOf(camera, corner), q = imageOf(camera, p);
        EXPECT_TRUE(near(c.x, 0.0, scale) && near(c.y, 0.0, scale)) << c.x << ", " << c.y;
        EXPECT_TRUE(near(q.x, x - x0, scale) && near(q.y, y - y0, scale)) << q.x << ", " << q.y;
    }
}

TEST_P(RandomCameras, MakeOrthographicTwiceEqualsOnce) {
    for (int i = 0; i < cameras; ++i) {
        Camera once = make(GetParam());
        once.makeOrthographic();
        Camera twice = once;
        // The projection is already parallel here, so the second call must leave every bit alone,
        // the signs of zeros included.
        twice.makeOrthographic();
        expectSameBits(twice, once);
    }
}

// Points of the image plane keep their image coordinates when the projection
// turns parallel, and so does every point moved from there along w.
TEST_P(RandomCameras, MakeOrthographicProjectsAlongW) {
    for (int i = 0; i < cameras; ++i) {
        Camera camera = make(GetParam());
        const double x = coordinate(camera.width), y = coordinate(camera.height);
        const Vec3 p = camera.origin + (camera.u * x + camera.v * y);
        const double scale = camera.width + camera.height;
        camera.makeOrthographic();
        // k = 0 stays on the image plane; the other two points lie at least half a w away on
        // either side of it.
        for (const double k : {0.0, uniform(-10.0, -0.5), uniform(0.5, 10.0)}) {
            const ImagePoint q = imageOf(camera, p + camera.w * k);
            EXPECT_TRUE(near(q.x, x, scale) && near(q.y, y, scale))
                << "k " << k << ": " << q.x << ", " << q.y;
        }
    }
}

std::string kindName(const ::testing::TestParamInfo<Kind>& info) {
    switch (info.param) {
        case Kind::LookAt:
            return "LookAt";
        case Kind::Skewed:
            return "Skewed";
        case Kind::Parallel:
            return "Parallel";
    }
    // Reached only by a value outside the enum, as the switch covers all three kinds.
    return "";
}

INSTANTIATE_TEST_SUITE_P(Camera, RandomCameras,
                         ::testing::Values(Kind::LookAt, Kind::Skewed, Kind::Parallel), kindName);

}  // namespace
}  // namespace orbitview::test
