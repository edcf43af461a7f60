// K, R and t of a camera, checked by projecting with OpenCV what they describe.
#include <gtest/gtest.h>
#include <orbitview/camera/interop/Pinhole.h>

#include <algorithm>
#include <cmath>
#include <opencv2/calib3d.hpp>
#include <vector>

#include "PinholeTestSupport.h"

namespace orbitview::test {
namespace {

// Checks the K, R and t that toPinhole recovers from a camera. Pinhole cameras must return the
// values they were made from, also after a vertical flip, which shows only in fy and cy. Cameras
// made in other ways have no such values to compare with, so points projected through the
// recovered model must land where the camera puts them. Parallel cameras must give NaN throughout.
double largestDifference(const std::array<double, 9>& a, const std::array<double, 9>& b) {
    double largest = 0.0;
    for (int k = 0; k < 9; ++k) largest = std::max(largest, std::fabs(a[k] - b[k]));
    return largest;
}

void expectProperRotation(const std::array<double, 9>& r) {
    const cv::Matx33d m = matrixOf(r);
    const cv::Matx33d shouldBeIdentity = m * m.t();
    for (int k = 0; k < 9; ++k) {
        // In a row-major 3x3 matrix the elements 0, 4 and 8 are the diagonal, which is what k % 4
        // == 0 selects.
        EXPECT_NEAR(shouldBeIdentity.val[k], k % 4 == 0 ? 1.0 : 0.0, 1e-13) << "element " << k;
    }
    // Orthonormal rows alone would also admit a reflection such as diag(1, -1, 1), whose
    // determinant is -1.
    EXPECT_NEAR(cv::determinant(m), 1.0, 1e-13);
}

TEST(ToPinhole, GivesBackKRAndT) {
    Random random(31);
    for (int i = 0; i < 400; ++i) {
        const RandomPinhole r = randomPinhole(random, i % 2 == 1);
        // The input can be expected back because the factors are unique: randomPinhole draws
        // positive fx and fy and a proper rotation, and no other such K and R give the same
        // camera.
        const Pinhole back = toPinhole(cameraFromPinhole(r.pinhole, r.width, r.height));
        const PinholeIntrinsics& k = r.pinhole.intrinsics;
        const PinholeIntrinsics& kBack = back.intrinsics;
        // One scale serves all five intrinsics, since cx and cy may be close to 0 and the skew is
        // exactly 0 in even rounds, where an error relative to the value itself would mean
        // nothing.
        const double focal = std::max(k.fx, k.fy);
        EXPECT_NEAR(kBack.fx, k.fx, 1e-12 * focal) << "camera " << i;
        EXPECT_NEAR(kBack.fy, k.fy, 1e-12 * focal) << "camera " << i;
        EXPECT_NEAR(kBack.cx, k.cx, 1e-12 * focal) << "camera " << i;
        EXPECT_NEAR(kBack.cy, k.cy, 1e-12 * focal) << "camera " << i;
        EXPECT_NEAR(kBack.skew, k.skew, 1e-12 * focal) << "camera " << i;
        EXPECT_LE(largestDifference(back.rotation, r.pinhole.rotation), 1e-12) << "camera " << i;
        const double size = r.pinhole.translation.length();
        EXPECT_LE(back.translation.distance(r.pinhole.translation), 1e-12 * size) << "camera " << i;
    }
}

// Cameras that were never pinholes: the look-at camera (image y up), flipped (y down), cut to
// a sub-window, and skewed or non-square pixels from the image-plane constructor. OpenCV,
// given the K, R and t that toPinhole returns, must see every point where the camera does.
TEST(ToPinhole, OpenCvProjectsItAsTheCameraDoes) {
    Random random(32);
    for (int i = 0; i < 400; ++i) {
        const Vec3 eye = random.vec3(-20.0, 20.0);
        const Vec3 target = random.vec3(-5.0, 5.0);
        const std::int32_t width = static_cast<std::int32_t>(random.uniform(16.0, 2000.0));
        const std::int32_t height = static_cast<std::int32_t>(random.uniform(16.0, 2000.0));
        Camera camera(eye, target, random.vec3(-1.0, 1.0));
        camera.setFieldOfView(width, height, random.uniform(5.0, 150.0));
        switch (i % 4) {
            case 1:
                camera.flipVertical();
                break;
            case 2:
                // Both sides are at least 16, so the integer divisions leave at least 16 / 4 = 4
                // and 16 / 5 = 3, never 0.
                camera.setSubWindow(width / 2, height / 3, width / 4, height / 5);
                break;
            case 3:
                // Scaling u makes the pixels non-square, and adding a multiple of u to v skews
                // them. Both vectors stay in the old image plane, and u x v keeps its direction,
                // so image y still grows upward.
                camera = Camera(eye, camera.origin, camera.u * random.uniform(0.5, 2.0),
                                camera.v + camera.u * random.uniform(-0.3, 0.3), width, height);
                break;
            default:
                break;
        }
        const Pinhole pinhole = toPinhole(camera);
        EXPECT_GT(pinhole.intrinsics.fx, 0.0);
        expectProperRotation(pinhole.rotation);

        std::vector<cv::Point3d> points;
        for (int j = 0; j < 20; ++j) {
            // A factor along the ray from the eye through the image plane, where 1 is the plane
            // itself. Negative factors put the point behind the eye, which the depth check below
            // relies on.
            const double depth = random.uniform(-100.0, 100.0);
            const Vec3 onPlane = camera.origin + (camera.u * random.uniform(-0.5, 1.5) * width +
                                                  camera.v * random.uniform(-0.5, 1.5) * height);
            const Vec3 p = camera.eye + (onPlane - camera.eye) * depth;
            points.emplace_back(p.x, p.y, p.z);
        }
        const bool skewed = i % 4 == 3;
        // With fx positive and R a proper rotation, only the sign of fy can express which way
        // image y runs. The flipped camera alone matches OpenCV's downward y.
        EXPECT_EQ(pinhole.intrinsics.fy < 0.0, i % 4 != 1) << "image y grows upward";

        const cv::Matx33d k = intrinsicMatrix(pinhole.intrinsics);
        const cv::Matx33d rotation = matrixOf(pinhole.rotation);
        std::vector<cv::Point2d> pixels;
        // For skewed cameras pixels stays empty, so the loop below must test the same flag before
        // indexing it.
        if (!skewed) {
            cv::Vec3d rotationVector;
            cv::Rodrigues(rotation, rotationVector);
            cv::projectPoints(points, rotationVector, cvVec(pinhole.translation), k, cv::noArray(),
                              pixels);
        }
        const double tolerance = 1e-9 * std::max(width, height);
        for (std::size_t j = 0; j < points.size(); ++j) {
            const cv::Vec3d p(points[j].x, points[j].y, points[j].z);
            const ImagePoint ip = camera.project(Vec3(p[0], p[1], p[2]));
            // K [R | t] applied directly covers the skew that projectPoints leaves out.
            const cv::Vec3d h = k * (rotation * p + cvVec(pinhole.translation));
            // OpenCV puts pixel centres at whole numbers and the camera at halves. The quotient
            // also holds for negative h[2], where both sides give the mirrored image.
            EXPECT_NEAR(ip.x - 0.5, h[0] / h[2], tolerance) << "camera " << i;
            EXPECT_NEAR(ip.y - 0.5, h[1] / h[2], tolerance) << "camera " << i;
            // The last row of K is (0, 0, 1), so h[2] is the depth along the camera's axis. Only
            // the signs are compared, not the scale of the two depths.
            EXPECT_EQ(ip.depth > 0.0, h[2] > 0.0) << "camera " << i;
            if (!skewed) {
                EXPECT_NEAR(ip.x - 0.5, pixels[j].x, tolerance) << "camera " << i;
                EXPECT_NEAR(ip.y - 0.5, pixels[j].y, tolerance) << "camera " << i;
            }
        }
    }
}

// A mirrored image cannot have fx and fy positive with a proper rotation: flipping the image
// of a pinhole camera keeps R, t, fx, cx and the skew, negates fy, and cy becomes
// height - 1 - cy, the same pixel centre counted from the bottom.
TEST(ToPinhole, FlippedImageGivesNegativeFy) {
    Random random(33);
    for (int i = 0; i < 100; ++i) {
        const RandomPinhole r = randomPinhole(random, true);
        Camera camera = cameraFromPinhole(r.pinhole, r.width, r.height);
        camera.flipVertical();
        const Pinhole flipped = toPinhole(camera);
        const PinholeIntrinsics& k = r.pinhole.intrinsics;
        const double focal = std::max(k.fx, k.fy);
        EXPECT_NEAR(flipped.intrinsics.fx, k.fx, 1e-12 * focal);
        EXPECT_NEAR(flipped.intrinsics.fy, -k.fy, 1e-12 * focal);
        EXPECT_NEAR(flipped.intrinsics.cx, k.cx, 1e-12 * focal);
        // With height 480 and cy 100, the centre lies at image y 100.5 from one edge and 379.5
        // from the other, which is 379 = 479 - 100 in OpenCV's pixel coordinates.
        EXPECT_NEAR(flipped.intrinsics.cy, (r.height - 1) - k.cy, 1e-12 * focal);
        EXPECT_NEAR(flipped.intrinsics.skew, k.skew, 1e-12 * focal);
        EXPECT_LE(largestDifference(flipped.rotation, r.pinhole.rotation), 1e-12);
        EXPECT_LE(flipped.translation.distance(r.pinhole.translation),
                  1e-12 * r.pinhole.translation.length());
    }
}

// A parallel camera has no centre of projection, hence no pinhole model.
TEST(ToPinhole, ParallelCameraGivesNaN) {
    Camera madeParallel(Vec3(0, 0, 5), Vec3(0, 0, 0), Vec3(0, 1, 0));
    madeParallel.setFieldOfView(64, 48, 60.0);
    madeParallel.makeOrthographic();
    // The second camera is parallel from its constructor, while the first was a perspective camera
    // before makeOrthographic, so both ways to a parallel camera are tested.
    const Camera parallel(Vec3(-4, -3, 1), Vec3(0.25, 0, 0), Vec3(0, 0.25, 0), Vec3(0.5, 0.25, 1),
                          32, 24, parallelProjection);
    for (const Camera& camera : {madeParallel, parallel}) {
        const Pinhole p = toPinhole(camera);
        const PinholeIntrinsics& k = p.intrinsics;
        for (double e :
             {k.fx, k.fy, k.cx, k.cy, k.skew, p.translation.x, p.translation.y, p.translation.z}) {
            // NaN is unequal even to itself, so an equality check could not be used here.
            EXPECT_TRUE(std::isnan(e));
        }
        for (double e : p.rotation) EXPECT_TRUE(std::isnan(e));
    }
}

}  // namespace
}  // namespace orbitview::test
