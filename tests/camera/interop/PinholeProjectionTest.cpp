// A camera made from K, R and t projects as OpenCV does, in OpenCV's pixel
// coordinates plus one half.
#include <gtest/gtest.h>
#include <orbitview/camera/interop/Pinhole.h>

#include <opencv2/calib3d.hpp>
#include <vector>

#include "PinholeTestSupport.h"

namespace orbitview::test {
namespace {

constexpr int cameras = 400;
constexpr int pointsPerCamera = 25;
constexpr double pixelTolerance = 1e-9;

enum class Rotation { matrix, rotationVector };

// cv::projectPoints ignores skew; it is checked separately below. Points behind the camera
// get a plausible pixel from OpenCV too: the camera projects them to the same mirror image,
// and its depth is what tells them apart.
TEST(PinholeProjection, MatchesProjectPointsInFrontAndBehind) {
    for (const Rotation rotation : {Rotation::matrix, Rotation::rotationVector}) {
        Random random(rotation == Rotation::matrix ? 11 : 12);
        for (int i = 0; i < cameras; ++i) {
            RandomPinhole r = randomPinhole(random, false);
            cv::Matx33d cvRotation;
            cv::Rodrigues(cvVec(r.rotationVector), cvRotation);
            if (rotation == Rotation::matrix) r.pinhole.rotation = arrayOf(cvRotation);
            const Camera camera = cameraFromPinhole(r.pinhole, r.width, r.height);

            std::vector<cv::Point3d> points;
            std::vector<double> sides;
            for (int j = 0; j < pointsPerCamera; ++j) {
                const double side = j % 5 == 0 ? -1.0 : 1.0;
                const Vec3 p = worldPointAt(random, cvRotation, r.pinhole.translation, 0.05 * side,
                                            200.0 * side);
                points.emplace_back(p.x, p.y, p.z);
                sides.push_back(side);
            }
            std::vector<cv::Point2d> pixels;
            cv::projectPoints(points, cvVec(r.rotationVector), cvVec(r.pinhole.translation),
                              intrinsicMatrix(r.pinhole.intrinsics), cv::noArray(), pixels);
            for (std::size_t j = 0; j < points.size(); ++j) {
                const ImagePoint ip = camera.project(Vec3(points[j].x, points[j].y, points[j].z));
                EXPECT_NEAR(ip.x - 0.5, pixels[j].x, pixelTolerance) << "camera " << i;
                EXPECT_NEAR(ip.y - 0.5, pixels[j].y, pixelTolerance) << "camera " << i;
                EXPECT_GT(ip.depth * sides[j], 0.0) << "camera " << i << " point " << j;
            }
        }
    }
}

// Any invertible R, a skew and non-square pixels: the camera still projects as K [R | t],
// here applied with OpenCV's own matrix arithmetic.
TEST(PinholeProjection, SkewedAndGeneralLinearCamerasProjectAsKRt) {
    Random random(13);
    for (int i = 0; i < cameras; ++i) {
        RandomPinhole r = randomPinhole(random, true);
        if (i % 2 == 1) {
            cv::Matx33d general;
            do {
                for (int k = 0; k < 9; ++k) general.val[k] = random.uniform(-1.0, 1.0);
            } while (std::abs(cv::determinant(general)) < 0.2);
            r.pinhole.rotation = arrayOf(general);
        }
        const Camera camera = cameraFromPinhole(r.pinhole, r.width, r.height);
        const cv::Matx33d k = intrinsicMatrix(r.pinhole.intrinsics);
        const cv::Matx33d rotation = matrixOf(r.pinhole.rotation);
        for (int j = 0; j < pointsPerCamera; ++j) {
            const Vec3 p = worldPointAt(random, rotation, r.pinhole.translation, 0.05, 200.0);
            const cv::Vec3d h = k * (rotation * cvVec(p) + cvVec(r.pinhole.translation));
            const ImagePoint ip = camera.project(p);
            EXPECT_NEAR(ip.x - 0.5, h[0] / h[2], pixelTolerance) << "camera " << i;
            EXPECT_NEAR(ip.y - 0.5, h[1] / h[2], pixelTolerance) << "camera " << i;
            EXPECT_GT(ip.depth, 0.0) << "camera " << i;
        }
    }
}

// The corners and the centre of the top-left pixel, where a half-pixel slip would show.
TEST(PinholeProjection, ImageCoordinatesArePixelCoordinatesPlusOneHalf) {
    const Pinhole pinhole{{100.0, 100.0, 1.5, 0.5, 0.0}, {1, 0, 0, 0, 1, 0, 0, 0, 1}, {0, 0, 0}};
    const Camera camera = cameraFromPinhole(pinhole, 4, 2);
    struct Case {
        Vec3 point;
        double x, y;
    };
    const Case cases[] = {
        {{-0.015, -0.005, 1.0}, 0.5, 0.5},  // centre of the top-left pixel, OpenCV's (0, 0)
        {{-0.02, -0.01, 1.0}, 0.0, 0.0},    // top-left corner of the image
        {{0.02, 0.01, 1.0}, 4.0, 2.0},      // bottom-right corner
        {{0.0, 0.0, 3.0}, 2.0, 1.0},        // the principal point
    };
    for (const Case& c : cases) {
        const ImagePoint ip = camera.project(c.point);
        EXPECT_NEAR(ip.x, c.x, 1e-13);
        EXPECT_NEAR(ip.y, c.y, 1e-13);
    }
    // The image plane lies at unit depth, one pixel being 1 / f there.
    EXPECT_NEAR(camera.u.length(), 0.01, 1e-17);
    EXPECT_NEAR(camera.eye.distance(camera.origin + camera.u * 2.0 + camera.v), 1.0, 1e-15);
}

}  // namespace
}  // namespace orbitview::test
