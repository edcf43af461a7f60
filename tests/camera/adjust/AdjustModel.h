#pragma once

// A sparse model for the adjustment tests: a PINHOLE, an OPENCV and an OPENCV_FISHEYE camera of
// four images each round a cloud of points, every point an image sees observed at the file
// format's own projection of it (SyntheticModel.h's, not the library's) plus Gaussian noise; and
// the same model with the poses of all but the first two images and every point perturbed.
#include <orbitview/camera/formats/ColmapModel.h>
#include <orbitview/camera/interop/Pinhole.h>
#include <orbitview/camera/interop/Quaternion.h>

#include <cmath>
#include <cstdint>

#include "camera/formats/SyntheticModel.h"
#include "support/Random.h"

namespace orbitview::testing {

inline constexpr double keypointNoise = 0.5;  // pixels, the standard deviation of each axis

inline double gaussian(Random& random) {
    const double u = random.uniform(0x1p-53, 1.0);
    const double v = random.uniform(0.0, 1.0);
    return std::sqrt(-2.0 * std::log(u)) * std::cos(6.283185307179586 * v);
}

inline ColmapModel adjustModel(std::uint64_t seed = 11) {
    Random random(seed);
    using M = ColmapCameraModel;
    ColmapModel model;
    model.cameras = {
        camera(1, M::pinhole, {710.5, 690.75, 598.0, 452.5}),
        camera(2, M::opencv, {702.0, 701.0, 603.25, 447.75, -0.09, 0.015, 0.001, -0.0005}),
        camera(3, M::opencvFisheye, {420.0, 421.5, 600.5, 450.5, 0.02, -0.01, 0.003, -0.0004}),
    };
    std::uint32_t imageId = 1;
    for (const ColmapCamera& c : model.cameras) {
        for (int k = 0; k < 4; ++k) {
            const double angle = random.uniform(0, 6.283185307179586);
            const double height = random.uniform(-2, 2);
            ColmapImage image =
                lookingAtOrigin(Eigen::Vector3d(6 * std::cos(angle), 6 * std::sin(angle), height));
            image.id = imageId++;
            image.cameraId = c.id;
            image.name = "image" + std::to_string(image.id) + ".png";
            model.images.push_back(image);
        }
    }
    ColmapPoints3D& points = model.points;
    for (std::uint64_t i = 0; i < 200; ++i) {
        const Vec3 world = random.vec3(-1.5, 1.5);
        points.ids.push_back(10 + i);
        points.xyz.insert(points.xyz.end(), {world.x, world.y, world.z});
        points.rgb.insert(points.rgb.end(), {200, 200, 200});
        points.errors.push_back(0.0);
        for (ColmapImage& image : model.images) {
            const ColmapCamera& c = model.cameras[(image.id - 1) / 4];
            const auto pixel =
                modelPixel(c, cameraPoint(image, Eigen::Vector3d(world.x, world.y, world.z)));
            if (!pixel || (*pixel)[0] < 0 || (*pixel)[0] > c.width || (*pixel)[1] < 0 ||
                (*pixel)[1] > c.height) {
                continue;
            }
            points.trackImageIds.push_back(image.id);
            points.trackPoint2D.push_back(static_cast<std::uint32_t>(image.numPoints2D()));
            const double dx = keypointNoise * gaussian(random);
            const double dy = keypointNoise * gaussian(random);
            image.points2D.insert(image.points2D.end(), {(*pixel)[0] + dx, (*pixel)[1] + dy});
            image.point3DIds.push_back(points.ids.back());
        }
        points.trackStarts.push_back(points.trackImageIds.size());
    }
    return model;
}

// The poses of images 2 onwards turned by up to 0.03 rad about each axis and moved by up to 0.1
// along each, every point moved by up to 0.1 along each axis.
inline ColmapModel perturbedModel(ColmapModel model, std::uint64_t seed = 12) {
    Random random(seed);
    for (std::size_t i = 2; i < model.images.size(); ++i) {
        ColmapImage& image = model.images[i];
        const Vec3 turn = random.vec3(-0.03, 0.03);
        const Matrix3 rotation =
            rotationFromRodrigues(turn) * rotationFromQuaternion(image.rotation);
        image.rotation = quaternionFromRotation(rotation);
        image.translation = image.translation + random.vec3(-0.1, 0.1);
    }
    for (double& v : model.points.xyz) v += random.uniform(-0.1, 0.1);
    return model;
}

}  // namespace orbitview::testing
