#pragma once

// A sparse model made up by the tests: a camera of every supported model and one the library
// cannot express, each shared by two images, points seen by several images, and keypoints
// without a 3-D point. Keypoints come from the projection of each model as the file format
// defines it, written here from its definition with Eigen for the rotation: nothing of it is
// the library's own arithmetic.
#include <orbitview/camera/formats/ColmapModel.h>

#include <Eigen/Geometry>
#include <array>
#include <cmath>
#include <optional>
#include <vector>

#include "support/Random.h"

namespace orbitview::testing {

inline Eigen::Matrix3d eigenRotation(const Quaternion& q) {
    return Eigen::Quaterniond(q.w, q.x, q.y, q.z).normalized().toRotationMatrix();
}

// The camera coordinates of a world point under an image's pose.
inline Eigen::Vector3d cameraPoint(const ColmapImage& image, const Eigen::Vector3d& world) {
    const Vec3& t = image.translation;
    return eigenRotation(image.rotation) * world + Eigen::Vector3d(t.x, t.y, t.z);
}

// Where the camera model puts a camera point, in the file's pixel convention; nothing for a
// point behind the camera.
inline std::optional<std::array<double, 2>> modelPixel(const ColmapCamera& camera,
                                                       const Eigen::Vector3d& p) {
    if (p.z() <= 0.0) return std::nullopt;
    const std::vector<double>& k = camera.params;
    const double u = p.x() / p.z(), v = p.y() / p.z();
    const double r2 = u * u + v * v;
    double fx = k[0], fy = k[0], cx = k[1], cy = k[2];
    if (camera.model != ColmapCameraModel::simplePinhole &&
        camera.model != ColmapCameraModel::simpleRadial &&
        camera.model != ColmapCameraModel::radial) {
        fy = k[1], cx = k[2], cy = k[3];
    }
    double ud = u, vd = v;
    switch (camera.model) {
        case ColmapCameraModel::simpleRadial:
            ud = u * (1 + k[3] * r2), vd = v * (1 + k[3] * r2);
            break;
        case ColmapCameraModel::radial: {
            const double radial = 1 + k[3] * r2 + k[4] * r2 * r2;
            ud = u * radial, vd = v * radial;
            break;
        }
        case ColmapCameraModel::opencv:
        case ColmapCameraModel::fullOpencv: {
            const bool full = camera.model == ColmapCameraModel::fullOpencv;
            const double k3 = full ? k[8] : 0, k4 = full ? k[9] : 0, k5 = full ? k[10] : 0,
                         k6 = full ? k[11] : 0;
            const double radial = (1 + k[4] * r2 + k[5] * r2 * r2 + k3 * r2 * r2 * r2) /
                                  (1 + k4 * r2 + k5 * r2 * r2 + k6 * r2 * r2 * r2);
            const double p1 = k[6], p2 = k[7];
            ud = u * radial + 2 * p1 * u * v + p2 * (r2 + 2 * u * u);
            vd = v * radial + 2 * p2 * u * v + p1 * (r2 + 2 * v * v);
            break;
        }
        case ColmapCameraModel::opencvFisheye: {
            const double r = std::sqrt(r2);
            const double theta = std::atan(r), t2 = theta * theta;
            const double thetaD = theta * (1 + k[4] * t2 + k[5] * t2 * t2 + k[6] * t2 * t2 * t2 +
                                           k[7] * t2 * t2 * t2 * t2);
            const double scale = r > 1e-8 ? thetaD / r : 1.0;
            ud = u * scale, vd = v * scale;
            break;
        }
        case ColmapCameraModel::fov: {
            const double omega = k[4];
            const double r = std::sqrt(r2);
            const double scale = r > 0 ? std::atan(2 * r * std::tan(omega / 2)) / (omega * r) : 1.0;
            ud = u * scale, vd = v * scale;
            break;
        }
        default:
            break;
    }
    return std::array<double, 2>{fx * ud + cx, fy * vd + cy};
}

// A world-to-camera pose of a camera at `eye` looking at the origin, +y of the camera
// roughly along world -z.
inline ColmapImage lookingAtOrigin(const Eigen::Vector3d& eye) {
    const Eigen::Vector3d forward = -eye.normalized();
    const Eigen::Vector3d right = forward.cross(Eigen::Vector3d(0, 0, 1)).normalized();
    const Eigen::Vector3d down = forward.cross(right);
    Eigen::Matrix3d r;
    r.row(0) = right;
    r.row(1) = down;
    r.row(2) = forward;
    const Eigen::Quaterniond q(r);
    const Eigen::Vector3d t = -(r * eye);
    ColmapImage image;
    image.rotation = {q.w(), q.x(), q.y(), q.z()};
    image.translation = Vec3(t.x(), t.y(), t.z());
    return image;
}

inline ColmapCamera camera(std::uint32_t id, ColmapCameraModel model, std::vector<double> params) {
    ColmapCamera c;
    c.id = id;
    c.model = model;
    c.width = 1200;
    c.height = 900;
    c.params = std::move(params);
    return c;
}

inline std::vector<ColmapCamera> everySupportedCamera() {
    using M = ColmapCameraModel;
    return {
        camera(3, M::simplePinhole, {700.25, 600.5, 450.125}),
        camera(5, M::pinhole, {710.5, 690.75, 598.0, 452.5}),
        camera(8, M::simpleRadial, {705.0, 601.0, 449.0, -0.08}),
        camera(13, M::radial, {698.0, 599.5, 451.5, -0.1, 0.02}),
        camera(21, M::opencv, {702.0, 701.0, 603.25, 447.75, -0.09, 0.015, 0.001, -0.0005}),
        camera(34, M::opencvFisheye, {420.0, 421.5, 600.5, 450.5, 0.02, -0.01, 0.003, -0.0004}),
        camera(55, M::fullOpencv,
               {700.0, 703.0, 600.0, 450.0, -0.2, 0.05, 0.0007, 0.0003, 0.01, 0.1, 0.02, 0.003}),
    };
}

// The model, with camera 99 of model FOV, which the library reads but has no lens for.
inline ColmapModel syntheticModel(std::uint64_t seed = 7) {
    Random random(seed);
    ColmapModel model;
    model.cameras = everySupportedCamera();
    model.cameras.push_back(camera(99, ColmapCameraModel::fov, {650.0, 651.0, 600.0, 450.0, 0.9}));

    std::uint32_t imageId = 100;
    for (const ColmapCamera& c : model.cameras) {
        for (int twice = 0; twice < 2; ++twice) {
            const double angle = random.uniform(0, 6.283185307179586);
            const double height = random.uniform(-2, 2);
            ColmapImage image =
                lookingAtOrigin(Eigen::Vector3d(6 * std::cos(angle), 6 * std::sin(angle), height));
            // Some quaternions stored with w < 0 or not of unit length: the same rotation.
            const double scale = twice == 0 ? -1.0 : 1.75;
            Quaternion& q = image.rotation;
            q = {scale * q.w, scale * q.x, scale * q.y, scale * q.z};
            image.id = imageId;
            imageId += 3;
            image.cameraId = c.id;
            image.name =
                "set" + std::to_string(c.id) + "/frame_" + std::to_string(image.id) + ".jpg";
            model.images.push_back(image);
        }
    }

    ColmapImage unseen = lookingAtOrigin(Eigen::Vector3d(0.5, 7, 1));
    unseen.id = 7;
    unseen.cameraId = 3;
    unseen.name = "no_keypoints.png";
    model.images.push_back(unseen);

    ColmapPoints3D& points = model.points;
    for (int i = 0; i < 300; ++i) {
        const Vec3 world = random.vec3(-1.5, 1.5);
        const Eigen::Vector3d x(world.x, world.y, world.z);
        points.ids.push_back(1000 + 7 * static_cast<std::uint64_t>(i));
        points.xyz.insert(points.xyz.end(), {world.x, world.y, world.z});
        for (int k = 0; k < 3; ++k) points.rgb.push_back(static_cast<std::uint8_t>(random.next()));
        points.errors.push_back(random.uniform(0, 2));
        for (ColmapImage& image : model.images) {
            // An empty track and an image without keypoints are legal, and written oddly.
            if (i == 0 || image.id == unseen.id) continue;
            const ColmapCamera* c = nullptr;
            for (const ColmapCamera& candidate : model.cameras) {
                if (candidate.id == image.cameraId) c = &candidate;
            }
            const auto pixel = modelPixel(*c, cameraPoint(image, x));
            if (!pixel || (*pixel)[0] < 0 || (*pixel)[0] > c->width || (*pixel)[1] < 0 ||
                (*pixel)[1] > c->height || random.uniform(0, 1) < 0.2) {
                continue;
            }
            // A keypoint without a 3-D point now and then.
            if (random.uniform(0, 1) < 0.3) {
                image.points2D.insert(image.points2D.end(),
                                      {random.uniform(0, 1200), random.uniform(0, 900)});
                image.point3DIds.push_back(colmapNoPoint3D);
            }
            points.trackImageIds.push_back(image.id);
            points.trackPoint2D.push_back(static_cast<std::uint32_t>(image.numPoints2D()));
            image.points2D.insert(image.points2D.end(), {(*pixel)[0], (*pixel)[1]});
            image.point3DIds.push_back(points.ids.back());
        }
        points.trackStarts.push_back(points.trackImageIds.size());
    }
    return model;
}

}  // namespace orbitview::testing
