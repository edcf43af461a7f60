#pragma once

#include <orbitview/camera/formats/ColmapIntrinsics.h>
#include <orbitview/camera/formats/ColmapModel.h>
#include <orbitview/camera/formats/FormatError.h>
#include <orbitview/camera/formats/TransformsJson.h>

namespace orbitview {

// The conversion between a sparse model and a transforms.json file, defined here alone.
//
// Poses: transform_matrix = [R^T | -R^T t; 0 0 0 1] * diag(1, -1, -1, 1). That is the
//   image's camera-to-world with the camera's y and z axes negated: a sparse model's camera
//   has +x right, +y down and looks along +z; the file's (OpenGL's) has +x right, +y up and
//   looks along -z. The camera position is the last column, -R^T t.
// World: kept as it is. No axis swap, no recentring, no scaling is applied, and
//   applied_transform is written as the identity to say so. Reading a file whose
//   applied_transform is a rotation and translation A, its inverse is applied to every pose
//   first, which takes it back to the world A was applied to.
// Intrinsics: through CameraIntrinsics, each frame with its own camera_model. fl_x, fl_y are
//   fx, fy; cx, cy are the sparse model's unchanged, both putting the top-left image corner at
//   (0, 0). SIMPLE_PINHOLE, PINHOLE, SIMPLE_RADIAL, RADIAL, OPENCV and FULL_OPENCV without
//   k4..k6 become camera_model OPENCV (k1, k2, k3, p1, p2); the fisheye models (OPENCV_FISHEYE,
//   SIMPLE_RADIAL_FISHEYE, RADIAL_FISHEYE, SIMPLE_FISHEYE, FISHEYE) OPENCV_FISHEYE (k1..k4);
//   RAD_TAN_THIN_PRISM_FISHEYE FISHEYE624; EQUIRECTANGULAR EQUIRECTANGULAR, when its w, h are
//   the image size. FOV, THIN_PRISM_FISHEYE, the division models and EUCM have no camera_model:
//   an error. Back, each distinct camera_model and set of intrinsics becomes one camera of the
//   smallest model that holds it exactly.
// Names: file_path is the image name; colmap_im_id the image id (back: the image id, or the
//   frame's position from 1 where the key is absent).
// A transforms.json has no 3-D points and no keypoints: the model made from one has none.
Result<TransformsFile> transformsFromColmap(const ColmapModel& model);
Result<ColmapModel> colmapFromTransforms(const TransformsFile& transforms);

// The pose parts of the conversion.
std::array<double, 16> transformMatrixFromColmap(const Quaternion& rotation,
                                                 const Vec3& translation);
// The world-to-camera rotation (w >= 0) and translation of a transform_matrix.
void colmapPoseFromTransformMatrix(const std::array<double, 16>& transformMatrix,
                                   Quaternion& rotation, Vec3& translation);

}  // namespace orbitview
