#pragma once

#include <orbitview/camera/formats/ColmapCameraModels.h>
#include <orbitview/camera/formats/FormatError.h>
#include <orbitview/camera/interop/Pinhole.h>
#include <orbitview/camera/jacobian/PixelJacobians.h>
#include <orbitview/camera/lens/Lenses.h>

#include <cstdint>
#include <span>

namespace orbitview {

// The most parameters of a sparse model's camera model (RAD_TAN_THIN_PRISM_FISHEYE's).
inline constexpr int maxModelParameters = 16;

// The camera of a model's parameters is lensCameraOf(intrinsicsFromColmap(...)), and its
// parameters (fx, fy, cx, cy, skew, then the lens's, as PixelJacobians orders them) are an
// affine function of the model's:
//   camera[i] = offset[i] + sum_j matrix[i][j] model[j],
// i < cameraCount, j < modelCount. A model with one focal length puts f into fx and fy, cx and
// cy lose COLMAP's half pixel, skew and every coefficient the model lacks stay zero, and
// EQUIRECTANGULAR's w and h give fx = w / (2 pi), cx = w / 2 - 0.5 and so on. The map is read off
// those two functions themselves: the offset is the camera of all-zero parameters, column j that
// of the j-th unit vector less the offset. valid is false for a value outside the enumeration.
struct ModelParameterMap {
    int modelCount;
    int cameraCount;
    double matrix[maxCameraParameters][maxModelParameters];
    double offset[maxCameraParameters];
    bool valid;
};

ModelParameterMap modelParameterMap(ColmapCameraModel model);

// The camera of the model with these parameters (colmapParamCount(model) of them), with the
// rotation and translation of pose (its intrinsics are not used) and an image of width by
// height: lensCameraOf of intrinsicsFromColmap. An error for a wrong count or an unknown model.
Result<AnyCamera> modelCamera(ColmapCameraModel model, std::span<const double> params,
                              const Pinhole& pose, std::int32_t width, std::int32_t height);

}  // namespace orbitview
