#include <gtest/gtest.h>
#include <orbitview/camera/Camera.h>

#include <algorithm>
#include <cmath>
#include <limits>

#include "support/Random.h"

namespace orbitview {
namespace {

void expectSameVec(const Vec3& actual, const Vec3& expected) {
    EXPECT_EQ(actual.x, expected.x);
    EXPECT_EQ(actual.y, expected.y);
    EXPECT_EQ(actual.z, expected.z);
}

TEST(Unproject, CentralRayRunsFromEyeThroughImagePoint) {
    const Camera camera(Vec3(1, 2, 8), Vec3(-4, -3, 0), Vec3(0.25, 0, 0), Vec3(0, 0.25, 0), 40, 40);
    const Ray ray = camera.unproject(20, 4);
    expectSameVec(ray.origin, Vec3(1, 2, 8));
    expectSameVec(ray.direction, Vec3(0, -4, -8));  // to image point (1, -2, 0)
}

TEST(Unproject, ParallelRayRunsFromImagePointAgainstW) {
    const Camera camera(Vec3(-4, -3, 1), Vec3(0.25, 0, 0), Vec3(0, 0.25, 0), Vec3(0.5, 0.25, 1), 32,
                        24, parallelProjection);
    const Ray ray = camera.unproject(32, 24);
    expectSameVec(ray.origin, Vec3(4, 3, 1));
    expectSameVec(ray.direction, Vec3(-0.5, -0.25, -1));
}

// Cameras of every kind with awkward numbers: tilted look-at cameras set up by
// field of view, skewed non-square pixels, slanted parallel projections.
class RandomCameras {
  public:
    explicit RandomCameras(std::uint64_t seed) : random_(seed) {}

    double uniform(double low, double high) { return random_.uniform(low, high); }
    Vec3 vec(double range) { return random_.vec3(-range, range); }

    Camera next(int kind) {
        switch (kind) {
            case 0: {
                const Vec3 eye = vec(50);
                const Vec3 target = vec(5);
                const Vec3 up = vec(1);
                Camera camera(eye, target, up);
                camera.setFieldOfView(640, 480, uniform(10, 120));
                return camera;
            }
            case 1: {
                const auto [u, v, normal] = pixelSteps();
                const Vec3 origin = vec(20);
                const Vec3 offset = vec(2);
                // The eye on the side toward which u.cross(v) points.
                const Vec3 eye = origin + (offset + normal * uniform(4, 30));
                return Camera(eye, origin, u, v, 800, 600);
            }
            default: {
                const auto [u, v, normal] = pixelSteps();
                const double along = uniform(0.5, 2);
                const double acrossU = uniform(-20, 20);
                const double acrossV = uniform(-20, 20);
                const Vec3 w = normal * along + u * acrossU + v * acrossV;
                const Vec3 origin = vec(20);
                return Camera(origin, u, v, w, 320, 200, parallelProjection);
            }
        }
    }

  private:
    struct Steps {
        Vec3 u, v, normal;
    };

    // Skewed, non-square pixels, but never so skewed that u and v are nearly
    // parallel: that would measure the conditioning of the camera, not rounding.
    Steps pixelSteps() {
        for (;;) {
            const Vec3 u = vec(0.1);
            const Vec3 v = vec(0.1);
            const Vec3 normal = u.cross(v);
            if (normal.length() > 0.5 * u.length() * v.length()) {
                return {u, v, normal.normalized()};
            }
        }
    }

  private:
    testing::Random random_;
};

// The magnitude against which rounding is judged: the terms of the two dot
// products that make an image coordinate, xh and wh, in units of the result.
// Steep views and far points make these terms large beside the coordinate,
// and the error of any double computation grows with them.
double roundingScale(const Camera& camera, int row, const Vec3& p, double coordinate) {
    const auto terms = [&](int r) {
        const Matrix4& m = camera.worldToImage;
        return std::abs(m.at(r, 0) * p.x) + std::abs(m.at(r, 1) * p.y) +
               std::abs(m.at(r, 2) * p.z) + std::abs(m.at(r, 3));
    };
    const double wh = camera.project(p).depth;
    return (terms(row) + std::abs(coordinate) * terms(3)) / std::abs(wh);
}

// Every point on the ray, from half-way to the image plane out to far beyond
// it, projects back to the image point it came from, within a few units in the
// last place of the magnitudes involved (roundingScale).
TEST(Unproject, ProjectOfPointsOnTheRayGivesBackTheImagePoint) {
    RandomCameras cameras(2024);
    for (int i = 0; i < 3000; ++i) {
        const Camera camera = cameras.next(i % 3);
        const double x = cameras.uniform(-0.5, 1.5) * camera.width;
        const double y = cameras.uniform(-0.5, 1.5) * camera.height;
        const Ray ray = camera.unproject(x, y);
        const double t = camera.perspective ? cameras.uniform(0.5, 20) : cameras.uniform(-20, 20);
        const Vec3 point = ray.origin + ray.direction * t;

        const ImagePoint image = camera.project(point);
        ASSERT_GT(image.depth, 0.0);
        const double eps = std::numeric_limits<double>::epsilon();
        EXPECT_LE(std::abs(image.x - x), 4 * eps * roundingScale(camera, 0, point, x))
            << "camera kind " << i % 3 << ", x " << x << ", t " << t << ": back at " << image.x;
        EXPECT_LE(std::abs(image.y - y), 4 * eps * roundingScale(camera, 1, point, y))
            << "camera kind " << i % 3 << ", y " << y << ", t " << t << ": back at " << image.y;
    }
}

}  // namespace
}  // namespace orbitview
