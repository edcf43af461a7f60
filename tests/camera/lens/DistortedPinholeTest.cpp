/*
 * Holds a pinhole camera with a distorting lens to OpenCV's results: the same world points go
 * through both, and the pixels must agree once half a pixel is taken off. The inverse is checked
 * by sending undistorted points and rays back through OpenCV, not through the camera under test,
 * so an error shared by its two directions cannot cancel. SeededCamera carries one camera in both
 * conventions, and an edit to one form has to be made in the other. Fixed cameras cover pixels and
 * rotations that have no inverse, and the array overloads are compared with the single-point ones.
 * Generators are seeded per test, so an added draw changes all the data after it.
 */
#include <gtest/gtest.h>
#include <orbitview/camera/lens/DistortedPinhole.h>

#include <bit>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <limits>
#include <ostream>
#include <vector>

#include "OpenCvDistortion.h"

namespace orbitview {
namespace {

using testing::Random;
using testing::randomCoefficients;

// A seeded camera in both forms: ours, and OpenCV's rotation vector, translation and K.
struct SeededCamera {
    Pinhole pinhole;
    // Axis times angle in radians, the form cv::projectPoints takes; pinhole.rotation holds the
    // matrix made from it.
    cv::Vec3d rvec;
    cv::Vec3d tvec;
    cv::Matx33d k;
};

// The principal point falls in the middle fifth of the image, for a width of 1920 between 768 and
// 1152, and fy is within a tenth of fx.
SeededCamera seededCamera(Random& random, double width, double height) {
    const double f = random.uniform(300, 3000);
    SeededCamera c;
    // Skew stays zero here because cv::projectPoints ignores it; the skewed test sets it
    // afterwards in both forms.
    c.pinhole.intrinsics = {f, f * random.uniform(0.9, 1.1), width * random.uniform(0.4, 0.6),
                            height * random.uniform(0.4, 0.6), 0.0};
    const PinholeIntrinsics& k = c.pinhole.intrinsics;
    c.k = cv::Matx33d(k.fx, 0, k.cx, 0, k.fy, k.cy, 0, 0, 1);
    c.rvec = cv::Vec3d(random.uniform(-2, 2), random.uniform(-2, 2), random.uniform(-2, 2));
    c.tvec = cv::Vec3d(random.uniform(-5, 5), random.uniform(-5, 5), random.uniform(-5, 5));
    cv::Matx33d r;
    // The matrix comes from OpenCV's own conversion, so both forms hold the same rotation and a
    // difference in pixels cannot stem from it. Both store it row by row, so the entries copy
    // straight across.
    cv::Rodrigues(c.rvec, r);
    for (int i = 0; i < 9; ++i) c.pinhole.rotation[i] = r.val[i];
    c.pinhole.translation = Vec3(c.tvec[0], c.tvec[1], c.tvec[2]);
    return c;
}

// The world point seen at normalised point (x, y) and depth z.
Vec3 worldPoint(const SeededCamera& c, double x, double y, double z) {
    // Undoes X = R P + t as P = R^T (X - t); the transpose serves as the inverse only because R is
    // a rotation.
    const cv::Matx33d r(c.pinhole.rotation.data());
    const cv::Vec3d world = r.t() * (cv::Vec3d(x * z, y * z, z) - c.tvec);
    return Vec3(world[0], world[1], world[2]);
}

TEST(DistortedPinhole, ProjectsAsOpenCvPlusHalfAPixel) {
    Random random(424242);
    constexpr int width = 1920, height = 1080;
    // The lengths OpenCV accepts, each adding terms to the one before: k3 at 5, the rational
    // denominator at 8, the thin prism at 12 and the sensor tilt at 14.
    for (const std::size_t count : {4u, 5u, 8u, 12u, 14u}) {
        for (const double strength : {0.05, 0.3, 1.0}) {
            for (int set = 0; set < 10; ++set) {
                const SeededCamera c = seededCamera(random, width, height);
                const std::vector<double> k = randomCoefficients(random, count, strength);
                const DistortedPinhole camera(c.pinhole, Distortion::fromOpenCV(k), width, height);
                std::vector<Vec3> points;
                std::vector<cv::Point3d> objects;
                // Draws until 40 points land in the image, so the number of draws depends on the
                // lens. A NaN pixel would not be skipped, as its comparisons are all false; it
                // would be kept and fail the checks below.
                while (points.size() < 40) {
                    const double x = random.uniform(-1, 1), y = random.uniform(-1, 1);
                    const Vec3 p = worldPoint(c, x, y, random.uniform(0.5, 50));
                    const ImagePoint image = camera.project(p);
                    if (image.x < 0 || image.x > width || image.y < 0 || image.y > height) continue;
                    points.push_back(p);
                    objects.emplace_back(p.x, p.y, p.z);
                }
                std::vector<cv::Point2d> expected;
                cv::projectPoints(objects, c.rvec, c.tvec, c.k, k, expected);
                for (std::size_t i = 0; i < points.size(); ++i) {
                    const ImagePoint image = camera.project(points[i]);
                    EXPECT_NEAR(image.x - 0.5, expected[i].x, 1e-9) << count << " values";
                    EXPECT_NEAR(image.y - 0.5, expected[i].y, 1e-9) << count << " values";
                    // The lens moves a point only across the image, so its depth must equal the
                    // plain pinhole's to the last bit, not just closely.
                    const ImagePoint plain = camera.undistortedCamera().project(points[i]);
                    EXPECT_EQ(std::bit_cast<std::uint64_t>(image.depth),
                              std::bit_cast<std::uint64_t>(plain.depth));
                    EXPECT_GT(image.depth, 0.0);
                }
            }
        }
    }
}

// OpenCV's distorted normalised points of camera points through K with its skew K[0][1]:
// cv::projectPoints drops K[0][1], so its distortion runs with the identity and cv::transform
// applies the top two rows of K.
std::vector<cv::Point2d> openCvSkewedPixels(const std::vector<cv::Point3d>& objects,
                                            const SeededCamera& c, const std::vector<double>& k) {
    std::vector<cv::Point2d> distorted, pixels;
    cv::projectPoints(objects, c.rvec, c.tvec, cv::Matx33d::eye(), k, distorted);
    // The 2x3 matrix is applied with an implied third coordinate of 1, giving x = fx xd + skew yd
    // + cx and y = fy yd + cy.
    cv::transform(distorted, pixels,
                  cv::Matx23d(c.k(0, 0), c.k(0, 1), c.k(0, 2), c.k(1, 0), c.k(1, 1), c.k(1, 2)));
    return pixels;
}

// A skewed K, both signs of the skew, through every vector length: the pixel is OpenCV's
// plus half a pixel, and undistorting it gives back a point that OpenCV takes to it.
TEST(DistortedPinhole, SkewedKProjectsAndUndistortsAsOpenCv) {
    Random random(1717);
    constexpr int width = 1280, height = 960;
    for (const std::size_t count : {4u, 5u, 8u, 12u, 14u}) {
        for (const double sign : {1.0, -1.0}) {
            SeededCamera c = seededCamera(random, width, height);
            // A reference, so the skew set through it reaches the camera built below.
            PinholeIntrinsics& intrinsics = c.pinhole.intrinsics;
            // Between 2 and 30 percent of fx. With fx = 1000 and a factor of 0.1 the skew is 100,
            // which shifts a point at yd = 0.5 by 50 pixels, far above the tolerance.
            intrinsics.skew = sign * random.uniform(0.02, 0.3) * intrinsics.fx;
            c.k(0, 1) = intrinsics.skew;
            const std::vector<double> k = randomCoefficients(random, count, 0.3);
            const DistortedPinhole camera(c.pinhole, Distortion::fromOpenCV(k), width, height);
            std::vector<Vec3> points;
            std::vector<cv::Point3d> objects;
            for (int i = 0; i < 40; ++i) {
                const Vec3 p = worldPoint(c, random.uniform(-0.7, 0.7), random.uniform(-0.5, 0.5),
                                          random.uniform(0.5, 50));
                points.push_back(p);
                objects.emplace_back(p.x, p.y, p.z);
            }
            const std::vector<cv::Point2d> expected = openCvSkewedPixels(objects, c, k);
            std::vector<cv::Point3d> onPlane;
            for (std::size_t i = 0; i < points.size(); ++i) {
                const ImagePoint image = camera.project(points[i]);
                EXPECT_NEAR(image.x - 0.5, expected[i].x, 1e-9) << count << " values";
                EXPECT_NEAR(image.y - 0.5, expected[i].y, 1e-9) << count << " values";
                const UndistortedPoint u = camera.undistort(image.x, image.y);
                // Stops the test at an invalid point, since onPlane must keep the same indices as
                // points for the comparison below.
                ASSERT_TRUE(u.valid) << count << " values";
                onPlane.emplace_back(u.x, u.y, 1.0);
            }
            SeededCamera atOrigin = c;
            // The undistorted points are already in the camera's frame, so the way back must not
            // rotate or move them again; K and its skew stay.
            atOrigin.rvec = atOrigin.tvec = cv::Vec3d(0, 0, 0);
            const std::vector<cv::Point2d> back = openCvSkewedPixels(onPlane, atOrigin, k);
            for (std::size_t i = 0; i < points.size(); ++i) {
                EXPECT_NEAR(back[i].x, expected[i].x, 1e-9) << count << " values";
                EXPECT_NEAR(back[i].y, expected[i].y, 1e-9) << count << " values";
            }
        }
    }
}

using testing::Lens;

// In OpenCV's order: k1, k2, p1, p2, k3, then k4 to k6. At radius 1 the radial factor is 1 - 0.5 +
// 0.25 - 0.05 = 0.7 for the barrel, 1.8 for the pincushion and 5.1 / 7, about 0.73, for the
// rational lens.
const Lens roundTripLenses[] = {
    {"barrel", {-0.5, 0.25, 0.001, -0.002, -0.05}},
    {"pincushion", {0.5, 0.25, -0.002, 0.001, 0.05}},
    {"rational", {2.5, 1.5, 0.001, 0.001, 0.1, 3.0, 2.5, 0.5}},
};

class DistortedPinholeRoundTrip : public ::testing::TestWithParam<Lens> {};

// Every pixel of a 4-pixel grid over the whole image, edges and corners included, undistorted
// and then distorted again by OpenCV, and its ray projected back by OpenCV.
TEST_P(DistortedPinholeRoundTrip, ValidPixelsComeBackWithinANanopixel) {
    constexpr int width = 1280, height = 960;
    Random random(99);
    const SeededCamera c = seededCamera(random, width, height);
    const std::vector<double>& k = GetParam().coefficients;
    const DistortedPinhole camera(c.pinhole, Distortion::fromOpenCV(k), width, height);
    std::vector<double> xs, ys;
    // The bounds are inclusive and 4 divides both sides, so the far edges are sampled: 241 rows of
    // 321 pixels, 77361 in all.
    for (int y = 0; y <= height; y += 4) {
        for (int x = 0; x <= width; x += 4) {
            xs.push_back(x);
            ys.push_back(y);
        }
    }
    std::vector<PixelRay> rays(xs.size());
    camera.unproject(xs, ys, rays);
    std::vector<cv::Point3d> onPlane, alongRay;
    std::vector<std::size_t> index;
    for (std::size_t i = 0; i < xs.size(); ++i) {
        const UndistortedPoint u = camera.undistort(xs[i], ys[i]);
        // The rotation is invertible here, so a ray exists exactly where the undistorted point
        // does.
        ASSERT_EQ(u.valid, rays[i].valid);
        if (!u.valid) continue;
        onPlane.emplace_back(u.x, u.y, 1.0);
        // Any positive distance along the ray gives the same pixel, so 3 is arbitrary and the
        // direction need not have unit length.
        const Vec3 p = rays[i].ray.origin + rays[i].ray.direction * 3.0;
        alongRay.emplace_back(p.x, p.y, p.z);
        // Invalid pixels are left out of both OpenCV inputs, so position j in the results belongs
        // to grid pixel index[j].
        index.push_back(i);
    }
    // Without this floor, here 58020 pixels, a camera that called nearly everything invalid would
    // pass.
    EXPECT_GE(index.size(), xs.size() * 3 / 4) << GetParam().name;
    std::vector<cv::Point2d> fromPlane, fromRay;
    cv::projectPoints(onPlane, cv::Vec3d(0, 0, 0), cv::Vec3d(0, 0, 0), c.k, k, fromPlane);
    cv::projectPoints(alongRay, c.rvec, c.tvec, c.k, k, fromRay);
    for (std::size_t j = 0; j < index.size(); ++j) {
        const std::size_t i = index[j];
        EXPECT_NEAR(fromPlane[j].x + 0.5, xs[i], 1e-9) << "pixel " << xs[i] << ", " << ys[i];
        EXPECT_NEAR(fromPlane[j].y + 0.5, ys[i], 1e-9) << "pixel " << xs[i] << ", " << ys[i];
        // The ray's point went through R and t as well: a few more roundings.
        EXPECT_NEAR(fromRay[j].x + 0.5, xs[i], 1e-8) << "pixel " << xs[i] << ", " << ys[i];
        EXPECT_NEAR(fromRay[j].y + 0.5, ys[i], 1e-8) << "pixel " << xs[i] << ", " << ys[i];
    }
}

// The lens name becomes part of the test name, so it must be unique in the table and hold only
// letters, digits and underscores.
INSTANTIATE_TEST_SUITE_P(Lenses, DistortedPinholeRoundTrip, ::testing::ValuesIn(roundTripLenses),
                         [](const auto& info) { return std::string(info.param.name); });

// k1 = -0.5 folds at a distorted radius of 2/3 sqrt(2/3), about 0.544 focal lengths: pixels
// farther out have no undistorted point inside the valid radius.
TEST(DistortedPinhole, PixelsBeyondTheFoldAreNotInvertible) {
    const Pinhole pinhole{{500, 500, 639.5, 479.5, 0}, {1, 0, 0, 0, 1, 0, 0, 0, 1}, Vec3(0, 0, 0)};
    const DistortedPinhole camera(
        pinhole, Distortion::fromOpenCV(std::vector<double>{-0.5, 0, 0, 0}), 1280, 960);
    // Image centre (640, 480); off axis by 3, 1 and 0.55 focal lengths, and 0.54 for contrast.
    const struct {
        // The distorted radius r - 0.5 r^3 peaks where 1 - 1.5 r^2 = 0, at r = 0.816, and is 0.544
        // there. Times 500 that is 272.2 pixels, so 275 lies just beyond the fold and 270 just
        // inside it.
        double x, y;
        bool valid;
    } pixels[] = {{640 + 1500, 480, false},
                  {640, 480 - 500, false},
                  {640 + 275, 480, false},
                  {640 - 270, 480, true},
                  {640, 480, true}};
    for (const auto& p : pixels) {
        const PixelRay r = camera.unproject(p.x, p.y);
        EXPECT_EQ(r.valid, p.valid) << p.x << ", " << p.y;
        EXPECT_EQ(camera.undistort(p.x, p.y).valid, p.valid) << p.x << ", " << p.y;
        if (!p.valid) {
            // An invalid ray is filled with NaN, so using it without reading the flag cannot yield
            // a plausible point.
            EXPECT_TRUE(std::isnan(r.ray.origin.x) && std::isnan(r.ray.direction.z));
        }
    }
}

// Undistorting needs only K; the ray needs the rotation too.
TEST(DistortedPinhole, SingularRotationUndistortsButGivesNoRay) {
    // The first two rows of R are equal, so its determinant is 0 and it has no inverse.
    const Pinhole pinhole{{500, 500, 319.5, 239.5, 0}, {1, 0, 0, 1, 0, 0, 0, 0, 1}, Vec3(0, 0, 0)};
    const DistortedPinhole camera(
        pinhole, Distortion::fromOpenCV(std::vector<double>{-0.2, 0, 0, 0}), 640, 480);
    // The pixel is at (-0.44, -0.28) in normalised coordinates, radius 0.52, well inside this
    // lens's fold at 0.86, so only the rotation can make the ray fail.
    EXPECT_TRUE(camera.undistort(100, 100).valid);
    const PixelRay r = camera.unproject(100, 100);
    EXPECT_FALSE(r.valid);
    EXPECT_TRUE(std::isnan(r.ray.origin.x) && std::isnan(r.ray.direction.y));
}

TEST(DistortedPinhole, BatchFormsEqualSinglePointsBitForBit) {
    Random random(5);
    const SeededCamera c = seededCamera(random, 640, 480);
    // All 14 coefficients are in use, so the tilt and prism terms are compared as well.
    const DistortedPinhole camera(
        c.pinhole, Distortion::fromOpenCV(randomCoefficients(random, 14, 1)), 640, 480);
    std::vector<Vec3> points;
    std::vector<double> xs, ys;
    for (int i = 0; i < 25; ++i) {
        points.push_back(worldPoint(c, random.uniform(-0.6, 0.6), random.uniform(-0.4, 0.4),
                                    random.uniform(1, 9)));
        // Reaches 10 pixels past each side, so positions outside the image are compared too.
        xs.push_back(random.uniform(-10, 650));
        ys.push_back(random.uniform(-10, 490));
    }
    // The results are written into these arrays through ImagePoints, so they need their full size
    // before the call.
    std::vector<double> x(25), y(25), depth(25), zOverW(25);
    camera.project(points, ImagePoints{x, y, depth, zOverW});
    std::vector<UndistortedPoint> undistorted(25);
    camera.undistort(xs, ys, undistorted);
    std::vector<PixelRay> rays(25);
    camera.unproject(xs, ys, rays);
    // Compares bits because NaN never equals itself under ==, which would fail matching invalid
    // results; it also tells 0 from -0.
    const auto same = [](double a, double b) {
        return std::bit_cast<std::uint64_t>(a) == std::bit_cast<std::uint64_t>(b);
    };
    for (std::size_t i = 0; i < 25; ++i) {
        const ImagePoint p = camera.project(points[i]);
        EXPECT_TRUE(same(x[i], p.x) && same(y[i], p.y) && same(depth[i], p.depth) &&
                    same(zOverW[i], p.zOverW));
        const UndistortedPoint u = camera.undistort(xs[i], ys[i]);
        EXPECT_TRUE(u.valid == undistorted[i].valid && same(u.x, undistorted[i].x) &&
                    same(u.y, undistorted[i].y));
        const PixelRay r = camera.unproject(xs[i], ys[i]);
        EXPECT_TRUE(r.valid == rays[i].valid && same(r.ray.direction.x, rays[i].ray.direction.x) &&
                    same(r.ray.direction.y, rays[i].ray.direction.y) &&
                    same(r.ray.direction.z, rays[i].ray.direction.z));
    }
}

}  // namespace
}  // namespace orbitview
