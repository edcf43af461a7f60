#pragma once

#include <orbitview/geometry/Matrix3.h>
#include <orbitview/geometry/Vec3.h>

namespace orbitview {

using RotationMatrix = Matrix3;

// A rotation quaternion (w, x, y, z), scalar first, Hamilton's product (i j = k). As a camera
// pose it is world-to-camera: a world point X is seen at x_cam = R X + t.
struct Quaternion {
    double w, x, y, z;
};

// The rotation of q divided by its length, so any non-zero finite quaternion, however short or
// long, gives a proper rotation and q and s q (s != 0) give the same one. A zero or non-finite
// quaternion has no rotation: every element is NaN. (Sparse-model readers reject both.)
RotationMatrix rotationFromQuaternion(const Quaternion& q);

// The unit quaternion of a proper rotation, by Shepperd's method (the square root of the
// largest of the four diagonal combinations, so no component is taken from a small
// difference). Of q and -q, the one with w >= 0 is returned; at w = 0 exactly, the first
// non-zero of x, y, z is positive. A matrix that is not a rotation gives the quaternion of
// no particular rotation; non-finite elements give NaN.
Quaternion quaternionFromRotation(const RotationMatrix& rotation);

// The camera centre in world coordinates of a world-to-camera pose: C = -R^T t.
Vec3 cameraCentre(const RotationMatrix& rotation, const Vec3& translation);

}  // namespace orbitview
