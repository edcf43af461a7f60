/*
 * Converts between a camera and the numbers an adjustment varies: poseOf reads a pose out as six
 * values, and cameraAt builds a camera with some parameters, the pose, or both replaced. The
 * overloads of pinholeOf and withPose let std::visit treat the plain Camera and the lens cameras
 * alike.
 */
#include <orbitview/camera/adjust/CameraAt.h>
#include <orbitview/camera/interop/Pinhole.h>

#include <variant>

namespace orbitview {

namespace {

Pinhole pinholeOf(const Camera& camera) { return toPinhole(camera); }

template <class Lens>
Pinhole pinholeOf(const LensCamera<Lens>& camera) {
    return camera.pinhole();
}

Camera withPose(const Camera& camera, const Matrix3& rotation, const Vec3& translation) {
    Pinhole pinhole = toPinhole(camera);
    pinhole.rotation = rotation;
    pinhole.translation = translation;
    return cameraFromPinhole(pinhole, camera.width, camera.height);
}

// For a plain Camera the non-template overload above wins, so this one serves the lens cameras;
// lens and image size are carried over.
template <class LensCameraType>
LensCameraType withPose(const LensCameraType& camera, const Matrix3& rotation,
                        const Vec3& translation) {
    const Pinhole pinhole{camera.pinhole().intrinsics, rotation, translation};
    return LensCameraType(pinhole, camera.lens(), camera.width(), camera.height());
}

}  // namespace

FreeParameters freeParametersOf(std::uint32_t mask) {
    FreeParameters free;
    for (int k = 0; k < maxCameraParameters; ++k) {
        // Packs the set bits in ascending order: mask 13 gives parameters 0, 2, 3 and count 3.
        if (mask & (std::uint32_t{1} << k)) free.parameter[free.count++] = k;
    }
    return free;
}

std::array<double, 6> poseOf(const AnyCamera& camera) {
    const Pinhole pinhole = std::visit([](const auto& c) { return pinholeOf(c); }, camera);
    const Vec3 r = rodriguesFromRotation(pinhole.rotation);
    const Vec3& t = pinhole.translation;
    return {r.x, r.y, r.z, t.x, t.y, t.z};
}

AnyCamera cameraAt(const AnyCamera& camera, const FreeParameters& free, const double* parameters,
                   const double* pose) {
    AnyCamera out = camera;
    if (free.count > 0) {
        // Starts from all current values, so parameters that are not free survive the overwrite.
        std::array<double, maxCameraParameters> all{};
        cameraParameters(camera, all);
        for (int k = 0; k < free.count; ++k) all[free.parameter[k]] = parameters[k];
        out = withCameraParameters(camera,
                                   {all.data(), static_cast<std::size_t>(parameterCount(camera))});
    }
    if (pose != nullptr) {
        const Matrix3 rotation = rotationFromRodrigues({pose[0], pose[1], pose[2]});
        const Vec3 translation{pose[3], pose[4], pose[5]};
        // Visits out, not camera, so that the new intrinsics are kept under the new pose.
        out = std::visit(
            [&](const auto& c) { return AnyCamera(withPose(c, rotation, translation)); }, out);
    }
    return out;
}

}  // namespace orbitview
