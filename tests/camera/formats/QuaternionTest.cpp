#include <gtest/gtest.h>
#include <orbitview/camera/interop/Quaternion.h>

#include <Eigen/Geometry>
#include <cmath>
#include <vector>

#include "support/Random.h"

namespace orbitview {
namespace {

using testing::Random;

Eigen::Matrix3d eigen(const RotationMatrix& r) {
    Eigen::Matrix3d m;
    m << r[0], r[1], r[2], r[3], r[4], r[5], r[6], r[7], r[8];
    return m;
}

RotationMatrix ours(const Eigen::Matrix3d& m) {
    return {m(0, 0), m(0, 1), m(0, 2), m(1, 0), m(1, 1), m(1, 2), m(2, 0), m(2, 1), m(2, 2)};
}

// Quaternions of every kind of rotation: random, near the identity, by nearly and exactly
// half a turn (w near or at 0), stored at other lengths and with either sign.
std::vector<Quaternion> quaternions() {
    Random random(11);
    std::vector<Quaternion> out{{1, 0, 0, 0},     {0, 1, 0, 0},          {0, 0, 1, 0},
                                {0, 0, 0, 1},     {0, 0.6, 0, -0.8},     {1e-9, 0.6, 0.8, 0},
                                {1, 1e-12, 0, 0}, {-0.5, 0.5, -0.5, 0.5}};
    for (int i = 0; i < 200; ++i) {
        const double w = random.uniform(-1, 1), x = random.uniform(-1, 1);
        const double y = random.uniform(-1, 1), z = random.uniform(-1, 1);
        const double scale = i % 3 == 0 ? 1.0 : random.uniform(1e-3, 1e3);
        out.push_back({scale * w, scale * x, scale * y, scale * z});
    }
    return out;
}

TEST(Quaternion, RotationIsEigensOfTheNormalisedHamiltonQuaternion) {
    for (const Quaternion& q : quaternions()) {
        const Eigen::Matrix3d expected =
            Eigen::Quaterniond(q.w, q.x, q.y, q.z).normalized().toRotationMatrix();
        EXPECT_LE((eigen(rotationFromQuaternion(q)) - expected).cwiseAbs().maxCoeff(), 2e-15)
            << q.w << " " << q.x << " " << q.y << " " << q.z;
    }
}

TEST(Quaternion, FromRotationGivesTheUnitQuaternionWithNonNegativeW) {
    for (const Quaternion& q : quaternions()) {
        const RotationMatrix r =
            ours(Eigen::Quaterniond(q.w, q.x, q.y, q.z).normalized().toRotationMatrix());
        const Quaternion back = quaternionFromRotation(r);
        EXPECT_GE(back.w, 0.0);
        EXPECT_NEAR(std::hypot(std::hypot(back.w, back.x), std::hypot(back.y, back.z)), 1.0, 1e-15);
        const double norm = std::hypot(std::hypot(q.w, q.x), std::hypot(q.y, q.z));
        const double sign = back.w * q.w + back.x * q.x + back.y * q.y + back.z * q.z < 0 ? -1 : 1;
        EXPECT_NEAR(back.w, sign * q.w / norm, 1e-15);
        EXPECT_NEAR(back.x, sign * q.x / norm, 1e-15);
        EXPECT_NEAR(back.y, sign * q.y / norm, 1e-15);
        EXPECT_NEAR(back.z, sign * q.z / norm, 1e-15);
    }
    // Exactly half a turn: w = 0, and the first non-zero component positive.
    const Quaternion half = quaternionFromRotation({-1, 0, 0, 0, 1, 0, 0, 0, -1});
    EXPECT_EQ(half.w, 0.0);
    EXPECT_EQ(half.y, 1.0);
}

TEST(Quaternion, ZeroOrNonFiniteHasNoRotation) {
    const double inf = std::numeric_limits<double>::infinity();
    for (const Quaternion& q : {Quaternion{0, 0, 0, 0}, Quaternion{-0.0, 0, 0, 0},
                                Quaternion{NAN, 0, 0, 1}, Quaternion{inf, 0, 0, 0}}) {
        for (double e : rotationFromQuaternion(q)) EXPECT_TRUE(std::isnan(e));
    }
    // The shortest and longest quaternions still give their rotation.
    for (double scale : {1e-160, 5e-324, 1e300, 1.7e308}) {
        const RotationMatrix r = rotationFromQuaternion({scale, 0, 0, scale});
        const RotationMatrix quarterTurn{0, -1, 0, 1, 0, 0, 0, 0, 1};
        for (int i = 0; i < 9; ++i) EXPECT_NEAR(r[i], quarterTurn[i], 1e-15) << scale;
    }
    EXPECT_TRUE(std::isnan(quaternionFromRotation({NAN, 0, 0, 0, 1, 0, 0, 0, 1}).w));
}

TEST(Quaternion, CameraCentreIsWhereTheCameraCoordinatesAreZero) {
    Random random(5);
    for (const Quaternion& q : quaternions()) {
        const RotationMatrix r = rotationFromQuaternion(q);
        const Vec3 t = random.vec3(-100, 100);
        const Vec3 c = cameraCentre(r, t);
        const Eigen::Vector3d atCentre =
            eigen(r) * Eigen::Vector3d(c.x, c.y, c.z) + Eigen::Vector3d(t.x, t.y, t.z);
        EXPECT_LE(atCentre.cwiseAbs().maxCoeff(), 1e-12);
    }
}

// Half turns, w = 0 exactly, about axes whose first non-zero component is negative and not
// the largest: Shepperd's branch makes the largest positive, and the sign is then that of the
// first non-zero, x before y before z, as for w = 0 everywhere.
TEST(Quaternion, AtHalfATurnTheFirstNonZeroComponentIsPositive) {
    struct Case {
        Vec3 axis;
        Quaternion expected;
    };
    const Case cases[] = {
        {Vec3(-0.6, 0.8, 0.0), {0.0, 0.6, -0.8, 0.0}},
        {Vec3(0.0, -0.6, 0.8), {0.0, 0.0, 0.6, -0.8}},
        {Vec3(-0.6, 0.0, 0.8), {0.0, 0.6, 0.0, -0.8}},
        {Vec3(-0.48, 0.6, 0.64), {0.0, 0.48, -0.6, -0.64}},
        {Vec3(0.0, 0.0, -1.0), {0.0, 0.0, 0.0, 1.0}},
    };
    for (const Case& c : cases) {
        const Vec3& a = c.axis;
        // 2 a a^T - I, the half turn about a.
        const RotationMatrix r{2 * a.x * a.x - 1, 2 * a.x * a.y,     2 * a.x * a.z,
                               2 * a.y * a.x,     2 * a.y * a.y - 1, 2 * a.y * a.z,
                               2 * a.z * a.x,     2 * a.z * a.y,     2 * a.z * a.z - 1};
        const Quaternion q = quaternionFromRotation(r);
        EXPECT_EQ(q.w, 0.0) << a.x << " " << a.y << " " << a.z;
        EXPECT_NEAR(q.x, c.expected.x, 1e-15) << a.x << " " << a.y << " " << a.z;
        EXPECT_NEAR(q.y, c.expected.y, 1e-15) << a.x << " " << a.y << " " << a.z;
        EXPECT_NEAR(q.z, c.expected.z, 1e-15) << a.x << " " << a.y << " " << a.z;
    }
}

}  // namespace
}  // namespace orbitview
