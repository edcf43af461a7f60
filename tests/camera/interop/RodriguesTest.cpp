// Rotation vectors both ways, against OpenCV's cv::Rodrigues, from angle 0 up to pi.
#include <gtest/gtest.h>
#include <orbitview/camera/interop/Pinhole.h>

#include <cmath>
#include <numbers>
#include <opencv2/calib3d.hpp>

#include "PinholeTestSupport.h"
#include "support/Numbers.h"

namespace orbitview::test {
namespace {

constexpr double ulp = 0x1p-52;
using orbitview::testing::pi;

// Where precision is lost: tiny angles (1 - cos underflows), and angles near pi (sin vanishes
// and the axis must come from the symmetric part).
constexpr double angles[] = {
    0.0,        1e-300,    1e-12,
    1e-8,       1e-5,      1e-3,
    0.5,        2.0,       pi - 0.5,
    pi - 1e-3,  pi - 1e-6, pi - 1e-9,
    pi - 1e-12, pi,        2.0943951023931957 /* 2 pi / 3, the branch point */};

std::vector<Vec3> axes() {
    std::vector<Vec3> result = {{1, 0, 0}, {0, -1, 0}, {0, 0, 1}, Vec3(1, -1, 0).normalized()};
    Random random(21);
    for (int i = 0; i < 40; ++i) result.push_back(random.vec3(-1.0, 1.0).normalized());
    return result;
}

TEST(Rodrigues, RotationMatchesOpenCvWithinAFewUlps) {
    for (const Vec3& axis : axes()) {
        for (double angle : angles) {
            const Vec3 r = axis * angle;
            cv::Matx33d expected;
            cv::Rodrigues(cvVec(r), expected);
            const std::array<double, 9> actual = rotationFromRodrigues(r);
            for (int k = 0; k < 9; ++k) {
                EXPECT_NEAR(actual[k], expected.val[k], 4 * ulp)
                    << "angle " << angle << " element " << k;
            }
        }
    }
}

// The rotation vector is recovered from OpenCV's own matrices to a few ulps of its length.
// OpenCV's inverse is not the reference here: it takes the angle from acos, loses half the
// digits of small angles and returns 0 below about 1e-5, and snaps angles within 1e-5 of pi.
TEST(Rodrigues, VectorIsRecoveredFromOpenCvMatrices) {
    for (const Vec3& axis : axes()) {
        for (double angle : angles) {
            // pi k and -pi k are the same rotation: see below. Below its epsilon, OpenCV
            // gives the identity.
            if (angle == pi || angle < 1e-200) continue;
            const Vec3 r = axis * angle;
            cv::Matx33d rotation;
            cv::Rodrigues(cvVec(r), rotation);
            const Vec3 actual = rodriguesFromRotation(arrayOf(rotation));
            const double tolerance = 8 * ulp * std::fmax(angle, 1e-300);
            EXPECT_NEAR(actual.x, r.x, tolerance) << "angle " << angle;
            EXPECT_NEAR(actual.y, r.y, tolerance) << "angle " << angle;
            EXPECT_NEAR(actual.z, r.z, tolerance) << "angle " << angle;
        }
    }
}

// Where OpenCV's inverse is accurate, the two agree to a few ulps; at pi exactly they pick
// the same one of the two opposite vectors.
TEST(Rodrigues, VectorMatchesOpenCvAwayFromZero) {
    for (const Vec3& axis : axes()) {
        for (double angle : {0.5, 1.0, 2.0, 2.5, 3.0, pi}) {
            cv::Matx33d rotation;
            cv::Rodrigues(cvVec(axis * angle), rotation);
            cv::Vec3d expected;
            cv::Rodrigues(rotation, expected);
            const Vec3 actual = rodriguesFromRotation(arrayOf(rotation));
            // At pi OpenCV takes the axis from square roots, good to about 1e-8.
            const double tolerance = angle == pi ? 1e-7 : 8 * ulp * angle;
            EXPECT_NEAR(actual.x, expected[0], tolerance) << "angle " << angle;
            EXPECT_NEAR(actual.y, expected[1], tolerance) << "angle " << angle;
            EXPECT_NEAR(actual.z, expected[2], tolerance) << "angle " << angle;
        }
    }
}

}  // namespace
}  // namespace orbitview::test
