#include <orbitview/camera/formats/ColmapTransforms.h>

#include <cmath>
#include <unordered_map>
#include <unordered_set>

#include "detail/Files.h"

namespace orbitview {

namespace {

// The signs of the camera axes from a sparse model's camera to OpenGL's: y and z flip.
constexpr double axisFlip[3] = {1.0, -1.0, -1.0};

FormatError fault(std::string message) { return detail::errorInFile("", std::move(message)); }

Result<TransformsIntrinsics> transformsIntrinsics(const CameraIntrinsics& k) {
    TransformsIntrinsics out;
    out.flX = k.pinhole.fx;
    out.flY = k.pinhole.fy;
    out.cx = k.pinhole.cx + halfPixel;
    out.cy = k.pinhole.cy + halfPixel;
    out.w = static_cast<std::uint64_t>(k.width);
    out.h = static_cast<std::uint64_t>(k.height);
    if (k.lens == LensKind::fisheye) {
        out.k1 = k.fisheye[0], out.k2 = k.fisheye[1], out.k3 = k.fisheye[2], out.k4 = k.fisheye[3];
        return out;
    }
    if (k.lens == LensKind::opencv) {
        const DistortionCoefficients& d = k.distortion;
        if (d.k4 != 0.0 || d.k5 != 0.0 || d.k6 != 0.0 || d.s1 != 0.0 || d.s2 != 0.0 ||
            d.s3 != 0.0 || d.s4 != 0.0 || d.tauX != 0.0 || d.tauY != 0.0) {
            return fault(
                "the lens has coefficients beyond k1, k2, k3, p1, p2, which camera_model "
                "OPENCV cannot hold");
        }
        out.k1 = d.k1, out.k2 = d.k2, out.k3 = d.k3, out.p1 = d.p1, out.p2 = d.p2;
    }
    return out;
}

Result<CameraIntrinsics> cameraIntrinsics(const TransformsIntrinsics& k,
                                          TransformsCameraModel model) {
    constexpr std::uint64_t int32Max = 0x7fffffff;
    if (k.w > int32Max || k.h > int32Max) return fault("the image size does not fit in 32 bits");
    CameraIntrinsics out;
    out.pinhole = {k.flX, k.flY, k.cx - halfPixel, k.cy - halfPixel, 0.0};
    out.width = static_cast<std::int32_t>(k.w);
    out.height = static_cast<std::int32_t>(k.h);
    if (model == TransformsCameraModel::opencvFisheye) {
        out.lens = LensKind::fisheye;
        out.fisheye = {k.k1, k.k2, k.k3, k.k4};
        return out;
    }
    if (k.k4 != 0.0) return fault("k4 of camera_model OPENCV is an r^8 term, which no lens holds");
    out.lens = LensKind::opencv;
    out.distortion.k1 = k.k1, out.distortion.k2 = k.k2, out.distortion.k3 = k.k3;
    out.distortion.p1 = k.p1, out.distortion.p2 = k.p2;
    return out;
}

struct IntrinsicsHash {
    std::size_t operator()(const TransformsIntrinsics& k) const {
        return std::hash<double>()(k.flX) ^ (std::hash<double>()(k.cx) << 1) ^ k.w;
    }
};

// The transform matrix with a rigid world change A = [M | a] undone: M^T (X - a).
Result<std::array<double, 16>> undoWorldChange(const std::array<double, 16>& m,
                                               const std::array<double, 12>& a) {
    for (int i = 0; i < 3; ++i) {
        for (int j = 0; j < 3; ++j) {
            const double dot =
                (a[4 * i] * a[4 * j] + a[4 * i + 1] * a[4 * j + 1]) + a[4 * i + 2] * a[4 * j + 2];
            if (std::fabs(dot - (i == j ? 1.0 : 0.0)) > 1e-9) {
                return fault("applied_transform is not a rotation and translation");
            }
        }
    }
    std::array<double, 16> out = m;
    for (int c = 0; c < 4; ++c) {
        const double shift = c == 3 ? 1.0 : 0.0;
        const double x = m[c] - shift * a[3], y = m[4 + c] - shift * a[7],
                     z = m[8 + c] - shift * a[11];
        for (int r = 0; r < 3; ++r) out[4 * r + c] = (a[r] * x + a[4 + r] * y) + a[8 + r] * z;
    }
    return out;
}

constexpr std::array<double, 12> identityWorld{1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0};

}  // namespace

std::array<double, 16> transformMatrixFromColmap(const Quaternion& rotation,
                                                 const Vec3& translation) {
    const RotationMatrix r = rotationFromQuaternion(rotation);
    const Vec3 centre = cameraCentre(r, translation);
    std::array<double, 16> m{};
    for (int row = 0; row < 3; ++row) {
        for (int col = 0; col < 3; ++col) m[4 * row + col] = r[3 * col + row] * axisFlip[col];
    }
    m[3] = centre.x, m[7] = centre.y, m[11] = centre.z;
    m[15] = 1.0;
    return m;
}

void colmapPoseFromTransformMatrix(const std::array<double, 16>& m, Quaternion& rotation,
                                   Vec3& translation) {
    RotationMatrix r;
    for (int row = 0; row < 3; ++row) {
        for (int col = 0; col < 3; ++col) r[3 * col + row] = m[4 * row + col] * axisFlip[col];
    }
    const Vec3 centre(m[3], m[7], m[11]);
    rotation = quaternionFromRotation(r);
    translation = Vec3(-((r[0] * centre.x + r[1] * centre.y) + r[2] * centre.z),
                       -((r[3] * centre.x + r[4] * centre.y) + r[5] * centre.z),
                       -((r[6] * centre.x + r[7] * centre.y) + r[8] * centre.z));
}

Result<TransformsFile> transformsFromColmap(const ColmapModel& model) {
    if (model.images.empty()) return fault("the model has no images, and a file needs frames");
    std::unordered_map<std::uint32_t, const ColmapCamera*> cameras;
    for (const ColmapCamera& camera : model.cameras) cameras.emplace(camera.id, &camera);
    TransformsFile out;
    out.appliedTransform = identityWorld;
    bool first = true;
    for (const ColmapImage& image : model.images) {
        const auto found = cameras.find(image.cameraId);
        if (found == cameras.end()) {
            return fault("image " + std::to_string(image.id) + " names camera " +
                         std::to_string(image.cameraId) + ", which does not exist");
        }
        auto intrinsics = intrinsicsFromColmap(*found->second);
        if (!intrinsics) return intrinsics.error();
        const auto lensModel = intrinsics.value().lens == LensKind::fisheye
                                   ? TransformsCameraModel::opencvFisheye
                                   : TransformsCameraModel::opencv;
        if (!first && lensModel != out.cameraModel) {
            return fault(
                "the model mixes fisheye and perspective cameras, which one "
                "camera_model cannot hold");
        }
        out.cameraModel = lensModel;
        first = false;
        auto k = transformsIntrinsics(intrinsics.value());
        if (!k) {
            return fault("camera " + std::to_string(image.cameraId) + ": " + k.error().message);
        }
        TransformsFrame frame;
        frame.filePath = image.name;
        frame.transformMatrix = transformMatrixFromColmap(image.rotation, image.translation);
        frame.intrinsics = k.value();
        frame.colmapImageId = image.id;
        out.frames.push_back(std::move(frame));
    }
    return out;
}

Result<ColmapModel> colmapFromTransforms(const TransformsFile& transforms) {
    ColmapModel out;
    std::unordered_map<TransformsIntrinsics, std::uint32_t, IntrinsicsHash> cameraIds;
    std::unordered_set<std::uint32_t> imageIds;
    for (std::size_t i = 0; i < transforms.frames.size(); ++i) {
        const TransformsFrame& frame = transforms.frames[i];
        const std::string where = "frames[" + std::to_string(i) + "]: ";
        auto [camera, added] = cameraIds.emplace(frame.intrinsics, cameraIds.size() + 1);
        if (added) {
            auto k = cameraIntrinsics(frame.intrinsics, transforms.cameraModel);
            if (!k) return fault(where + k.error().message);
            const auto model = smallestColmapModel(k.value());
            if (!model) return fault(where + "no camera model holds these intrinsics");
            auto colmapCamera = colmapFromIntrinsics(camera->second, k.value(), *model);
            if (!colmapCamera) return fault(where + colmapCamera.error().message);
            out.cameras.push_back(std::move(colmapCamera).value());
        }
        ColmapImage image;
        image.id = frame.colmapImageId.value_or(static_cast<std::uint32_t>(i + 1));
        if (!imageIds.insert(image.id).second) {
            return fault(where + "image id " + std::to_string(image.id) + " appears twice");
        }
        if (frame.filePath.empty()) return fault(where + "file_path is empty");
        image.name = frame.filePath;
        image.cameraId = camera->second;
        std::array<double, 16> pose = frame.transformMatrix;
        if (transforms.appliedTransform) {
            auto undone = undoWorldChange(pose, *transforms.appliedTransform);
            if (!undone) return undone.error();
            pose = undone.value();
        }
        colmapPoseFromTransformMatrix(pose, image.rotation, image.translation);
        if (!std::isfinite(image.rotation.w))
            return fault(where + "transform_matrix has no rotation");
        out.images.push_back(std::move(image));
    }
    return out;
}

}  // namespace orbitview
