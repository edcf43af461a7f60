#pragma once

#include <orbitview/camera/interop/Pinhole.h>
#include <orbitview/geometry/Matrix3.h>
#include <orbitview/geometry/Vec3.h>

// What the Jacobians need of a camera's pinhole, once per camera: K, R and t as the projection
// uses them, and the derivatives of the rotation matrix R(r) with respect to the rotation
// vector r = rodriguesFromRotation(R) at that r.
namespace orbitview::detail {

struct PoseDerivatives {
    PinholeIntrinsics k;
    Matrix3 rotation;
    Vec3 translation;
    Matrix3 dRotation[3];  // d R(r) / d r_i
};

PoseDerivatives poseDerivativesOf(const Pinhole& pinhole);

}  // namespace orbitview::detail
