#pragma once

#include <orbitview/camera/formats/ColmapModel.h>
#include <orbitview/camera/formats/FormatError.h>
#include <orbitview/camera/interop/Pinhole.h>
#include <orbitview/camera/lens/Distortion.h>

#include <array>
#include <cstdint>
#include <optional>

namespace orbitview {

enum class LensKind { none, opencv, fisheye };

// A sparse model's (and transforms.json's) pixel coordinates minus OpenCV's: the principal
// point of PinholeIntrinsics is the file's minus this.
inline constexpr double colmapPixelShift = 0.5;

// A camera's intrinsics in our terms: the one place where a sparse model's camera becomes
// ours and back. The pinhole is in OpenCV's pixel convention (integer coordinates on pixel
// centres): cx = COLMAP's cx - 0.5, cy = COLMAP's cy - 0.5, because COLMAP puts the top-left
// pixel's centre at (0.5, 0.5). Our image coordinates (cameraFromPinhole, DistortedPinhole)
// add the half pixel back, so a keypoint of the sparse model is, unchanged, a point of our
// image. skew is 0.
struct CameraIntrinsics {
    PinholeIntrinsics pinhole{};
    LensKind lens = LensKind::none;
    // lens == opencv: the coefficients of Distortion (k1, k2, p1, p2, k3, k4, k5, k6).
    DistortionCoefficients distortion{};
    // lens == fisheye: k1..k4 of theta_d = theta (1 + k1 theta^2 + k2 theta^4 + k3 theta^6 +
    // k4 theta^8), theta the angle from the optical axis.
    std::array<double, 4> fisheye{};
    std::int32_t width = 0, height = 0;
};

// The intrinsics of SIMPLE_PINHOLE, PINHOLE (no lens), SIMPLE_RADIAL, RADIAL, OPENCV,
// FULL_OPENCV (opencv lens) and OPENCV_FISHEYE (fisheye lens). Any other model, a wrong
// parameter count or a size beyond int32 is an error naming the camera id and the model.
Result<CameraIntrinsics> intrinsicsFromColmap(const ColmapCamera& camera);

// The camera of the given model with these intrinsics; an error where the model cannot hold
// them exactly (skew, fx != fy for one focal length, coefficients the model lacks, a fisheye
// lens for a perspective model or the other way round).
Result<ColmapCamera> colmapFromIntrinsics(std::uint32_t id, const CameraIntrinsics& intrinsics,
                                          ColmapCameraModel model);

// The model with the fewest parameters that holds the intrinsics exactly; nothing where none
// does (skew, thin prism or tilt coefficients).
std::optional<ColmapCameraModel> smallestColmapModel(const CameraIntrinsics& intrinsics);

// The pinhole of an image: its camera's K with the image's pose, rotation normalised
// (a zero quaternion gives NaN).
Pinhole colmapImagePinhole(const ColmapImage& image, const CameraIntrinsics& intrinsics);

}  // namespace orbitview
