/*
 * Converts a sparse model into the frames of a transforms file and back. Cameras pass through
 * CameraIntrinsics as the common form: frameCamera and cameraIntrinsics map it to and from the
 * file's camera_model and fields. Poses change between a world-to-camera quaternion and
 * translation and a camera-to-world 4x4 matrix with OpenGL axes. The file repeats the intrinsics
 * in each frame, so the way back gathers frames with equal cameras into one. Keypoints and 3D
 * points are not carried over.
 */
#include <orbitview/camera/formats/ColmapTransforms.h>

#include <cmath>
#include <numbers>
#include <unordered_map>
#include <unordered_set>

#include "detail/Files.h"

namespace orbitview {

namespace {

// The signs of the camera axes from a sparse model's camera to OpenGL's: y and z flip.
constexpr double axisFlip[3] = {1.0, -1.0, -1.0};

// The conversions work in memory and know no path, so the file name stays empty.
FormatError fault(std::string message) { return detail::errorInFile("", std::move(message)); }

// A frame's camera: its camera_model and intrinsics.
struct FrameCamera {
    TransformsCameraModel model;
    TransformsIntrinsics intrinsics;

    // Compares numbers exactly: two frames share a camera only if all their fields are equal, and
    // a difference in the last digit makes a second camera.
    bool operator==(const FrameCamera&) const = default;
};

Result<FrameCamera> frameCamera(const CameraIntrinsics& k) {
    using M = TransformsCameraModel;
    FrameCamera frame{M::opencv, {}};
    TransformsIntrinsics& out = frame.intrinsics;
    out.flX = k.pinhole.fx;
    out.flY = k.pinhole.fy;
    // The two sides place the principal point half a pixel apart. cameraIntrinsics subtracts the
    // same halfPixel, so both must change together.
    out.cx = k.pinhole.cx + halfPixel;
    out.cy = k.pinhole.cy + halfPixel;
    out.w = static_cast<std::uint64_t>(k.width);
    out.h = static_cast<std::uint64_t>(k.height);
    const auto& p = k.lensParameters;
    switch (k.lens) {
        case LensKind::none:
            return frame;
        case LensKind::opencv: {
            const DistortionCoefficients& d = k.distortion;
            // These coefficients have no field in the output, so a non-zero one is refused instead
            // of dropped, which would change the projection.
            if (d.k4 != 0.0 || d.k5 != 0.0 || d.k6 != 0.0 || d.s1 != 0.0 || d.s2 != 0.0 ||
                d.s3 != 0.0 || d.s4 != 0.0 || d.tauX != 0.0 || d.tauY != 0.0) {
                return fault(
                    "the lens has coefficients beyond k1, k2, k3, p1, p2, which camera_model "
                    "OPENCV cannot hold");
            }
            out.k1 = d.k1, out.k2 = d.k2, out.k3 = d.k3, out.p1 = d.p1, out.p2 = d.p2;
            return frame;
        }
        case LensKind::fisheye:
            frame.model = M::opencvFisheye;
            out.k1 = k.fisheye[0], out.k2 = k.fisheye[1], out.k3 = k.fisheye[2];
            out.k4 = k.fisheye[3];
            return frame;
        case LensKind::radTanThinPrismFisheye:
            frame.model = M::fisheye624;
            // Parameter order is k0 to k5, p0, p1, s0 to s3. The list in cameraIntrinsics has the
            // same order and must stay in step.
            out.k0 = p[0], out.k1 = p[1], out.k2 = p[2], out.k3 = p[3], out.k4 = p[4];
            out.k5 = p[5], out.p0 = p[6], out.p1 = p[7];
            out.s0 = p[8], out.s1 = p[9], out.s2 = p[10], out.s3 = p[11];
            return frame;
        case LensKind::equirectangular: {
            // The file has the panorama's size only: w and h must be it.
            if (p[0] != static_cast<double>(k.width) || p[1] != static_cast<double>(k.height)) {
                return fault(
                    "the equirectangular w, h are not the image size, which camera_model "
                    "EQUIRECTANGULAR cannot hold");
            }
            frame.model = M::equirectangular;
            constexpr double pi = std::numbers::pi;
            // Replaces the values set above, with no half pixel added. A 2000 x 1000 panorama gets
            // flX = 2000 / (2 pi) and flY = 1000 / pi, both about 318.3, and its centre at 1000,
            // 500.
            out.flX = p[0] / (2.0 * pi), out.flY = p[1] / pi;
            out.cx = p[0] / 2.0, out.cy = p[1] / 2.0;
            return frame;
        }
        default:
            return fault(std::string("no camera_model holds the ") + lensKindName(k.lens) +
                         " lens");
    }
}

Result<CameraIntrinsics> cameraIntrinsics(const FrameCamera& frame) {
    using M = TransformsCameraModel;
    const TransformsIntrinsics& k = frame.intrinsics;
    constexpr std::uint64_t int32Max = 0x7fffffff;
    // Must come before the casts below: the file's sizes are 64-bit, and a larger one would not
    // keep its value in an int32_t.
    if (k.w > int32Max || k.h > int32Max) return fault("the image size does not fit in 32 bits");
    CameraIntrinsics out;
    out.pinhole = {k.flX, k.flY, k.cx - halfPixel, k.cy - halfPixel, 0.0};
    out.width = static_cast<std::int32_t>(k.w);
    out.height = static_cast<std::int32_t>(k.h);
    switch (frame.model) {
        case M::opencvFisheye:
            out.lens = LensKind::fisheye;
            out.fisheye = {k.k1, k.k2, k.k3, k.k4};
            return out;
        case M::fisheye624:
            out.lens = LensKind::radTanThinPrismFisheye;
            out.lensParameters = {k.k0, k.k1, k.k2, k.k3, k.k4, k.k5,
                                  k.p0, k.p1, k.s0, k.s1, k.s2, k.s3};
            return out;
        case M::equirectangular: {
            // Through the sparse model's own reading of w, h, so that K is its bit for bit.
            ColmapCamera camera;
            camera.model = ColmapCameraModel::equirectangular;
            camera.width = k.w, camera.height = k.h;
            camera.params = {static_cast<double>(k.w), static_cast<double>(k.h)};
            return intrinsicsFromColmap(camera);
        }
        case M::opencv:
            break;
    }
    // Reached only for OPENCV, as the other cases return from the switch.
    if (k.k4 != 0.0) return fault("k4 of camera_model OPENCV is an r^8 term, which no lens holds");
    out.lens = LensKind::opencv;
    out.distortion.k1 = k.k1, out.distortion.k2 = k.k2, out.distortion.k3 = k.k3;
    out.distortion.p1 = k.p1, out.distortion.p2 = k.p2;
    return out;
}

struct FrameCameraHash {
    // Uses only some of the fields, which is enough: equal cameras still get equal hashes, and
    // operator== tells apart those that collide.
    std::size_t operator()(const FrameCamera& f) const {
        const TransformsIntrinsics& k = f.intrinsics;
        return std::hash<double>()(k.flX) ^ (std::hash<double>()(k.cx) << 1) ^ k.w ^
               (static_cast<std::size_t>(f.model) << 3);
    }
};

// The transform matrix with a rigid world change A = [M | a] undone: M^T (X - a).
Result<std::array<double, 16>> undoWorldChange(const std::array<double, 16>& m,
                                               const std::array<double, 12>& a) {
    for (int i = 0; i < 3; ++i) {
        for (int j = 0; j < 3; ++j) {
            // Dot product of rows i and j of M, which must be 1 on the diagonal and 0 elsewhere.
            // Only then is M^T the inverse of M, which the step below relies on.
            const double dot =
                (a[4 * i] * a[4 * j] + a[4 * i + 1] * a[4 * j + 1]) + a[4 * i + 2] * a[4 * j + 2];
            if (std::fabs(dot - (i == j ? 1.0 : 0.0)) > 1e-9) {
                return fault("applied_transform is not a rotation and translation");
            }
        }
    }
    // Starting from a copy keeps the bottom row, which the loop does not write.
    std::array<double, 16> out = m;
    for (int c = 0; c < 4; ++c) {
        // Only column 3 is a position; the others are axis directions, which a translation leaves
        // alone. With M the identity and a = (1, 2, 3), position (4, 6, 8) goes back to (3, 4, 5).
        const double shift = c == 3 ? 1.0 : 0.0;
        const double x = m[c] - shift * a[3], y = m[4 + c] - shift * a[7],
                     z = m[8 + c] - shift * a[11];
        for (int r = 0; r < 3; ++r) out[4 * r + c] = (a[r] * x + a[4 + r] * y) + a[8 + r] * z;
    }
    return out;
}

// Rows of [I | 0]. Undoing this change leaves a pose as it was.
constexpr std::array<double, 12> identityWorld{1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0};

}  // namespace

std::array<double, 16> transformMatrixFromColmap(const Quaternion& rotation,
                                                 const Vec3& translation) {
    const RotationMatrix r = rotationFromQuaternion(rotation);
    const Vec3 centre = cameraCentre(r, translation);
    std::array<double, 16> m{};
    for (int row = 0; row < 3; ++row) {
        // Swapping row and col in r transposes it, which turns world-to-camera into
        // camera-to-world; the flip then negates columns 1 and 2. No rotation with translation (0,
        // 0, 5) gives the diagonal 1, -1, -1 and the centre (0, 0, -5).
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
        // The flip is its own inverse, so the same signs take it off again. The bottom row of m is
        // not read.
        for (int col = 0; col < 3; ++col) r[3 * col + row] = m[4 * row + col] * axisFlip[col];
    }
    const Vec3 centre(m[3], m[7], m[11]);
    rotation = quaternionFromRotation(r);
    // t = -R C, with R the matrix before it became a quaternion. The centre (0, 0, -5) with no
    // rotation gives back (0, 0, 5).
    translation = Vec3(-((r[0] * centre.x + r[1] * centre.y) + r[2] * centre.z),
                       -((r[3] * centre.x + r[4] * centre.y) + r[5] * centre.z),
                       -((r[6] * centre.x + r[7] * centre.y) + r[8] * centre.z));
}

Result<TransformsFile> transformsFromColmap(const ColmapModel& model) {
    if (model.images.empty()) return fault("the model has no images, and a file needs frames");
    std::unordered_map<std::uint32_t, const ColmapCamera*> cameras;
    // The pointers lead into model.cameras, which stays unchanged during the call. Of two cameras
    // with one id, the first is kept.
    for (const ColmapCamera& camera : model.cameras) cameras.emplace(camera.id, &camera);
    TransformsFile out;
    out.appliedTransform = identityWorld;
    for (const ColmapImage& image : model.images) {
        const auto found = cameras.find(image.cameraId);
        if (found == cameras.end()) {
            return fault("image " + std::to_string(image.id) + " names camera " +
                         std::to_string(image.cameraId) + ", which does not exist");
        }
        auto intrinsics = intrinsicsFromColmap(*found->second);
        if (!intrinsics) return intrinsics.error();
        auto k = frameCamera(intrinsics.value());
        if (!k) {
            return fault("camera " + std::to_string(image.cameraId) + ": " + k.error().message);
        }
        TransformsFrame frame;
        frame.filePath = image.name;
        frame.transformMatrix = transformMatrixFromColmap(image.rotation, image.translation);
        frame.cameraModel = k.value().model;
        frame.intrinsics = k.value().intrinsics;
        // Kept so that colmapFromTransforms gives the image its own id again, not one from its
        // position.
        frame.colmapImageId = image.id;
        out.frames.push_back(std::move(frame));
    }
    return out;
}

Result<ColmapModel> colmapFromTransforms(const TransformsFile& transforms) {
    ColmapModel out;
    std::unordered_map<FrameCamera, std::uint32_t, FrameCameraHash> cameraIds;
    std::unordered_set<std::uint32_t> imageIds;
    for (std::size_t i = 0; i < transforms.frames.size(); ++i) {
        const TransformsFrame& frame = transforms.frames[i];
        const std::string where = "frames[" + std::to_string(i) + "]: ";
        const FrameCamera key{frame.cameraModel, frame.intrinsics};
        // Ids count from 1 in order of first use: frames with cameras A, B, A get 1, 2, 1. A known
        // key leaves the map unchanged and camera points at the earlier entry, so the conversion
        // below runs once per distinct camera.
        auto [camera, added] = cameraIds.emplace(key, cameraIds.size() + 1);
        if (added) {
            auto k = cameraIntrinsics(key);
            if (!k) return fault(where + k.error().message);
            const auto model = smallestColmapModel(k.value());
            if (!model) return fault(where + "no camera model holds these intrinsics");
            auto colmapCamera = colmapFromIntrinsics(camera->second, k.value(), *model);
            if (!colmapCamera) return fault(where + colmapCamera.error().message);
            out.cameras.push_back(std::move(colmapCamera).value());
        }
        ColmapImage image;
        // A frame without an id gets its position plus one, so frames[2] becomes image 3. That can
        // meet an id given by another frame, which the next test refuses.
        image.id = frame.colmapImageId.value_or(static_cast<std::uint32_t>(i + 1));
        if (!imageIds.insert(image.id).second) {
            return fault(where + "image id " + std::to_string(image.id) + " appears twice");
        }
        if (frame.filePath.empty()) return fault(where + "file_path is empty");
        image.name = frame.filePath;
        image.cameraId = camera->second;
        std::array<double, 16> pose = frame.transformMatrix;
        // Has to happen before the pose is split up, since the matrix is still in the changed
        // world.
        if (transforms.appliedTransform) {
            auto undone = undoWorldChange(pose, *transforms.appliedTransform);
            if (!undone) return undone.error();
            pose = undone.value();
        }
        colmapPoseFromTransformMatrix(pose, image.rotation, image.translation);
        // colmapPoseFromTransformMatrix returns no error, so a matrix that gives no usable
        // quaternion is caught here by its w.
        if (!std::isfinite(image.rotation.w))
            return fault(where + "transform_matrix has no rotation");
        out.images.push_back(std::move(image));
    }
    return out;
}

}  // namespace orbitview
