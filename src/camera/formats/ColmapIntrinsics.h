#pragma once

#include <orbitview/camera/formats/CameraIntrinsics.h>
#include <orbitview/camera/formats/ColmapModel.h>
#include <orbitview/camera/formats/FormatError.h>
#include <orbitview/camera/interop/Pinhole.h>

#include <cstdint>
#include <optional>

namespace orbitview {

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
