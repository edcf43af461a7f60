#pragma once

#include <orbitview/camera/Camera.h>
#include <orbitview/geometry/Matrix3.h>
#include <orbitview/geometry/Vec3.h>

#include <cstdint>

namespace orbitview {

// K = [[fx, skew, cx], [0, fy, cy], [0, 0, 1]] in OpenCV pixel coordinates:
// integer coordinates are pixel centres, x grows rightward and y downward.
struct PinholeIntrinsics {
    double fx, fy, cx, cy, skew;
};

// K as a matrix, and back from its first two rows (the last row is taken as (0, 0, 1)).
Matrix3 intrinsicsToMatrix(const PinholeIntrinsics& intrinsics);
PinholeIntrinsics intrinsicsFromMatrix(const Matrix3& k);

// A central camera in OpenCV's form: a world point X is seen at camera
// coordinates x_cam = rotation * X + translation (rotation row-major,
// world-to-camera), the camera looks along +z, and its pixel is K * x_cam
// divided by its last component.
struct Pinhole {
    PinholeIntrinsics intrinsics;
    Matrix3 rotation;
    Vec3 translation;
};

// The camera that sees what the pinhole sees, for an image of width by height
// pixels. Its image coordinates are OpenCV's pixel coordinates plus (0.5, 0.5):
// the image is 0..width by 0..height, the top-left pixel's centre is
// (0.5, 0.5), y grows downward, and borderPlane and toGLProjection hold for it.
// The image plane lies at unit depth (x_cam.z = 1) in front of the eye.
// rotation may be any invertible matrix: the camera still projects as
// K * [rotation | translation]. A singular K or rotation gives non-finite
// fields (see isUsable).
Camera cameraFromPinhole(const Pinhole& pinhole, std::int32_t width, std::int32_t height);

// The pinhole model of a central camera: K upper-triangular with fx > 0 and a
// proper rotation. A mirrored camera (one whose image y grows upward, such as
// a look-at camera that is not flipped) cannot have both fx and fy positive;
// it gives fy < 0 with the same rotation as its flipped counterpart. A
// parallel camera has no pinhole model: every field is NaN.
Pinhole toPinhole(const Camera& camera);

// The rotation matrix (row-major) of a rotation vector: axis times angle in
// radians, counter-clockwise about the axis, as in OpenCV's calibration.
Matrix3 rotationFromRodrigues(const Vec3& rotationVector);

// The rotation vector of a rotation matrix, with angle in 0..pi. At pi, where
// r and -r are the same rotation, the first non-zero component is positive
// (within rounding: also for the double nearest pi, as OpenCV chooses).
Vec3 rodriguesFromRotation(const Matrix3& rotation);

}  // namespace orbitview
