#pragma once

#include <orbitview/camera/formats/CameraIntrinsics.h>
#include <orbitview/camera/formats/ColmapModel.h>
#include <orbitview/camera/formats/FormatError.h>
#include <orbitview/camera/interop/Pinhole.h>
#include <orbitview/camera/lens/Lenses.h>

#include <cstdint>
#include <optional>

namespace orbitview {

// The intrinsics of every camera model:
//   SIMPLE_PINHOLE, PINHOLE: no lens;
//   SIMPLE_RADIAL, RADIAL, OPENCV, FULL_OPENCV: the opencv lens;
//   OPENCV_FISHEYE, SIMPLE_RADIAL_FISHEYE, RADIAL_FISHEYE, SIMPLE_FISHEYE, FISHEYE: the fisheye
//     lens, the terms a model lacks zero (the last two are equidistant: all four zero);
//   FOV, THIN_PRISM_FISHEYE, RAD_TAN_THIN_PRISM_FISHEYE, SIMPLE_DIVISION and DIVISION, EUCM,
//     EQUIRECTANGULAR: the lens of that name, its parameters in lensParameters.
// A model outside the enumeration, a wrong parameter count or a size beyond int32 is an error
// naming the camera id and the model.
Result<CameraIntrinsics> intrinsicsFromColmap(const ColmapCamera& camera);

// The camera of the given model with these intrinsics; an error where the model cannot hold
// them exactly (skew, fx != fy for one focal length, coefficients the model lacks, a lens of
// another kind, for EQUIRECTANGULAR a pinhole other than the one of its w and h).
Result<ColmapCamera> colmapFromIntrinsics(std::uint32_t id, const CameraIntrinsics& intrinsics,
                                          ColmapCameraModel model);

// The model with the fewest parameters that holds the intrinsics exactly, of two with as many
// the older one; nothing where none does (skew, thin prism or tilt coefficients of the opencv
// lens, an equirectangular pinhole that is not its panorama's).
std::optional<ColmapCameraModel> smallestColmapModel(const CameraIntrinsics& intrinsics);

// The pinhole of an image: its camera's K with the image's pose, rotation normalised
// (a zero quaternion gives NaN).
Pinhole colmapImagePinhole(const ColmapImage& image, const CameraIntrinsics& intrinsics);

// The camera of an image with its lens, projecting world points to the sparse model's pixel
// coordinates: a DistortedPinhole for no lens and the opencv lens, a FisheyeCamera for the
// fisheye lens, the lens's own camera for the others. An error for a lens the library has no
// camera for.
Result<AnyCamera> colmapImageCamera(const ColmapImage& image, const CameraIntrinsics& intrinsics);

// The camera with the lens of the intrinsics at this pose (its K, size and lens from k; no
// lens is a DistortedPinhole without distortion), or an error naming a lens the library lacks.
Result<AnyCamera> lensCameraOf(const Pinhole& pinhole, const CameraIntrinsics& k);

}  // namespace orbitview
