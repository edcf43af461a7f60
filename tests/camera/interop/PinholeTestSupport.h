#pragma once

#include <orbitview/camera/interop/Pinhole.h>

#include <cstdint>
#include <opencv2/core.hpp>

#include "support/Random.h"

namespace orbitview::test {

using orbitview::testing::Random;

inline cv::Matx33d intrinsicMatrix(const PinholeIntrinsics& k) {
    return cv::Matx33d(k.fx, k.skew, k.cx, 0.0, k.fy, k.cy, 0.0, 0.0, 1.0);
}

inline cv::Matx33d matrixOf(const std::array<double, 9>& r) {
    return cv::Matx33d(r[0], r[1], r[2], r[3], r[4], r[5], r[6], r[7], r[8]);
}

inline std::array<double, 9> arrayOf(const cv::Matx33d& m) {
    return {m(0, 0), m(0, 1), m(0, 2), m(1, 0), m(1, 1), m(1, 2), m(2, 0), m(2, 1), m(2, 2)};
}

inline cv::Vec3d cvVec(const Vec3& v) { return cv::Vec3d(v.x, v.y, v.z); }
inline Vec3 vec3Of(const cv::Vec3d& v) { return Vec3(v[0], v[1], v[2]); }

// A calibration-like camera: an image of 64..4000 pixels a side, focal lengths of
// 0.3 to 3 image widths, non-square pixels and the principal point anywhere in the image.
struct RandomPinhole {
    Pinhole pinhole;
    Vec3 rotationVector;
    std::int32_t width, height;
};

inline RandomPinhole randomPinhole(Random& random, bool skewed) {
    RandomPinhole r;
    r.width = static_cast<std::int32_t>(random.uniform(64.0, 4000.0));
    r.height = static_cast<std::int32_t>(random.uniform(64.0, 4000.0));
    const double fx = random.uniform(0.3, 3.0) * r.width;
    const double fy = fx * random.uniform(0.8, 1.25);
    const double cx = random.uniform(0.0, r.width);
    const double cy = random.uniform(0.0, r.height);
    const double skew = skewed ? random.uniform(-0.2, 0.2) * fx : 0.0;
    const Vec3 axis = random.vec3(-1.0, 1.0).normalized();
    r.rotationVector = axis * random.uniform(0.0, 3.14);
    r.pinhole = {
        {fx, fy, cx, cy, skew}, rotationFromRodrigues(r.rotationVector), random.vec3(-10.0, 10.0)};
    return r;
}

// A world point at camera coordinates (a z, b z, z): in view for |a|, |b| < 1 and z > 0.
inline Vec3 worldPointAt(Random& random, const cv::Matx33d& rotation, const Vec3& translation,
                         double zLo, double zHi) {
    const double z = random.uniform(zLo, zHi);
    const double a = random.uniform(-1.0, 1.0);
    const double b = random.uniform(-1.0, 1.0);
    const cv::Vec3d camera(a * z, b * z, z);
    return vec3Of(rotation.inv() * (camera - cvVec(translation)));
}

}  // namespace orbitview::test
